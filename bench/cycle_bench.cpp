// The check cycle's cost on a busy machine, against the least a cycle can do, in one run:
//
//   cycle_bench.exe [--idle 200] [--windows 200] [--runs 7] [--sizes 1,100,1000,10000]
//                   [--profile] [--restarts N]
//
// It starts a crowd (bench_support.h): --idle processes without a window and --windows
// processes that each show one, every one under a name of its own, in a job that ends them with
// the benchmark. The watch entries name these programs in turn, windowed ones first, so that
// every entry names a running process and nothing is ever started (a list longer than the
// crowd names each program more than once). For each list size it then times, alternately,
//   - the reference: TBareCycle, one process snapshot, one pass over the windows reading their
//     process IDs, a hash lookup and the start-file test per entry;
//   - one check cycle of TWatchEngine with the real Windows adapters, "Restart at Once" and
//     "Restart Unresponsive Applications" on (the program's defaults): from RequestCycle to the
//     listener's CycleEnded. The first cycle over a list (which also begins the waits on the
//     watched processes) is shown apart and left out of the median.
// and prints the medians with their ratio; the target is at most 1.5 at every size. For a size
// that misses it (or every size, with --profile) one more cycle is timed call by call through
// the ports, to show where the time goes. With --restarts N it then shows where the time goes
// from the end of a watched windowed program to its new window (ProfileRestarts), N times.
// Exit code 2 when a target is missed or anything was started.
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/engine/watch_engine.h"
#include "win/engine/process_waits.h"
#include "win/engine/program_starter.h"
#include "win/engine/window_list.h"
#include "win/platform/file_store.h"
#include "win/platform/processes.h"
#include "win/platform/services.h"
#include "win/platform/strings.h"

namespace {

using namespace perdurix;
using namespace perdurix::bench;

constexpr double kTargetRatio = 1.5;
constexpr wchar_t kRestartTitle[] = L"RestartTarget";

// Time and calls per port function, while switched on.
class TCallProfile {
  public:
    class TScope {
      public:
        TScope(TCallProfile& profile, const char* name)
            : FProfile(profile), FName(name), FStart(profile.On ? Clock::now() : Clock::time_point()) {}
        ~TScope() {
            if (FProfile.On) {
                FProfile.Add(FName, Clock::now() - FStart);
            }
        }
        TScope(const TScope&) = delete;
        TScope& operator=(const TScope&) = delete;

      private:
        TCallProfile& FProfile;
        const char* FName;
        Clock::time_point FStart;
    };

    void Add(const char* name, Clock::duration time) {
        const std::lock_guard lock(FMutex);
        auto& entry = FCalls[name];
        ++entry.first;
        entry.second += time;
    }
    void Clear() {
        const std::lock_guard lock(FMutex);
        FCalls.clear();
    }
    // Each call's share of `totalMs`, and what is left of it for the rest (`rest`).
    void Print(double totalMs, const char* whole, const char* rest) {
        const std::lock_guard lock(FMutex);
        std::printf("| port call | calls | total ms | share of %s |\n|---|---|---|---|\n", whole);
        double inPorts = 0;
        for (const auto& [name, entry] : FCalls) {
            const double ms = Milliseconds(entry.second);
            inPorts += ms;
            std::printf("| %s | %d | %.1f | %.0f %% |\n", name.c_str(), entry.first, ms, 100 * ms / totalMs);
        }
        std::printf("| (%s) | | %.1f | %.0f %% |\n", rest, totalMs - inPorts,
                    100 * (totalMs - inPorts) / totalMs);
    }

    std::atomic<bool> On = false;

  private:
    std::mutex FMutex;
    std::map<std::string, std::pair<int, Clock::duration>> FCalls;
};

// The real adapters, each call timed when the profile is on.
class TTimedProcesses : public IProcessSystem {
  public:
    explicit TTimedProcesses(TCallProfile& profile) : FProfile(profile) {}
    void EnumerateProcesses(const std::function<void(uint32_t, const std::string&)>& visit) override {
        TCallProfile::TScope scope(FProfile, "EnumerateProcesses (with the engine's work per process)");
        FReal.EnumerateProcesses(visit);
    }
    std::string ExecutablePath(uint32_t id) override {
        TCallProfile::TScope scope(FProfile, "ExecutablePath");
        return FReal.ExecutablePath(id);
    }
    TAccount Owner(uint32_t id) override {
        TCallProfile::TScope scope(FProfile, "Owner");
        return FReal.Owner(id);
    }
    std::unique_ptr<IProcessHold> Hold(uint32_t id) override {
        TCallProfile::TScope scope(FProfile, "Hold");
        return FReal.Hold(id);
    }

