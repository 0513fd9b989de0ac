#include "win/ui/prompts.h"

#include "win/platform/strings.h"
#include "win/ui/box_placement.h"
#include "win/ui/message_dialog.h"

namespace perdurix::win {

void TWinPrompts::SetOwner(HWND owner) {
    FOwner = owner;
    SetMainWindowForBoxes(owner);
}

HWND TWinPrompts::Owner() const {
    HWND active = GetActiveWindow();
    return active != nullptr ? active : FOwner;
}

void TWinPrompts::ShowMessage(const std::string& text, const std::string& caption, MessageKind kind) {
    UINT icon = 0;
    switch (kind) {
        case MessageKind::Warning:
            icon = MB_ICONWARNING;
            break;
        case MessageKind::Information:
            icon = MB_ICONINFORMATION;
            break;
        case MessageKind::Error:
            icon = MB_ICONERROR;
            break;
        case MessageKind::Confirmation:
            icon = MB_ICONQUESTION;
            break;
    }
    HWND owner = Owner();
    const TCentredNextBox centred(owner);
    MessageBoxW(owner, Widen(text).c_str(), Widen(caption).c_str(), MB_OK | icon);
}

bool TWinPrompts::AskYesNo(const std::string& text, const std::string& caption) {
    return ShowButtonDialog(Owner(), text, TMsgDlgType::Confirmation, {TMsgDlgBtn::Yes, TMsgDlgBtn::No},
                            {"Yes", "No"}, caption) == static_cast<int>(TMsgDlgBtn::Yes);
}

void TWinPrompts::Beep() {
    MessageBeep(MB_OK);
}

}  // namespace perdurix::win
