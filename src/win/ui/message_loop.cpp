#include "win/ui/message_loop.h"

namespace perdurix::win {

namespace {

void Dispatch(MSG& message, const TPreTranslate& preTranslate) {
    if (!preTranslate(message)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace

int RunMessageLoop(const TPreTranslate& preTranslate) {
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        Dispatch(message, preTranslate);
    }
    return static_cast<int>(message.wParam);
}

void RunModalLoop(const std::function<bool()>& open, const TPreTranslate& preTranslate) {
    MSG message{};
    while (open()) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        if (got < 0) {
            break;
        }
        Dispatch(message, preTranslate);
    }
}

}  // namespace perdurix::win
