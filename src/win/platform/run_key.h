// The current user's Run key, HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run:
// one value at a time, read, written or removed as IRunKey says.
#pragma once

#include <optional>
#include <string>

#include "core/app/start_with_windows.h"

namespace perdurix::win {

class TWinRunKey : public IRunKey {
  public:
    std::optional<std::string> Read(const std::string& name) override;
    void Write(const std::string& name, const std::string& text) override;
    void Remove(const std::string& name) override;
};

}  // namespace perdurix::win
