// Opening files, programs and web addresses through the shell.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <string>

namespace perdurix::win {

class IShell {
  public:
    virtual ~IShell() = default;
    // ShellExecuteW with these arguments; an empty verb, parameters or directory pass null.
    virtual void Execute(HWND owner,
                         const std::wstring& verb,
                         const std::wstring& file,
                         const std::wstring& parameters,
                         const std::wstring& directory,
                         int showCommand) = 0;
};

class TWinShell : public IShell {
  public:
    void Execute(HWND owner,
                 const std::wstring& verb,
                 const std::wstring& file,
                 const std::wstring& parameters,
                 const std::wstring& directory,
                 int showCommand) override {
        auto orNull = [](const std::wstring& text) { return text.empty() ? nullptr : text.c_str(); };
        ShellExecuteW(owner, orNull(verb), file.c_str(), orNull(parameters), orNull(directory), showCommand);
    }
};

}  // namespace perdurix::win
