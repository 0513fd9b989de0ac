// Group Policy's values in the registry: one hive's key, read value by value.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "core/app/policies.h"

namespace perdurix::win {

// The values below `keyName` (kPolicyKey unless a test names its own) of HKEY_LOCAL_MACHINE or
// HKEY_CURRENT_USER, in the 64-bit view of the registry whatever the process. A missing key
// means no policy; so does a value that cannot be read.
class TWinPolicyStore : public IPolicyStore {
  public:
    explicit TWinPolicyStore(HKEY root, std::wstring keyName = {});

    std::optional<TPolicyValue> Read(const std::string& name) override;

  private:
    HKEY FRoot;
    std::wstring FKeyName;
};

// The policies in force now: the machine's, then the user's where the machine sets nothing.
TPolicies ReadSystemPolicies();

}  // namespace perdurix::win
