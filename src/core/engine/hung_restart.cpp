#include "core/engine/hung_restart.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/text/text.h"

namespace perdurix {

// The windows tested are those of the entry's processes, never another program's window that
// happens to show the same title; every instance's window is tested, whichever comes first.
void THungRestart::FindHungWindows(const TWatchEntry& entry, TSystemLook& look, TCycleState& cycle) {
    for (int32_t window : look.WindowsOf(entry.Name)) {
        // A window closed since the look is no longer hung; it is asked about only once it is.
        // A process that cannot be held has ended already (or may not even be waited on): it is
        // never ended, and the cycles to come look at it afresh.
        if (look.IsHung(window) && FWindows.WindowExists(window)) {
            const uint32_t processId = look.ProcessOfWindow(window);
            if (std::shared_ptr<IProcessHold> process = FProcesses.Hold(processId)) {
                cycle.Hung.push_back({entry.Id, window, processId, std::move(process)});
                if (!cycle.FirstHungLook) {
                    cycle.FirstHungLook = FClock.Now();
                }
            }
        }
    }
}

// The second look comes within the cycle, after every entry has had its first: one wait for all
// the windows found hung, so that a long period never delays it, and the entries after a hung
// one are checked without waiting. A window still hung then, of the same process, is taken for
// really hung; only the processes that own such windows are ended, one entry after another.
void THungRestart::RestartHungPrograms(TCycleState& cycle) {
    if (!cycle.FirstHungLook) {
        return;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*cycle.FirstHungLook +
                                                                   FTimings.HungSecondLook - FClock.Now());
    if (wait.count() > 0 && !FHost.SleepUnlessStopping(wait)) {
        return;
    }
    TSystemLook again(FProcesses, FServices, FWindows);
    // One window per process, for each entry.
    std::map<TEntryId, std::vector<THungWindow>> stillHung;
    for (const THungWindow& window : cycle.Hung) {
        const std::vector<int32_t>& windows = again.WindowsOf(FHost.EntryOf(window.Entry).Name);
        // A process that has ended since the first look is not ended again: its ID, or even its
        // window's handle, may have passed to another process. Its program starts again as any
        // ended program does.
        const bool same = std::find(windows.begin(), windows.end(), window.Window) != windows.end() &&
                          again.ProcessOfWindow(window.Window) == window.ProcessId && window.Process->Runs();
        if (same && again.IsHung(window.Window) && FWindows.WindowExists(window.Window)) {
            auto& processes = stillHung[window.Entry];
            if (std::none_of(processes.begin(), processes.end(),
                             [&](const THungWindow& p) { return p.ProcessId == window.ProcessId; })) {
                processes.push_back(window);
            }
        }
    }
    std::set<uint32_t> ended;  // two rows of one program end it once and start it once
    for (const auto& [id, processes] : stillHung) {
        if (FHost.Stopping() || FHost.Paused()) {
            return;
        }
        if (std::all_of(processes.begin(), processes.end(),
                        [&](const THungWindow& p) { return ended.count(p.ProcessId) > 0; })) {
            continue;
        }
        for (const THungWindow& p : processes) {
            ended.insert(p.ProcessId);
        }
        // The ended processes are no longer waited on: their end is this restart's, not news.
        for (auto& [other, running] : cycle.SeenProcesses) {
            std::erase_if(running, [&](uint32_t p) { return ended.count(p) > 0; });
        }
        const TWatchEntry entry = FHost.EntryOf(id);
        if (const auto restarted = RestartHung(entry, processes, cycle.Result.Status)) {
            cycle.SeenProcesses[id].push_back(*restarted);
        }
    }
}

// Only the hung process is ended, so other instances of the program keep their work. A new
// copy is started only once the hung one has gone: one that does not end (it may run with
// rights above ours) is left as it is, and said so, rather than joined by a second copy.
std::optional<uint32_t> THungRestart::RestartHung(const TWatchEntry& entry,
                                                  const std::vector<THungWindow>& processes,
                                                  std::string& status) {
    FHost.NoteNotResponding(entry.Id);
    for (const THungWindow& process : processes) {
        // taskkill finds the process by its ID, which the hold keeps from passing to another
        // process; one that has ended meanwhile is not asked for at all. Whether taskkill could be
        // started is not examined: the wait below sees whether the process has gone, which is
        // what counts.
        if (process.Process->Runs()) {
            (void)FStarter.StartSystemTool(TSystemTool::Taskkill,
                                           "/F /PID " + std::to_string(process.ProcessId), TShowMode::Hidden);
        }
    }
    switch (WaitUntilEnded(processes)) {
        case TEndWait::Stopping:
            return std::nullopt;
        case TEndWait::NotEnded: {
            std::string which;
            for (const THungWindow& process : processes) {
                which += (which.empty() ? "process " : ", ") + std::to_string(process.ProcessId);
            }
            status = "The hung " + entry.Name + " (" + which + ") did not end within " +
                     SecondsText(FTimings.HungEndWait) + "; no second copy was started";
            FHost.TellOf(entry, TWatchEventKind::HungNotEnded,
                         which + " did not end within " + SecondsText(FTimings.HungEndWait));
            return std::nullopt;
        }
        case TEndWait::Ended:
            break;
    }
    if (FHost.Paused()) {
        return std::nullopt;
    }
    // Told before the start, which is told as a start again of its own: so the row stays true
    // when the start fails.
    FHost.TellOf(entry, TWatchEventKind::HungRestarted, {});
    return FHost.StartProgram(entry, status).ProcessId;
}

// The holds are asked every quarter of a second: they tell of the held processes themselves,
// where a snapshot would show any process that has taken one of their IDs.
THungRestart::TEndWait THungRestart::WaitUntilEnded(const std::vector<THungWindow>& processes) {
    const auto deadline = FClock.Now() + FTimings.HungEndWait;
    for (;;) {
        if (std::none_of(processes.begin(), processes.end(),
                         [](const THungWindow& p) { return p.Process->Runs(); })) {
            return TEndWait::Ended;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - FClock.Now());
        if (left.count() <= 0) {
            return TEndWait::NotEnded;
        }
        if (!FHost.SleepUnlessStopping(std::min(left, std::chrono::milliseconds(250)))) {
            return TEndWait::Stopping;
        }
    }
}

}  // namespace perdurix