  private:
    TCallProfile& FProfile;
    win::TWinProcessSystem FReal;
};

class TTimedServices : public IServiceManager {
  public:
    explicit TTimedServices(TCallProfile& profile) : FProfile(profile) {}
    TRunningServices RunningServices() override {
        TCallProfile::TScope scope(FProfile, "RunningServices");
        return FReal.RunningServices();
    }

  private:
    TCallProfile& FProfile;
    win::TWinServiceManager FReal;
};

class TTimedWindows : public IWindowSystem {
  public:
    explicit TTimedWindows(TCallProfile& profile) : FProfile(profile) {}
    void EnumerateTopLevelWindows(std::vector<TTopLevelWindow>& windows) override {
        TCallProfile::TScope scope(FProfile, "EnumerateTopLevelWindows");
        FReal.EnumerateTopLevelWindows(windows);
    }
    std::string WindowTitle(int32_t handle) override {
        TCallProfile::TScope scope(FProfile, "WindowTitle");
        return FReal.WindowTitle(handle);
    }
    void EnumerateWindows(std::vector<TRunningWindow>& windows) override {
        TCallProfile::TScope scope(FProfile, "EnumerateWindows");
        FReal.EnumerateWindows(windows);
    }
    bool WindowExists(int32_t handle) override {
        TCallProfile::TScope scope(FProfile, "WindowExists");
        return FReal.WindowExists(handle);
    }
    bool IsWindowResponding(int32_t handle) override {
        TCallProfile::TScope scope(FProfile, "IsWindowResponding");
        return FReal.IsWindowResponding(handle);
    }

  private:
    TCallProfile& FProfile;
    win::TWinWindowSystem FReal;
};

class TTimedFiles : public IFileStore {
  public:
    explicit TTimedFiles(TCallProfile& profile) : FProfile(profile) {}
    bool Exists(const std::string& path) override {
        TCallProfile::TScope scope(FProfile, "Files.Exists");
        return FReal.Exists(path);
    }
    std::string ReadAll(const std::string& path) override { return FReal.ReadAll(path); }
    void ReplaceWhole(const std::string& path, std::string_view bytes) override {
        FReal.ReplaceWhole(path, bytes);
    }
    std::chrono::system_clock::time_point LastWriteTime(const std::string& path) override {
        return FReal.LastWriteTime(path);
    }
    void Remove(const std::string& path) override { FReal.Remove(path); }
    void RemoveLeftoverTemporaries(const std::string& path) override {
        FReal.RemoveLeftoverTemporaries(path);
    }

  private:
    TCallProfile& FProfile;
    win::TWinFileStore FReal;
};

class TTimedWaits : public IProcessWaits {
  public:
    // `ended`, when given, is told first whenever a watched process ends.
    explicit TTimedWaits(TCallProfile& profile, std::function<void()> ended = nullptr)
        : FProfile(profile), FEnded(std::move(ended)) {}
    void SetOnEnded(std::function<void(uint32_t, std::optional<uint32_t>)> onEnded) override {
        if (onEnded && FEnded) {
            FReal.SetOnEnded([this, onEnded](uint32_t processId, std::optional<uint32_t> exitCode) {
                FEnded();
                onEnded(processId, exitCode);
            });
        } else {
            FReal.SetOnEnded(std::move(onEnded));
        }
    }
    bool Watch(uint32_t processId) override {
        TCallProfile::TScope scope(FProfile, "Waits.Watch");
        return FReal.Watch(processId);
    }
    void Unwatch(uint32_t processId) override {
        TCallProfile::TScope scope(FProfile, "Waits.Unwatch");
        FReal.Unwatch(processId);
    }

  private:
    TCallProfile& FProfile;
    std::function<void()> FEnded;
    win::TWinProcessWaits FReal;
};

// The moments of one restart as the ports see them, from the end of the watched process on.
class TRestartMoments {
  public:
    void Reset() {
        const std::lock_guard lock(FMutex);
        FEnded.reset();
        FStartCalled.reset();
        FStartReturned.reset();
    }
    void Ended() { Mark(FEnded); }
    void StartCalled() { Mark(FStartCalled); }
    void StartReturned() { Mark(FStartReturned); }
    // Waits until the start has returned; false after `within`.
    bool WaitForStart(std::chrono::milliseconds within) {
        std::unique_lock lock(FMutex);
        return FChanged.wait_for(lock, within, [this] { return FStartReturned.has_value(); });
    }
    // Milliseconds from `since` to each moment; -1 for one that did not come.
    std::vector<double> Since(Clock::time_point since) {
        const std::lock_guard lock(FMutex);
        std::vector<double> times;
        for (const auto& moment : {FEnded, FStartCalled, FStartReturned}) {
            times.push_back(moment ? Milliseconds(*moment - since) : -1);
        }
        return times;
    }

