// The select dialog's process list on a busy machine, against one process snapshot, in one run:
//
//   select_bench.exe [--idle 200] [--windows 200] [--runs 15]
//
// It starts the same crowd as cycle_bench (bench_support.h): --idle processes without a window
// and --windows processes that each show one. It then opens the real dialog "Select" (hidden,
// over no owner) with the real adapters and times, alternately,
//   - the reference: one NtQuerySystemInformation(SystemProcessInformation) call, the one call
//     that lists every process with its name and ID;
//   - the dialog's list: "Refresh" in the process list, from the snapshot to the last line in
//     the list box.
// and prints the medians with their ratio; the target is at most 1.5. One more refresh is then
// timed call by call through the ports, to show where the time goes. Exit code 2 when the target
// is missed or the list holds fewer lines than the crowd has programs.
#include <windows.h>
#include <winternl.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/sysinfo/select_list.h"
#include "win/platform/environment.h"
#include "win/platform/file_dialogs.h"
#include "win/platform/file_store.h"
#include "win/platform/processes.h"
#include "win/platform/services.h"
#include "win/sysinfo/form_list.h"
#include "win/ui/prompts.h"

namespace {

using namespace perdurix;
using namespace perdurix::bench;

constexpr double kTargetRatio = 1.5;
constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);
using NtQuerySystemInformationFunction = NTSTATUS(NTAPI*)(SYSTEM_INFORMATION_CLASS, PVOID, ULONG, PULONG);

// One system process list into a buffer kept from call to call, so that each timed call is
// the one a caller that knows the size makes.
class TSnapshotCall {
  public:
    double Time() {
        static const auto query = reinterpret_cast<NtQuerySystemInformationFunction>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
        ULONG needed = 0;
        while (query(SystemProcessInformation, FBuffer.data(), static_cast<ULONG>(FBuffer.size()), &needed) ==
               kInfoLengthMismatch) {
            FBuffer.resize(std::max<size_t>(needed + needed / 4, FBuffer.size() * 2));
        }
        const auto start = Clock::now();
        query(SystemProcessInformation, FBuffer.data(), static_cast<ULONG>(FBuffer.size()), &needed);
        return Milliseconds(Clock::now() - start);
    }

  private:
    std::vector<unsigned char> FBuffer = std::vector<unsigned char>(size_t{256} * 1024);
};

// Time and calls per port function, while switched on.
struct TCallProfile {
    bool On = false;
    std::map<std::string, std::pair<int, Clock::duration>> Calls;

    void Add(const char* name, Clock::duration time) {
        if (On) {
            auto& entry = Calls[name];
            ++entry.first;
            entry.second += time;
        }
    }
};

class TTimedProcesses : public IProcessSystem {
  public:
    explicit TTimedProcesses(TCallProfile& profile) : FProfile(profile) {}
    void EnumerateProcesses(const std::function<void(uint32_t, const std::string&)>& visit) override {
        const auto start = Clock::now();
        FReal.EnumerateProcesses(visit);
        FProfile.Add("EnumerateProcesses, with the list's work per process:", Clock::now() - start);
    }
    std::string ExecutablePath(uint32_t id) override {
        const auto start = Clock::now();
        std::string path = FReal.ExecutablePath(id);
        FProfile.Add("  ExecutablePath", Clock::now() - start);
        return path;
    }
    TAccount Owner(uint32_t id) override {
        const auto start = Clock::now();
        TAccount owner = FReal.Owner(id);
        FProfile.Add("Owner", Clock::now() - start);
        return owner;
    }
    std::unique_ptr<IProcessHold> Hold(uint32_t id) override { return FReal.Hold(id); }

  private:
    TCallProfile& FProfile;
    win::TWinProcessSystem FReal;
};

class TTimedEnvironment : public win::TWinEnvironment {
  public:
    explicit TTimedEnvironment(TCallProfile& profile) : FProfile(profile) {}
    int CompareText(const std::string& first, const std::string& second) override {
        const auto start = Clock::now();
        const int result = TWinEnvironment::CompareText(first, second);
        FProfile.Add("Environment.CompareText", Clock::now() - start);
        return result;
    }
    std::string SortKey(const std::string& text) override {
        const auto start = Clock::now();
        std::string key = TWinEnvironment::SortKey(text);
        FProfile.Add("  Environment.SortKey", Clock::now() - start);
        return key;
    }

