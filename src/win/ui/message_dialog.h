// The standard message dialog with replaced button captions (`ShowButtonDialog`).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace perdurix::win {

enum class TMsgDlgType { Warning, Error, Information, Confirmation, Custom };

// The standard buttons in the order the dialog creates them; the values are the results the
// pressed button returns.
enum class TMsgDlgBtn : int {
    Yes = 6,
    No = 7,
    OK = 1,
    Cancel = 2,
    Abort = 3,
    Retry = 4,
    Ignore = 5,
    All = 12,
    NoToAll = 13,
    YesToAll = 14,
    Help = 9,
    Close = 8,
};

inline constexpr TMsgDlgBtn kButtonOrder[] = {
    TMsgDlgBtn::Yes,     TMsgDlgBtn::No,       TMsgDlgBtn::OK,     TMsgDlgBtn::Cancel,
    TMsgDlgBtn::Abort,   TMsgDlgBtn::Retry,    TMsgDlgBtn::Ignore, TMsgDlgBtn::All,
    TMsgDlgBtn::NoToAll, TMsgDlgBtn::YesToAll, TMsgDlgBtn::Help,   TMsgDlgBtn::Close,
};

struct TButtonSpec {
    int Result;
    std::wstring Caption;
};

// The buttons that ShowButtonDialog shows: the requested ones in the standard order, the
// first captions replaced by `captions` in that order.
std::vector<TButtonSpec> DialogButtons(const std::vector<TMsgDlgBtn>& buttons,
                                       const std::vector<std::string>& captions);

// Shows the dialog modally and returns the pressed button's result. Escape (or the close box)
// answers as Cancel when the dialog has one, else as No, else as the last button.
int ShowButtonDialog(HWND owner,
                     const std::string& Msg,
                     TMsgDlgType DlgType,
                     const std::vector<TMsgDlgBtn>& Buttons,
                     const std::vector<std::string>& Captions,
                     const std::string& Title);

}  // namespace perdurix::win
