#include "win/online/checker.h"

#include <windows.h>

#include <system_error>

#include "win/online/notice_box.h"
#include "win/platform/http_poster.h"
#include "win/platform/registry.h"
#include "win/platform/system_description.h"
#include "win/platform/threads.h"

namespace perdurix::win {

void TChecker::Start(std::shared_ptr<TUpdateCheck> check) {
    // CheckNow records every failure and raises CheckDone on every path; whatever else might
    // escape (memory running out) is dropped by the pool's job, not the end of the program.
    if (!SubmitToThreadPool([check = std::move(check)] { check->Execute(); }, L"Perdurix update check")) {
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                "The update check could not start");
    }
}

TUpdateServices MakeWinUpdateServices(unsigned long startupLocale) {
    return TUpdateServices{std::make_shared<TWinFormPoster>(), std::make_shared<TRegistryUpdateStore>(),
                           std::make_shared<TWinUpdateSystem>(static_cast<LCID>(startupLocale)),
                           std::make_shared<TWinNoticeBox>()};
}

}  // namespace perdurix::win
