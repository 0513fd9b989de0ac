// The menu item "Update Notifications": its state follows the update check of this run.
#pragma once

#include "core/online/update_check.h"

namespace perdurix {

// Checked and disabled while this run's update check has not ended: its worker uses the
// setting's registry key until then. Once it has ended, enabled, and checked unless the check
// found the notifications turned off ("ShowUpdate" = 0). Choosing the item then writes the
// setting for the next start and turns the check mark over; this run goes on as it is.
class TUpdateNotificationsItem {
  public:
    bool Enabled() const { return FEnabled; }
    bool Checked() const { return FChecked; }

    // The update check has ended with this result.
    void CheckEnded(const TUpdateResult& result);
    // The user chose the item. False when that changed nothing: the item is disabled, or the
    // check has not ended yet.
    [[nodiscard]] bool Choose(TUpdateCheck& check);

  private:
    bool FEnabled = false;
    bool FChecked = true;
};

}  // namespace perdurix
