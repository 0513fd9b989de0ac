#include "core/online/update_menu_item.h"

#include <optional>

namespace perdurix {

void TUpdateNotificationsItem::CheckEnded(const TUpdateResult& result) {
    FEnabled = true;
    if (result.ShowUpdate == 0) {
        FChecked = false;
    }
}

bool TUpdateNotificationsItem::Choose(TUpdateCheck& check) {
    if (!FEnabled) {
        return false;
    }
    const std::optional<bool> checked = check.OnUpdateNotifications(FChecked);
    if (!checked) {
        return false;
    }
    FChecked = *checked;
    return true;
}

}  // namespace perdurix
