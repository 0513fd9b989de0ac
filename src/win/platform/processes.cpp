#include "win/platform/processes.h"

#include <tlhelp32.h>

#include <cwchar>
#include <memory>

#include "win/platform/handle.h"
#include "win/platform/strings.h"
#include "win/platform/system_error.h"

namespace perdurix::win {

namespace {

// Toolhelp names and paths are at most MAX_PATH units and need not end in NUL when full.
std::string FixedText(const wchar_t* text) {
    return Narrow(std::wstring_view(text, ::wcsnlen(text, MAX_PATH)));
}

}  // namespace

void TWinProcessSystem::EnumerateProcesses(const std::function<void(uint32_t, const std::string&)>& visit) {
    const TFileHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) {
        return;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot.Get(), &entry); more;
         more = ::Process32NextW(snapshot.Get(), &entry)) {
        visit(entry.th32ProcessID, FixedText(entry.szExeFile));
    }
}

std::string GetProcessModulePath(DWORD id) {
    // A module snapshot of ID 0 would describe this process, not the system idle process.
    if (id == 0) {
        return {};
    }
    const TFileHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, id));
    if (!snapshot || snapshot.Get() == nullptr) {
        return {};
    }
    MODULEENTRY32W module{};
    module.dwSize = sizeof(module);
    if (!::Module32FirstW(snapshot.Get(), &module)) {
        return {};
    }
    return FixedText(module.szExePath);
}

std::string ProcessImagePath(DWORD id) {
    if (id == 0) {
        return {};
    }
    const TKernelHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
    if (process) {
        wchar_t path[MAX_PATH * 4];
        DWORD size = static_cast<DWORD>(std::size(path));
        if (::QueryFullProcessImageNameW(process.Get(), 0, path, &size) && size > 0) {
            return Narrow(std::wstring_view(path, size));
        }
    }
    return GetProcessModulePath(id);
}

TAccount ProcessOwner(DWORD id) {
    TAccount account;
    const TKernelHandle process(::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, id));
    if (!process) {
        return account;
    }
    HANDLE tokenHandle = nullptr;
    if (!::OpenProcessToken(process.Get(), TOKEN_QUERY, &tokenHandle)) {
        return account;
    }
    const TKernelHandle token(tokenHandle);
    DWORD size = 0;
    ::GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);  // fails, and gives the size
    auto buffer = std::make_unique<unsigned char[]>(size == 0 ? 1 : size);
    if (!::GetTokenInformation(token.Get(), TokenUser, buffer.get(), size, &size)) {
        RaiseSystemError();
    }
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.get());
    wchar_t name[256] = {};
    wchar_t domain[256] = {};
    DWORD nameSize = 256;
    DWORD domainSize = 256;
    SID_NAME_USE use{};
    if (::LookupAccountSidW(nullptr, user->User.Sid, name, &nameSize, domain, &domainSize, &use)) {
        account.User = Narrow(std::wstring_view(name, ::wcsnlen(name, 256)));
        account.Domain = Narrow(std::wstring_view(domain, ::wcsnlen(domain, 256)));
    }
    return account;
}

}  // namespace perdurix::win
