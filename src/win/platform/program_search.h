// Where the shell finds a program named without a folder ("notepad.exe", "calc"): the search
// path, then the App Paths registrations of the user and of the machine.
#pragma once

#include <windows.h>

#include <string>

namespace perdurix::win {

// The key below HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE under which programs register the
// bare names the shell starts them by; its subkeys are the names, their default value the path.
inline constexpr wchar_t kAppPathsKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";

// True when ShellExecuteExW, given this bare file name, would find a program file for it: an
// existing file on the search path (".exe" added to a name without an extension), or an App
// Paths registration (for the name, and for the name with ".exe" when it has no extension)
// whose default value names an existing file. False for a name with a folder or a drive in it.
// Never throws.
bool ShellFindsProgram(const std::wstring& name);

}  // namespace perdurix::win
