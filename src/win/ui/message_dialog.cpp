#include "win/ui/message_dialog.h"

#include <commctrl.h>

#include <algorithm>

#include "win/platform/strings.h"
#include "win/ui/box_placement.h"

namespace perdurix::win {

namespace {

const wchar_t* StandardCaption(TMsgDlgBtn button) {
    switch (button) {
        case TMsgDlgBtn::Yes:
            return L"&Yes";
        case TMsgDlgBtn::No:
            return L"&No";
        case TMsgDlgBtn::OK:
            return L"OK";
        case TMsgDlgBtn::Cancel:
            return L"Cancel";
        case TMsgDlgBtn::Abort:
            return L"&Abort";
        case TMsgDlgBtn::Retry:
            return L"&Retry";
        case TMsgDlgBtn::Ignore:
            return L"&Ignore";
        case TMsgDlgBtn::All:
            return L"&All";
        case TMsgDlgBtn::NoToAll:
            return L"N&o to All";
        case TMsgDlgBtn::YesToAll:
            return L"Yes to &All";
        case TMsgDlgBtn::Help:
            return L"&Help";
        case TMsgDlgBtn::Close:
            return L"&Close";
    }
    return L"";
}

}  // namespace

std::vector<TButtonSpec> DialogButtons(const std::vector<TMsgDlgBtn>& buttons,
                                       const std::vector<std::string>& captions) {
    std::vector<TButtonSpec> specs;
    for (TMsgDlgBtn button : kButtonOrder) {
        if (std::find(buttons.begin(), buttons.end(), button) == buttons.end()) {
            continue;
        }
        const size_t counter = specs.size();
        specs.push_back({static_cast<int>(button),
                         counter < captions.size() ? Widen(captions[counter]) : StandardCaption(button)});
    }
    return specs;
}

int ShowButtonDialog(HWND owner,
                     const std::string& Msg,
                     TMsgDlgType DlgType,
                     const std::vector<TMsgDlgBtn>& Buttons,
                     const std::vector<std::string>& Captions,
                     const std::string& Title) {
    const std::vector<TButtonSpec> specs = DialogButtons(Buttons, Captions);
    std::vector<TASKDIALOG_BUTTON> buttons;
    buttons.reserve(specs.size());
    for (const TButtonSpec& spec : specs) {
        buttons.push_back({spec.Result, spec.Caption.c_str()});
    }
    const std::wstring title = Widen(Title);
    const std::wstring message = Widen(Msg);

    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof(config);
    config.hwndParent = owner;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.pszWindowTitle = title.c_str();
    config.pszContent = message.c_str();
    config.cButtons = static_cast<UINT>(buttons.size());
    config.pButtons = buttons.data();
    config.nDefaultButton = buttons.empty() ? IDOK : buttons.front().nButtonID;
    switch (DlgType) {
        case TMsgDlgType::Warning:
            config.pszMainIcon = TD_WARNING_ICON;
            break;
        case TMsgDlgType::Error:
            config.pszMainIcon = TD_ERROR_ICON;
            break;
        case TMsgDlgType::Information:
            config.pszMainIcon = TD_INFORMATION_ICON;
            break;
        case TMsgDlgType::Confirmation:
            config.dwFlags |= TDF_USE_HICON_MAIN;
            config.hMainIcon = LoadIconW(nullptr, IDI_QUESTION);
            break;
        case TMsgDlgType::Custom:
            break;
    }

    int pressed = 0;
    const TCentredNextBox centred(owner);
    if (FAILED(TaskDialogIndirect(&config, &pressed, nullptr, nullptr))) {
        return 0;
    }
    // Escape and the close box report IDCANCEL even when the dialog has no Cancel button.
    const auto has = [&](TMsgDlgBtn button) {
        return std::any_of(specs.begin(), specs.end(),
                           [&](const TButtonSpec& s) { return s.Result == static_cast<int>(button); });
    };
    if (pressed == IDCANCEL && !has(TMsgDlgBtn::Cancel)) {
        if (has(TMsgDlgBtn::No)) {
            return static_cast<int>(TMsgDlgBtn::No);
        }
        return specs.empty() ? 0 : specs.back().Result;
    }
    return pressed;
}

}  // namespace perdurix::win