  private:
    TCallProfile& FProfile;
};

// Counts the processes of one snapshot, the dialog's own included.
int CountProcesses() {
    win::TWinProcessSystem system;
    int count = 0;
    system.EnumerateProcesses([&count](uint32_t, const std::string&) { ++count; });
    return count;
}

}  // namespace

int wmain(int count, wchar_t** arguments) {
    const int idle = IntArgument(count, arguments, L"--idle", 200);
    const int windowed = IntArgument(count, arguments, L"--windows", 200);
    const int runs = std::max(1, IntArgument(count, arguments, L"--runs", 15));

    const std::wstring folder = ProgramFolder();
    const auto crowdStart = Clock::now();
    TCrowd crowd(folder + L"\\watched_helper.exe", folder + L"\\select-bench-crowd", idle, windowed);
    std::printf("crowd: %d idle and %d windowed helpers started in %.0f s; %d processes in all\n", idle,
                windowed, Milliseconds(Clock::now() - crowdStart) / 1000, CountProcesses());

    TCallProfile profile;
    TTimedProcesses processes(profile);
    win::TWinServiceManager services;
    win::TWinFileStore files;
    TTimedEnvironment environment(profile);
    win::TWinPrompts prompts;
    win::TWinFileDialogs dialogs;
    TListMode mode = TListMode::ProcessList;
    win::TFormList dialog(
        win::TFormListContext{TSelectPorts{processes, services, files, environment, prompts, dialogs}, mode,
                              [](const TEntryFields&) {}});
    if (!dialog.Create(nullptr)) {
        std::printf("the dialog could not be created\n");
        return 1;
    }
    const HWND list = dialog.Control(win::TFormList::kList);

    TSnapshotCall snapshot;
    std::vector<double> snapshotTimes;
    std::vector<double> listTimes;
    for (int run = 0; run < runs; ++run) {
        snapshotTimes.push_back(snapshot.Time());
        const auto start = Clock::now();
        dialog.Logic().Refresh();
        listTimes.push_back(Milliseconds(Clock::now() - start));
    }
    const auto lines = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));

    profile.On = true;
    const auto start = Clock::now();
    dialog.Logic().Refresh();
    const double profiledMs = Milliseconds(Clock::now() - start);
    profile.On = false;
    std::printf("\nwhere one refresh of %d lines spends its %.1f ms:\n\n", lines, profiledMs);
    std::printf("| port call | calls | total ms | share |\n|---|---|---|---|\n");
    double inPorts = 0;
    for (const auto& [name, entry] : profile.Calls) {
        const double ms = Milliseconds(entry.second);
        if (name[0] != ' ') {  // the indented calls are made inside the one above them
            inPorts += ms;
        }
        std::printf("| %s | %d | %.1f | %.0f %% |\n", name.c_str(), entry.first, ms, 100 * ms / profiledMs);
    }
    std::printf("| (the rest: sorting, the list box) | | %.1f | %.0f %% |\n", profiledMs - inPorts,
                100 * (profiledMs - inPorts) / profiledMs);

    const TSummary reference = Summarise(snapshotTimes);
    const TSummary shown = Summarise(listTimes);
    const double ratio = shown.Median / reference.Median;
    const bool met = ratio <= kTargetRatio;
    const bool complete = lines >= idle + windowed;
    std::printf(
        "\nthe select dialog's process list against one process snapshot, %d idle and %d windowed "
        "helpers, median of %d runs:\n\n",
        idle, windowed, runs);
    std::printf("| lines | snapshot ms (min-max) | dialog's list ms (min-max) | ratio | target |\n");
    std::printf("|---|---|---|---|---|\n");
    std::printf("| %d | %.1f (%.1f-%.1f) | %.1f (%.1f-%.1f) | %.2f | %s |\n", lines, reference.Median,
                reference.Min, reference.Max, shown.Median, shown.Min, shown.Max, ratio,
                met ? "met (<= 1.5)" : "MISSED (<= 1.5)");
    if (!complete) {
        std::printf("\nthe list holds %d lines, fewer than the %d programs of the crowd\n", lines,
                    idle + windowed);
    }
    return met && complete ? 0 : 2;
}