  private:
    void Mark(std::optional<Clock::time_point>& moment) {
        const std::lock_guard lock(FMutex);
        if (!moment) {
            moment = Clock::now();
        }
        FChanged.notify_all();
    }

    std::mutex FMutex;
    std::condition_variable FChanged;
    std::optional<Clock::time_point> FEnded;
    std::optional<Clock::time_point> FStartCalled;
    std::optional<Clock::time_point> FStartReturned;
};

// The real starter (ShellExecuteExW), timed.
class TTimedStarter : public IProgramStarter {
  public:
    TTimedStarter(TCallProfile& profile, TRestartMoments& moments) : FProfile(profile), FMoments(moments) {}
    TStartResult Start(const std::string& file,
                       const std::string& parameters,
                       const std::optional<std::string>& directory,
                       TShowMode show) override {
        FMoments.StartCalled();
        TStartResult result;
        {
            TCallProfile::TScope scope(FProfile, "Starter.Start (ShellExecuteExW)");
            result = FReal.Start(file, parameters, directory, show);
        }
        FMoments.StartReturned();
        return result;
    }
    TStartResult StartSystemTool(TSystemTool tool, const std::string& parameters, TShowMode show) override {
        TCallProfile::TScope scope(FProfile, "Starter.StartSystemTool");
        return FReal.StartSystemTool(tool, parameters, show);
    }
    bool FindsByName(const std::string& name) override {
        TCallProfile::TScope scope(FProfile, "Starter.FindsByName");
        return FReal.FindsByName(name);
    }

  private:
    TCallProfile& FProfile;
    TRestartMoments& FMoments;
    win::TWinProgramStarter FReal;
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
    bool FindsByName(const std::string&) override { return false; }
    std::atomic<int> Starts = 0;
};

// Counts the cycles the watch thread ended, so that a run can wait for its own.
class TCycleCounter : public IWatchListener {
  public:
    void CycleStarted() override {}
    void CycleEnded(const TCycleResult& result) override {
        const std::lock_guard lock(FMutex);
        FStatus = result.Status;
        ++FEnded;
        FChanged.notify_all();
    }
    void StatusChanged(const std::string&) override {}
    void EventHappened(const TWatchEvent&) override {}
    // Asks for one cycle and waits for its end; its wall time in milliseconds.
    double TimeCycle(TWatchEngine& engine, const std::vector<TWatchEntry>& entries, TWatchOptions options) {
        std::unique_lock lock(FMutex);
        const int ended = FEnded;
        lock.unlock();
        const auto start = Clock::now();
        engine.RequestCycle(entries, options);
        lock.lock();
        FChanged.wait(lock, [&] { return FEnded > ended; });
        return Milliseconds(Clock::now() - start);
    }
    std::string Status() {
        const std::lock_guard lock(FMutex);
        return FStatus;
    }

  private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    int FEnded = 0;
    std::string FStatus;
};

std::vector<int> Sizes(const std::wstring& text) {
    std::vector<int> sizes;
    std::wstringstream stream(text);
    std::wstring item;
    while (std::getline(stream, item, L',')) {
        if (const int size = _wtoi(item.c_str()); size > 0) {
            sizes.push_back(size);
        }
    }
    return sizes;
}

int CountProcesses() {
    int count = 0;
    win::TWinProcessSystem().EnumerateProcesses([&](uint32_t, const std::string&) { ++count; });
    return count;
}

int CountTopLevelWindows() {
    std::vector<TTopLevelWindow> windows;
    win::TWinWindowSystem().EnumerateTopLevelWindows(windows);
    return static_cast<int>(windows.size());
}

struct TWindowSearch {
    DWORD Except;
    HWND Found = nullptr;
};

BOOL CALLBACK FindRestartTarget(HWND window, LPARAM context) {
    auto& search = *reinterpret_cast<TWindowSearch*>(context);
    wchar_t title[64] = {};
    InternalGetWindowText(window, title, static_cast<int>(std::size(title)));
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    if (std::wstring(title) == kRestartTitle && IsWindowVisible(window) && id != search.Except) {
        search.Found = window;
        return FALSE;
    }
    return TRUE;
}

// The restart target's visible window, of a process other than `except`; waits up to 60 s.
HWND RestartTargetWindow(DWORD except) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    TWindowSearch search{except};
    while (Clock::now() < deadline) {
        EnumWindows(FindRestartTarget, reinterpret_cast<LPARAM>(&search));
        if (search.Found != nullptr) {
            return search.Found;
        }
        Sleep(1);
    }
    return nullptr;
}

