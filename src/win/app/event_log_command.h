// The switches that register Perdurix's event source with the Windows event log and remove it
// again: "perdurix.exe /register-eventlog" and "/unregister-eventlog", for an administrator or a
// deployment script. Each does its work without a window and ends at once.
#pragma once

#include <optional>
#include <string>

namespace perdurix::win {

inline constexpr char kRegisterEventLogSwitch[] = "/register-eventlog";
inline constexpr char kUnregisterEventLogSwitch[] = "/unregister-eventlog";

// For a start with one of the switches, its exit code: 0 when it was done, 1 when not. Without
// administrator rights it starts `executable` again with the same switch, asking for them, and
// gives that one's exit code (1 when the user said no). None for any other start.
std::optional<int> RunEventLogCommand(const std::string& firstArgument, const std::wstring& executable);

}  // namespace perdurix::win
