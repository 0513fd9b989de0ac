#include "win/online/checker.h"

#include <windows.h>

#include <thread>

#include "win/online/notice_box.h"
#include "win/platform/http_poster.h"
#include "win/platform/registry.h"
#include "win/platform/system_description.h"

namespace perdurix::win {

void TChecker::Start(std::shared_ptr<TUpdateCheck> check) {
    std::thread([check = std::move(check)] {
        // CheckNow records every failure and raises CheckDone on every path. Whatever else
        // might escape (memory running out) must not end the program from this thread.
        try {
            check->Execute();
        } catch (...) {
        }
    }).detach();
}

TUpdateServices MakeWinUpdateServices(unsigned long startupLocale) {
    return TUpdateServices{std::make_shared<TWinFormPoster>(), std::make_shared<TRegistryUpdateStore>(),
                           std::make_shared<TWinUpdateSystem>(static_cast<LCID>(startupLocale)),
                           std::make_shared<TWinNoticeBox>()};
}

}  // namespace perdurix::win