// Where the time goes between the end of a watched program and its new window: the engine
// with the real adapters and the real starter keeps one windowed program running, which is
// ended `restarts` times. The wait before starting again a program that ended soon after its
// start is switched off here, so that the kills can follow each other quickly.
bool ProfileRestarts(TCrowd& crowd, int restarts) {
    TCallProfile profile;
    TRestartMoments moments;
    TTimedFiles files(profile);
    TTimedProcesses processes(profile);
    TTimedServices services(profile);
    TTimedWindows windows(profile);
    TTimedStarter starter(profile, moments);
    TTimedWaits waits(profile, [&] { moments.Ended(); });
    TCycleCounter listener;
    TRestartTimings noWaits;
    noWaits.QuickExit = std::chrono::milliseconds(0);
    TWatchEngine engine(TEngineSystem{files, processes, services, windows, starter, waits}, listener,
                        noWaits);
    engine.Start();
    const std::wstring target = crowd.Copy(L"restart_target.exe");
    const std::vector<TWatchEntry> entries{
        {1, "restart_target.exe", "\"" + win::Narrow(target) + "\" --title " + win::Narrow(kRestartTitle),
         ""}};
    listener.TimeCycle(engine, entries, TWatchOptions{});  // starts it, and the wait on it begins
    HWND window = RestartTargetWindow(0);
    std::vector<std::vector<double>> rows;
    for (int kill = 0; kill < restarts && window != nullptr; ++kill) {
        Sleep(1000);
        DWORD id = 0;
        GetWindowThreadProcessId(window, &id);
        const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, id);
        moments.Reset();
        profile.On = true;
        const auto start = Clock::now();
        TerminateProcess(process, 1);
        CloseHandle(process);
        const bool started = moments.WaitForStart(std::chrono::seconds(30));
        window = started ? RestartTargetWindow(id) : nullptr;
        const double toWindow = window != nullptr ? Milliseconds(Clock::now() - start) : -1;
        profile.On = false;
        std::vector<double> row = moments.Since(start);
        row.push_back(toWindow);
        rows.push_back(row);
    }
    std::printf("\nexit to restart inside the engine, %zu kills (ms from TerminateProcess):\n\n",
                rows.size());
    std::printf(
        "| kill | wait's callback | Start called | Start returned | new window |\n|---|---|---|---|---|\n");
    std::vector<std::vector<double>> columns(4);
    for (size_t i = 0; i < rows.size(); ++i) {
        std::printf("| %zu | %.1f | %.1f | %.1f | %.1f |\n", i + 1, rows[i][0], rows[i][1], rows[i][2],
                    rows[i][3]);
        for (size_t c = 0; c < 4; ++c) {
            columns[c].push_back(rows[i][c]);
        }
    }
    std::printf("| median | %.1f | %.1f | %.1f | %.1f |\n", Summarise(columns[0]).Median,
                Summarise(columns[1]).Median, Summarise(columns[2]).Median, Summarise(columns[3]).Median);
    std::printf("\nthe port calls of all %zu restarts together:\n\n", rows.size());
    double total = 0;
    for (const double time : columns[3]) {
        total += std::max(0.0, time);
    }
    profile.Print(total, "the time to the new window",
                  "the rest: the end of the old process, the start of the new one until its window shows");
    if (!engine.Stop(std::chrono::seconds(10))) {
        std::printf("the watch thread did not stop within 10 s\n");
    }
    const bool kept = static_cast<int>(rows.size()) == restarts && window != nullptr;
    if (window != nullptr) {  // not in the crowd's job: it would outlive the benchmark
        DWORD id = 0;
        GetWindowThreadProcessId(window, &id);
        if (const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
            TerminateProcess(process, 0);
            WaitForSingleObject(process, 5000);
            CloseHandle(process);
        }
    }
    return kept;
}

struct TSizeResult {
    int Entries = 0;
    double First = 0;
    TSummary Bare;
    TSummary Cycle;
    double Ratio() const { return Cycle.Median / Bare.Median; }
};

}  // namespace

