// What the administrator's policies take out of the user's hands, as the window shows it: the
// options a policy sets, and the locks a kiosk needs.
#pragma once

#include <chrono>

#include "core/app/policies.h"

namespace perdurix {

// Policies are read at start and again this often: an administrator's change reaches a running
// Perdurix without a restart.
inline constexpr std::chrono::minutes kPolicyRereadPeriod{5};

// The commands a lock greys: Exit (the menu's and the tray's), the list's editing (insert, edit,
// delete, Reset to Defaults) and Help > Send Feedback....
struct TPolicyLocks {
    bool Exit = false;
    bool ListEditing = false;
    bool Feedback = false;

    bool operator==(const TPolicyLocks&) const = default;
};

TPolicyLocks LocksOf(const TPolicies& policies);

}  // namespace perdurix
