// The application's error display: any exception that a command does not handle ends up here.
#pragma once

#include <string>

#include "core/app/identity.h"
#include "core/ports.h"

namespace perdurix::win {

inline void ShowErrorDisplay(IPrompts& prompts, const std::string& text) {
    prompts.ShowMessage(text, kApplicationTitle, MessageKind::Error);
}

}  // namespace perdurix::win
