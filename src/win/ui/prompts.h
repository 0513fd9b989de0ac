// Message boxes, questions and the beep, as the program shows them to the user.
#pragma once

#include <windows.h>

#include "core/ports.h"

namespace perdurix::win {

class TWinPrompts : public IPrompts {
  public:
    // The window that owns the boxes; none before the main window exists.
    void SetOwner(HWND owner) { FOwner = owner; }

    void ShowMessage(const std::string& text, const std::string& caption, MessageKind kind) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    void Beep() override;

  private:
    HWND FOwner = nullptr;
};

}  // namespace perdurix::win
