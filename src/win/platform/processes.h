// The running processes, from the system's process list, and their executables and owners.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "core/sysinfo/process_list.h"

namespace perdurix::win {

// The full path of the process's executable, from the cheapest call that gives it: the image
// name (which needs only limited query rights), else the process's first module. Empty when
// neither can be read; never throws.
std::string ProcessImagePath(DWORD id);

// The path of the process's first module from a module snapshot; empty when the snapshot
// cannot be taken or read (the process is starting, exiting or out of reach).
std::string GetProcessModulePath(DWORD id);

// The owning account through the process token; empty names when it cannot be read. Throws
// ESystemError when the token is open but its user record cannot be read.
TAccount ProcessOwner(DWORD id);

class TWinProcessSystem : public IProcessSystem {
  public:
    void EnumerateProcesses(const std::function<void(uint32_t id, const std::string& name)>& visit) override;
    // PagefileUsage of the system's process list, which Windows and Wine both fill (Wine leaves
    // PrivatePageCount 0); none for the toolhelp list, used only when that list cannot be read.
    void EnumerateProcessesWithMemory(
        const std::function<void(uint32_t id, const std::string& name, std::optional<uint64_t> commitBytes)>&
            visit) override;
    std::string ExecutablePath(uint32_t id) override { return ProcessImagePath(id); }
    TAccount Owner(uint32_t id) override { return ProcessOwner(id); }
    std::unique_ptr<IProcessHold> Hold(uint32_t id) override;
};

}  // namespace perdurix::win
