// What the main window needs for its online services: the update check's services and the
// feedback window's poster. Either may be absent (the in-process window tests leave them out).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/online/online_ports.h"
#include "core/online/update_check.h"
#include "core/ports.h"

namespace perdurix::win {

struct TOnlineContext {
    // Makes the services of the one update check of this run; empty: no update check.
    std::function<TUpdateServices()> UpdateServices;
    std::shared_ptr<IFormPoster> FeedbackPoster;
    // Where the feedback window's boxes go; null for its own boxes over itself.
    IPrompts* FeedbackPrompts = nullptr;
    // The scheme and host that both post to (TWebHost::Origin: "https://" unless the build
    // named a plain-HTTP stand-in).
    std::string Origin;
};

}  // namespace perdurix::win
