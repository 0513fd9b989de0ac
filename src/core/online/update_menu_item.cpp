#include "core/online/update_menu_item.h"

namespace perdurix {

void TUpdateNotificationsItem::CheckEnded(const TUpdateCheck& check) {
    FEnabled = true;
    if (check.ShowUpdate == 0) {
        FChecked = false;
    }
}

bool TUpdateNotificationsItem::Choose(TUpdateCheck& check) {
    if (!FEnabled) {
        return false;
    }
    FChecked = check.OnUpdateNotifications(FChecked);
    return true;
}

}  // namespace perdurix
