// Message boxes, questions and the beep, as the program shows them to the user.
#pragma once

#include <windows.h>

#include "core/ports.h"

namespace perdurix::win {

class TWinPrompts : public IPrompts {
  public:
    // The window that owns the boxes when none of ours is active, and that boxes without an
    // owner open over; none before the main window exists.
    void SetOwner(HWND owner);

    void ShowMessage(const std::string& text, const std::string& caption, MessageKind kind) override;
    [[nodiscard]] bool AskYesNo(const std::string& text, const std::string& caption) override;
    void Beep() override;

  private:
    // The active window of the program (a modal box in front of the main window), so that a
    // message stays in front of the window it answers and keeps it disabled while it shows.
    HWND Owner() const;

    HWND FOwner = nullptr;
};

}  // namespace perdurix::win
