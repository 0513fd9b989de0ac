#include "win/ui/modal_loop.h"

namespace perdurix::win {

void RunModalLoop(const std::function<bool()>& open, const std::function<bool(MSG&)>& preTranslate) {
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
        if (!preTranslate(message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

}  // namespace perdurix::win
