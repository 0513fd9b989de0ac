// The running processes with their executable paths: `TProcess` and `TProcesses`, filled from
// one system-wide snapshot, used once and released.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace perdurix {

struct TAccount {
    std::string User;
    std::string Domain;
};

// A hold on one process, taken by the watch thread before it may end the process: while it is
// held, the process's ID stays its own and passes to no other process, even once it has ended.
class IProcessHold {
  public:
    virtual ~IProcessHold() = default;
    // True while the held process runs; false once it has ended.
    virtual bool Runs() = 0;
};

// What the process list asks of the system.
class IProcessSystem {
  public:
    virtual ~IProcessSystem() = default;
    // Calls `visit` for every process of one snapshot, in the system's order, with its ID and
    // executable file name. No call at all when no snapshot can be taken.
    virtual void EnumerateProcesses(
        const std::function<void(uint32_t id, const std::string& name)>& visit) = 0;
    // As EnumerateProcesses, with each process's commit charge in bytes (its private bytes:
    // "Commit size" in Task Manager), taken from the same snapshot; none where the system's list
    // does not carry it. By default: EnumerateProcesses, with no figure.
    virtual void EnumerateProcessesWithMemory(
        const std::function<void(uint32_t id, const std::string& name, std::optional<uint64_t> commitBytes)>&
            visit) {
        EnumerateProcesses([&visit](uint32_t id, const std::string& name) { visit(id, name, std::nullopt); });
    }
    // The full path of the process's executable, or empty when it cannot be read (no rights,
    // or the process is starting or exiting). Never throws.
    virtual std::string ExecutablePath(uint32_t id) = 0;
    // The account that owns the process; empty names when the process, its token or the
    // account cannot be read. Throws ESystemError when the token was opened but its user
    // record cannot be read.
    virtual TAccount Owner(uint32_t id) = 0;
    // Holds the process with this ID from now on; nothing when there is none, or it may not be
    // opened. Never throws.
    virtual std::unique_ptr<IProcessHold> Hold(uint32_t id) = 0;
};

class TProcess {
  public:
    // Reads the path at once (a system error propagates out of the constructor).
    TProcess(IProcessSystem& system, uint32_t AID, std::string AName);

    // Refills `Path` from the system; `User` and `Domain` are read again on their next use.
    void Query();

    uint32_t ID() const { return FID; }
    const std::string& Name() const { return FName; }
    const std::string& Path() const { return FPath; }
    // The full path when it could be read, else the executable file name.
    const std::string& Fullname() const { return FPath.empty() ? FName : FPath; }
    // The owner is looked up on first use only: the lookup can take seconds per account on a
    // machine cut off from its domain, and the check cycle never needs it.
    const std::string& User() const { return Owner().User; }
    const std::string& Domain() const { return Owner().Domain; }

  private:
    const TAccount& Owner() const;

    IProcessSystem* FSystem;
    uint32_t FID;
    std::string FName;
    std::string FPath;
    mutable std::optional<TAccount> FOwner;
};

class TProcesses {
  public:
    explicit TProcesses(IProcessSystem& system) : FSystem(system) {}
    ~TProcesses() { Clear(); }
    TProcesses(const TProcesses&) = delete;
    TProcesses& operator=(const TProcesses&) = delete;

    // Replaces the contents with a fresh snapshot of all running processes. When adding one
    // fails, the error propagates and the entries added before it stay.
    void ReadSystem();
    void Clear() { FItems.clear(); }
    // Adds the process unless its ID is present already; the index of the entry for that ID.
    int32_t Add(uint32_t AID, const std::string& AName);

    // The process with this ID, or null when the snapshot has none.
    [[nodiscard]] TProcess* Find(uint32_t AProcessID) const;
    // By name: ASCII letters compare without regard to case, every other character exactly.
    // The first such process, or null.
    [[nodiscard]] TProcess* Find(const std::string& AName) const;
    int32_t IndexOf(uint32_t AProcessID) const;
    int32_t IndexOf(const std::string& AName) const;
    // The process at `index`, or null outside 0 .. Count - 1.
    [[nodiscard]] TProcess* At(int32_t index) const;
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }

  private:
    IProcessSystem& FSystem;
    std::vector<std::unique_ptr<TProcess>> FItems;
};

}  // namespace perdurix
