#include "core/app/policy_layer.h"

namespace perdurix {

TPolicyLocks LocksOf(const TPolicies& policies) {
    return {policies.DisableExit.value_or(false), policies.DisableListEditing.value_or(false),
            policies.DisableFeedback.value_or(false)};
}

}  // namespace perdurix