int wmain(int count, wchar_t** arguments) {
    const int idle = IntArgument(count, arguments, L"--idle", 200);
    const int windowed = IntArgument(count, arguments, L"--windows", 200);
    const int runs = std::max(1, IntArgument(count, arguments, L"--runs", 7));
    const std::vector<int> sizes = Sizes(TextArgument(count, arguments, L"--sizes", L"1,100,1000,10000"));
    const bool profileAll = HasArgument(count, arguments, L"--profile");
    const int restarts = IntArgument(count, arguments, L"--restarts", 0);

    const std::wstring folder = ProgramFolder();
    const auto crowdStart = Clock::now();
    TCrowd crowd(folder + L"\\watched_helper.exe", folder + L"\\cycle-bench-crowd", idle, windowed);
    std::printf(
        "crowd: %d idle and %d windowed helpers started in %.0f s; %d processes and %d top-level "
        "windows in all\n",
        idle, windowed, Milliseconds(Clock::now() - crowdStart) / 1000, CountProcesses(),
        CountTopLevelWindows());

    TCallProfile profile;
    TTimedFiles files(profile);
    TTimedProcesses processes(profile);
    TTimedServices services(profile);
    TTimedWindows windows(profile);
    TCountingStarter starter;
    TTimedWaits waits(profile);
    TCycleCounter listener;
    TWatchEngine engine(TEngineSystem{files, processes, services, windows, starter, waits}, listener);
    engine.Start();
    const TWatchOptions options{};  // Auto Check, Restart at Once, Restart Unresponsive Applications

    std::vector<TSizeResult> results;
    std::vector<std::string> statuses;
    for (const int size : sizes) {
        std::vector<TWatchEntry> entries;
        std::vector<TBareEntry> bareEntries;
        for (int i = 0; i < size; ++i) {
            const TCrowdProgram& program = crowd.Programs()[static_cast<size_t>(i) % crowd.Programs().size()];
            entries.push_back(
                {static_cast<TEntryId>(i + 1), win::Narrow(program.Name), win::Narrow(program.Path), ""});
            bareEntries.push_back({FoldAscii(program.Name), program.Path});
        }
        TBareCycle bare(bareEntries);
        if (bare.Run() != size) {
            std::printf("the reference found only some of the %d entries running\n", size);
        }
        TSizeResult result;
        result.Entries = size;
        result.First = listener.TimeCycle(engine, entries, options);
        std::vector<double> bareTimes;
        std::vector<double> cycleTimes;
        for (int run = 0; run < runs; ++run) {
            const auto start = Clock::now();
            bare.Run();
            bareTimes.push_back(Milliseconds(Clock::now() - start));
            cycleTimes.push_back(listener.TimeCycle(engine, entries, options));
        }
        result.Bare = Summarise(bareTimes);
        result.Cycle = Summarise(cycleTimes);
        results.push_back(result);
        statuses.push_back(listener.Status());
        std::printf("%d entries: check cycle %.1f ms, reference %.1f ms\n", size, result.Cycle.Median,
                    result.Bare.Median);
        std::fflush(stdout);

        if (profileAll || result.Ratio() > kTargetRatio) {
            profile.Clear();
            profile.On = true;
            const double cycleMs = listener.TimeCycle(engine, entries, options);
            profile.On = false;
            std::printf("\nwhere one cycle over %d entries spends its %.1f ms:\n\n", size, cycleMs);
            profile.Print(cycleMs, "the cycle", "the engine itself, outside the ports");
            std::printf("\n");
        }
    }

    std::printf(
        "\ncheck cycle against the reference, %d idle and %d windowed helpers, %d processes, median of "
        "%d runs:\n\n",
        idle, windowed, CountProcesses(), runs);
    std::printf("| entries | reference ms | check cycle ms (min-max) | first cycle ms | ratio | target |\n");
    std::printf("|---|---|---|---|---|---|\n");
    bool met = true;
    for (const TSizeResult& r : results) {
        const bool ok = r.Ratio() <= kTargetRatio;
        met = met && ok;
        std::printf("| %d | %.1f | %.1f (%.1f-%.1f) | %.1f | %.2f | %s |\n", r.Entries, r.Bare.Median,
                    r.Cycle.Median, r.Cycle.Min, r.Cycle.Max, r.First, r.Ratio(),
                    ok ? "met (<= 1.5)" : "MISSED (<= 1.5)");
    }
    std::printf("\nprograms started by the cycles: %d (expected 0); last status of each size:",
                starter.Starts.load());
    for (const std::string& status : statuses) {
        std::printf(" \"%s\"", status.c_str());
    }
    std::printf("\n");
    if (!engine.Stop(std::chrono::seconds(10))) {
        std::printf("the watch thread did not stop within 10 s\n");
    }
    if (restarts > 0 && !ProfileRestarts(crowd, restarts)) {
        std::printf("the restart target was not started again\n");
        met = false;
    }
    return met && starter.Starts == 0 ? 0 : 2;
}
