// The box that shows the server's notice to the user.
#pragma once

#include <string>

#include "core/online/online_ports.h"

namespace perdurix::win {

// Shown by the worker itself, without an owner, so that the main window stays usable while the
// box waits for the user.
class TWinNoticeBox : public INoticeBox {
  public:
    void ShowNotice(const std::string& text) override;
};

}  // namespace perdurix::win
