// The check cycle's cost on a machine with many processes, measured in one run:
//
//   cycle_bench.exe [--idle 200] [--runs 15] [--entries 20]
//
// It starts --idle extra idle processes (watched_helper.exe --idle, beside this program) in a
// job that ends them when the benchmark ends, then times, as the median of --runs runs:
//   - one bare process enumeration (the toolhelp snapshot: IDs and names only);
//   - one ReadSystem as the watchdog takes it (names and executable paths);
//   - one full check cycle over --entries process entries that all run (each entry takes its
//     own snapshot; "Restart Unresponsive Applications" is on, so each also lists the windows);
//   - the same ReadSystem done eagerly: a module snapshot and an owner lookup (token and
//     LookupAccountSidW) for every process.
// and prints them with the two ratios that matter: the cycle's cost per entry against one bare
// enumeration, and the eager snapshot against the cycle's cost per entry.
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/app/main_controller.h"
#include "core/engine/watch_engine.h"
#include "core/sysinfo/process_list.h"
#include "win/engine/window_list.h"
#include "win/platform/file_store.h"
#include "win/platform/processes.h"
#include "win/platform/services.h"
#include "win/platform/strings.h"
#include "win/platform/version_info.h"

namespace {

using namespace perdurix;
using namespace perdurix::win;
using Clock = std::chrono::steady_clock;

double MedianMs(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The eager snapshot: every process's path from its module list and its owner's names.
class TEagerProcessSystem : public TWinProcessSystem {
  public:
    std::string ExecutablePath(uint32_t id) override {
        Owner(id);
        return GetProcessModulePath(id);
    }
    TAccount Owner(uint32_t id) override {
        try {
            return ProcessOwner(id);
        } catch (...) {
            return {};
        }
    }
};

// Nothing may be started: every entry names a process that runs.
class TCountingStarter : public IProgramStarter {
  public:
    TStartResult Start(const std::string&,
                       const std::string&,
                       const std::optional<std::string>&,
                       TShowMode) override {
        ++Starts;
        return {};
    }
    TStartResult StartSystemTool(TSystemTool, const std::string&, TShowMode) override {
        ++Starts;
        return {};
    }
    std::atomic<int> Starts = 0;
};

class TNoWaits : public IProcessWaits {
  public:
    void SetOnEnded(std::function<void(uint32_t)>) override {}
    bool Watch(uint32_t) override { return true; }
    void Unwatch(uint32_t) override {}
};

// Counts the cycles the watch thread ended, so that a run can wait for its own.
class TCycleCounter : public IWatchListener {
  public:
    void CycleStarted() override {}
    void CycleEnded(const TCycleResult& result) override {
        const std::lock_guard lock(FMutex);
        Status = result.Status;
        ++FEnded;
        FChanged.notify_all();
    }
    void StatusChanged(const std::string&) override {}
    void WaitFor(int ended) {
        std::unique_lock lock(FMutex);
        FChanged.wait(lock, [&] { return FEnded >= ended; });
    }
    int Ended() {
        const std::lock_guard lock(FMutex);
        return FEnded;
    }
    std::string Status;

  private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    int FEnded = 0;
};

int Argument(int count, wchar_t** arguments, const wchar_t* name, int fallback) {
    for (int i = 1; i + 1 < count; ++i) {
        if (std::wcscmp(arguments[i], name) == 0) {
            return std::max(1, _wtoi(arguments[i + 1]));
        }
    }
    return fallback;
}

int CountProcesses() {
    int count = 0;
    TWinProcessSystem().EnumerateProcesses([&](uint32_t, const std::string&) { ++count; });
    return count;
}

}  // namespace

int wmain(int count, wchar_t** arguments) {
    const int idle = Argument(count, arguments, L"--idle", 200);
    const int runs = Argument(count, arguments, L"--runs", 15);
    const int entries = Argument(count, arguments, L"--entries", 20);

    const std::filesystem::path folder = std::filesystem::path(Widen(ExecutablePath())).parent_path();
    const std::wstring helper = (folder / "watched_helper.exe").wstring();
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    std::vector<HANDLE> started;
    for (int i = 0; i < idle; ++i) {
        std::wstring commandLine = L"\"" + helper + L"\" --idle";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(helper.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                            nullptr, nullptr, &startup, &info)) {
            std::fprintf(stderr, "cannot start %ls\n", helper.c_str());
            return 1;
        }
        AssignProcessToJobObject(job, info.hProcess);
        ResumeThread(info.hThread);
        CloseHandle(info.hThread);
        started.push_back(info.hProcess);
    }
    Sleep(2000);  // let them settle into their sleep

    TWinFileStore files;
    TWinProcessSystem processes;
    TWinServiceManager services;
    TWinWindowSystem windows;
    TCountingStarter shell;
    TNoWaits waits;
    TCycleCounter view;
    TWatchEngine engine(TEngineSystem{files, processes, services, windows, shell, waits}, view);
    engine.Start();
    TWatchGrid grid;
    grid.SetRowCount(entries + 2);
    for (int row = 1; row <= entries; ++row) {
        grid.SetCell(kProcessColumn, row, "watched_helper.exe");
        grid.SetCell(kStartColumn, row, Narrow(helper));
    }

    const double bare =
        MedianMs(runs, [&] { processes.EnumerateProcesses([](uint32_t, const std::string&) {}); });
    const double readSystem = MedianMs(runs, [&] {
        TProcesses list(processes);
        list.ReadSystem();
    });
    const std::vector<TWatchEntry> watched = WatchEntriesOf(grid);
    const double cycle = MedianMs(std::max(3, runs / 3), [&] {
        const int ended = view.Ended();
        engine.RequestCycle(watched, TWatchOptions{});
        view.WaitFor(ended + 1);
    });
    TEagerProcessSystem eagerSystem;
    const double eager = MedianMs(std::max(3, runs / 3), [&] {
        TProcesses list(eagerSystem);
        list.ReadSystem();
    });
    const double perEntry = cycle / entries;

    std::printf("processes running: %d (%d idle helpers started by this benchmark)\n", CountProcesses(),
                idle);
    std::printf("| what | median ms |\n|---|---|\n");
    std::printf("| one bare process enumeration (toolhelp, names and IDs) | %.1f |\n", bare);
    std::printf("| one ReadSystem (names and executable paths) | %.1f |\n", readSystem);
    std::printf("| one check cycle over %d running process entries | %.1f |\n", entries, cycle);
    std::printf("| the check cycle per entry | %.1f |\n", perEntry);
    std::printf("| one eager ReadSystem (module snapshot and owner lookup each) | %.1f |\n", eager);
    std::printf("cycle per entry / bare enumeration = %.2f (target: at most 3)\n", perEntry / bare);
    std::printf("eager ReadSystem / cycle per entry = %.2f (target: at least 5)\n", eager / perEntry);
    std::printf("programs started by the cycles: %d (expected 0), last status: \"%s\"\n", shell.Starts.load(),
                view.Status.c_str());

    for (HANDLE process : started) {
        TerminateProcess(process, 0);
        CloseHandle(process);
    }
    CloseHandle(job);
    const bool met = perEntry / bare <= 3.0 && eager / perEntry >= 5.0 && shell.Starts == 0;
    return met ? 0 : 2;
}
