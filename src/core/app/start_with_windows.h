// "Start with Windows": the value "Perdurix" in the current user's Run key, which Windows reads
// at each log-on and starts what it names. The key is the one record of the choice (nothing of
// it is kept in settings.ini), so the menu item reads it every time it is shown and follows a
// change that another program or the user made there.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/ports.h"

namespace perdurix {

// One value of HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run.
class IRunKey {
  public:
    virtual ~IRunKey() = default;
    // The value's text (environment variables expanded, as Windows reads it at log-on), or
    // nothing when the key or the value does not exist or the value holds no text. Throws
    // std::runtime_error with the system's reason when the key cannot be read.
    virtual std::optional<std::string> Read(const std::string& name) = 0;
    // Writes the text as a string value, creating the key when it is missing. Throws
    // std::runtime_error with the system's reason.
    virtual void Write(const std::string& name, const std::string& text) = 0;
    // Removes the value; one that is not there is no failure. Throws std::runtime_error with
    // the system's reason.
    virtual void Remove(const std::string& name) = 0;
};

inline constexpr const char* kRunValueName = "Perdurix";
inline constexpr const char* kRunKeyPath =
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// What a click writes: the program's full path in quotes, so that a path with blanks names
// this file and no other, and "/auto", so that the log-on start goes to the taskbar or the
// notification area rather than onto the user's screen.
std::string RunCommandFor(const std::string& executable);

// True when the value's text starts this program: its path, in quotes or not, alone or followed
// by "/auto" (exactly, as the program reads its switch), with blanks around them. The path is
// compared as the file system compares names (IEnvironment::SamePath). Any other argument, or
// another file (another copy of Perdurix among them), does not count: the item then shows
// unchecked, and a click writes this program's own text in its place.
bool NamesProgram(std::string_view command, const std::string& executable, IEnvironment& environment);

}  // namespace perdurix
