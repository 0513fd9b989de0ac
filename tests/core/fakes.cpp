#include "fakes.h"

#include "core/sysinfo/system_error.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "core/text/text.h"

namespace perdurix::testing {

std::string FakeFiles::ReadAll(const std::string& path) {
    if (Unreadable.count(path) > 0) {
        throw std::runtime_error(
            "The process cannot access the file because it is being used by another process");
    }
    auto found = Files.find(path);
    if (found == Files.end()) {
        throw std::runtime_error("The system cannot find the file specified");
    }
    return found->second;
}

void FakeFiles::ReplaceWhole(const std::string& path, std::string_view bytes) {
    if (Unwritable.count(path) > 0) {
        throw std::runtime_error("Access is denied");
    }
    if (Journal != nullptr && JournalWrites.count(path) > 0) {
        Journal->push_back("write " + path);
    }
    Files[path] = std::string(bytes);
    WriteTicks[path] = ++Clock;
    ++Writes;
}

std::chrono::system_clock::time_point FakeFiles::LastWriteTime(const std::string& path) {
    if (Unreadable.count(path) > 0 || Files.count(path) == 0) {
        throw std::runtime_error("The system cannot find the file specified");
    }
    const auto found = WriteTicks.find(path);
    return std::chrono::system_clock::time_point(
        std::chrono::seconds(found == WriteTicks.end() ? 0 : found->second));
}

void FakeFiles::Remove(const std::string& path) {
    if (Journal != nullptr) {
        Journal->push_back("remove " + path);
    }
    Files.erase(path);
    WriteTicks.erase(path);
}

void FakeFiles::RemoveLeftoverTemporaries(const std::string& path) {
    for (auto file = Files.begin(); file != Files.end();) {
        file = IsTemporaryNameFor(file->first, path) ? Files.erase(file) : std::next(file);
    }
}

ControllerRig::ControllerRig(TRestartTimings timings) : Timings(timings) {
    Environment.WritableFolders.insert(kProgramFolder);
    Files.Journal = &View.Events;
}

std::string Latin1CodePage::ToUtf8(std::string_view ansi) {
    std::u16string units;
    for (char c : ansi) {
        units += static_cast<char16_t>(static_cast<unsigned char>(c));
    }
    return Utf16ToUtf8(units);
}

std::optional<std::string> Latin1CodePage::FromUtf8(std::string_view utf8) {
    std::string out;
    for (char16_t unit : Utf8ToUtf16(utf8)) {
        if (unit > 0xFF) {
            return std::nullopt;
        }
        out += static_cast<char>(unit);
    }
    return out;
}

std::string FakeProfile::ReadString(const std::string& file,
                                    const std::string& section,
                                    const std::string& key,
                                    const std::string& fallback) {
    if (section != "Settings") {
        return fallback;
    }
    auto inFile = Values.find(file);
    if (inFile == Values.end()) {
        return fallback;
    }
    auto value = inFile->second.find(key);
    return value == inFile->second.end() ? fallback : value->second;
}

void FakeProfile::WriteString(const std::string& file,
                              const std::string& section,
                              const std::string& key,
                              const std::string& value) {
    if (section != "Settings") {
        throw std::logic_error("unexpected section " + section);
    }
    if (Unwritable.count(file) > 0) {
        throw std::runtime_error("Unable to write to " + file);
    }
    Values[file][key] = value;
    WriteLog.push_back(key + "=" + value);
}

void FakeProcessSystem::EnumerateProcesses(const std::function<void(uint32_t, const std::string&)>& visit) {
    ++Enumerations;
    if (SnapshotFails) {
        throw ESystemError(kNotEnoughMemory,
                           "Not enough memory resources are available to process this command.\r\n");
    }
    if (NoSnapshot) {
        return;
    }
    for (const Process& process : Processes) {
        visit(process.ID, process.Name);
    }
}

std::string FakeProcessSystem::ExecutablePath(uint32_t id) {
    ++PathQueries;
    for (const Process& process : Processes) {
        if (process.ID == id) {
            return process.Path;
        }
    }
    return {};
}

TAccount FakeProcessSystem::Owner(uint32_t id) {
    ++OwnerQueries;
    if (OwnerFails.count(id) > 0) {
        throw ESystemError(kAccessDenied, "Access is denied.\r\n");
    }
    for (const Process& process : Processes) {
        if (process.ID == id) {
            return process.Owner;
        }
    }
    return {};
}

namespace {

class FakeHold : public IProcessHold {
  public:
    FakeHold(const FakeProcessSystem& system, uint32_t id, uint64_t instance)
        : FSystem(system), FId(id), FInstance(instance) {}
    bool Runs() override {
        return std::any_of(FSystem.Processes.begin(), FSystem.Processes.end(),
                           [&](const auto& p) { return p.ID == FId && p.Instance == FInstance; });
    }

  private:
    const FakeProcessSystem& FSystem;
    uint32_t FId;
    uint64_t FInstance;
};

}  // namespace

uint64_t FakeProcessSystem::NextInstance() {
    static std::atomic<uint64_t> next{0};
    return ++next;
}

std::unique_ptr<IProcessHold> FakeProcessSystem::Hold(uint32_t id) {
    for (const Process& process : Processes) {
        if (process.ID == id) {
            auto hold = std::make_unique<FakeHold>(*this, id, process.Instance);
            if (OnHeld) {
                OnHeld(id);
            }
            return hold;
        }
    }
    return nullptr;
}

TRunningServices FakeServices::RunningServices() {
    ++Calls;
    if (!Reachable) {
        return {{}, "Access is denied"};
    }
    return {Running, std::nullopt};
}

void FakeShell::Open(bool ownedByMainWindow,
                     const std::string& file,
                     const std::string& parameters,
                     const std::optional<std::string>& directory,
                     TShowMode show) {
    if (Throws) {
        throw std::runtime_error("the shell failed");
    }
    const std::string request = std::string(ownedByMainWindow ? "main" : "none") + "|" + file + "|" +
                                parameters + "|" + (directory ? *directory : std::string("-")) + "|" +
                                (show == TShowMode::Normal ? "normal" : "hidden");
    Requests.push_back(request);
    if (Journal != nullptr) {
        Journal->push_back(request);
    }
}

void FakeShell::OpenSystemTool(bool ownedByMainWindow,
                               TSystemTool tool,
                               const std::string& parameters,
                               TShowMode show) {
    const char* name = "<notepad>";
    switch (tool) {
        case TSystemTool::Net:
            name = "<net>";
            break;
        case TSystemTool::Taskkill:
            name = "<taskkill>";
            break;
        case TSystemTool::Explorer:
            name = "<explorer>";
            break;
        case TSystemTool::Notepad:
            break;
    }
    Open(ownedByMainWindow, name, parameters, std::nullopt, show);
}

}  // namespace perdurix::testing

namespace perdurix::testing {

int FakeEnvironment::CompareText(const std::string& first, const std::string& second) {
    const int folded = FoldAscii(first).compare(FoldAscii(second));
    return folded < 0 ? -1 : folded > 0 ? 1 : 0;
}

std::string FakeEnvironment::SortKey(const std::string& text) {
    return FoldAscii(text);
}

std::string FakeEnvironment::FormatLocalTime(std::chrono::system_clock::time_point time, TTimeFormat format) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
    const auto day = std::chrono::floor<std::chrono::days>(seconds);
    const std::chrono::hh_mm_ss clock{seconds - day};
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()));
    if (format == TTimeFormat::TimeOfDay) {
        return text;
    }
    if (format == TTimeFormat::HourMinute) {
        return std::string(text, 5);
    }
    const std::chrono::year_month_day date{day};
    if (format == TTimeFormat::IsoDate) {
        std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
        return text;
    }
    char dated[48];
    std::snprintf(dated, sizeof dated, "%04d-%02u-%02u %s", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), text);
    return dated;
}

bool FakeEnvironment::SamePath(const std::string& first, const std::string& second) {
    auto upper = [](const std::string& text) {
        std::u16string units = Utf8ToUtf16(text);
        for (char16_t& unit : units) {
            if ((unit >= u'a' && unit <= u'z') ||
                (unit >= u'\u00e0' && unit <= u'\u00fe' && unit != u'\u00f7')) {
                unit = static_cast<char16_t>(unit - 0x20);
            }
        }
        return units;
    };
    return upper(first) == upper(second);
}

std::optional<std::string> FakeRunKey::Read(const std::string& name) {
    if (ReadFailure) {
        throw ESystemError(kAccessDenied, *ReadFailure);
    }
    const auto found = Values.find(name);
    return found != Values.end() ? std::optional(found->second) : std::nullopt;
}

void FakeRunKey::Write(const std::string& name, const std::string& text) {
    if (WriteFailure) {
        throw ESystemError(kAccessDenied, *WriteFailure);
    }
    Values[name] = text;
    ++Changes;
}

void FakeRunKey::Remove(const std::string& name) {
    if (RemoveFailure) {
        throw ESystemError(kAccessDenied, *RemoveFailure);
    }
    Values.erase(name);
    ++Changes;
}

std::optional<std::string> FakeFileDialogs::Ask(bool save, const TFileDialogOptions& options) {
    Asks.push_back({save, options});
    if (OnShow) {
        OnShow();
    }
    if (Answers.empty()) {
        return std::nullopt;
    }
    std::optional<std::string> answer = Answers.front();
    Answers.erase(Answers.begin());
    return answer;
}

}  // namespace perdurix::testing

namespace perdurix::testing {

void FakeWindows::EnumerateTopLevelWindows(std::vector<TTopLevelWindow>& windows) {
    ++TopLevelEnumerations;
    windows.clear();
    for (const TopWindow& window : TopLevel) {
        windows.push_back({window.Handle, window.ProcessId});
    }
}

std::string FakeWindows::WindowTitle(int32_t handle) {
    ++TitlesRead;
    for (const TopWindow& window : TopLevel) {
        if (window.Handle == handle) {
            return window.Title;
        }
    }
    return {};
}

TStartResult FakeStarter::Start(const std::string& file,
                                const std::string& parameters,
                                const std::optional<std::string>& directory,
                                TShowMode show) {
    if (OnStart) {
        OnStart();
    }
    if (Throws) {
        throw std::runtime_error("the shell failed");
    }
    const std::string request = file + "|" + parameters + "|" + (directory ? *directory : std::string("-")) +
                                "|" + (show == TShowMode::Normal ? "normal" : "hidden");
    const std::lock_guard lock(FMutex);
    FRequests.push_back(request);
    if (Journal != nullptr) {
        Journal->push_back(request);
    }
    TStartResult result;
    if (!FailsWith.empty()) {
        result.Error = FailsWith;
        return result;
    }
    if (!NamesNoProcess) {
        result.ProcessId = NextId++;
    }
    if (Processes != nullptr && show == TShowMode::Normal && result.ProcessId) {
        const size_t separator = file.find_last_of("\\:");
        Processes->Run(*result.ProcessId, separator == std::string::npos ? file : file.substr(separator + 1),
                       file);
    }
    return result;
}

TStartResult FakeStarter::StartSystemTool(TSystemTool tool, const std::string& parameters, TShowMode show) {
    const std::string byId = "/F /PID ";
    if (tool == TSystemTool::Taskkill && Processes != nullptr && !TaskkillEndsNothing &&
        parameters.starts_with(byId)) {
        const auto id = static_cast<uint32_t>(std::stoul(parameters.substr(byId.size())));
        std::erase_if(Processes->Processes, [id](const FakeProcessSystem::Process& p) { return p.ID == id; });
    }
    const std::string names[] = {"<net>", "<taskkill>", "<explorer>", "<notepad>"};
    const bool namesProcess = std::exchange(NamesNoProcess, true);
    auto* processes = std::exchange(Processes, nullptr);  // a tool is no watched program
    TStartResult result = Start(names[static_cast<int>(tool)], parameters, std::nullopt, show);
    NamesNoProcess = namesProcess;
    Processes = processes;
    return result;
}

bool FakeStarter::FindsByName(const std::string& name) {
    const std::lock_guard lock(FMutex);
    FNamesLookedUp.push_back(name);
    return ShellFinds.count(name) > 0;
}

std::vector<std::string> FakeStarter::NamesLookedUp() const {
    const std::lock_guard lock(FMutex);
    return FNamesLookedUp;
}

std::vector<std::string> FakeStarter::Requests() const {
    const std::lock_guard lock(FMutex);
    return FRequests;
}

void FakeStarter::ClearRequests() {
    const std::lock_guard lock(FMutex);
    FRequests.clear();
}

void FakeWaits::SetOnEnded(std::function<void(uint32_t, std::optional<uint32_t>)> onEnded) {
    const std::lock_guard lock(FMutex);
    FOnEnded = std::move(onEnded);
}

bool FakeWaits::Watch(uint32_t processId) {
    const std::lock_guard lock(FMutex);
    if (FGone.count(processId) > 0) {
        return false;
    }
    FWatched.insert(processId);
    return true;
}

void FakeWaits::Unwatch(uint32_t processId) {
    const std::lock_guard lock(FMutex);
    FWatched.erase(processId);
}

void FakeWaits::End(uint32_t processId, std::optional<uint32_t> exitCode) {
    std::function<void(uint32_t, std::optional<uint32_t>)> onEnded;
    {
        const std::lock_guard lock(FMutex);
        FGone.insert(processId);
        if (FWatched.count(processId) == 0) {
            return;
        }
        onEnded = FOnEnded;
    }
    if (onEnded) {
        onEnded(processId, exitCode);
    }
}

void FakeWaits::MakeGone(uint32_t processId) {
    const std::lock_guard lock(FMutex);
    FGone.insert(processId);
}

std::set<uint32_t> FakeWaits::Watched() const {
    const std::lock_guard lock(FMutex);
    return FWatched;
}

void FakeServiceWaits::SetOnStopped(std::function<void(const std::string&)> onStopped) {
    const std::lock_guard lock(FMutex);
    FOnStopped = std::move(onStopped);
}

bool FakeServiceWaits::Watch(const std::string& serviceName) {
    const std::lock_guard lock(FMutex);
    if (Unknown.count(serviceName) > 0) {
        return false;
    }
    FWatched.insert(serviceName);
    return true;
}

void FakeServiceWaits::Unwatch(const std::string& serviceName) {
    const std::lock_guard lock(FMutex);
    FWatched.erase(serviceName);
}

void FakeServiceWaits::Stop(const std::string& serviceName) {
    std::function<void(const std::string&)> onStopped;
    {
        const std::lock_guard lock(FMutex);
        if (FWatched.count(serviceName) == 0) {
            return;
        }
        onStopped = FOnStopped;
    }
    if (onStopped) {
        onStopped(serviceName);
    }
}

std::set<std::string> FakeServiceWaits::Watched() const {
    const std::lock_guard lock(FMutex);
    return FWatched;
}

void FakeDispatcher::Post(std::function<void()> task) {
    {
        const std::lock_guard lock(FMutex);
        FTasks.push_back(std::move(task));
    }
    FPosted.notify_all();
}

bool FakeDispatcher::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    if (FClock != nullptr) {
        return FClock->RunUntil(
            [&] {
                RunPending();
                return done();
            },
            [this] { return HasTasks(); }, limit);
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        RunPending();
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // What the test waits for may change on the watch thread without a task for the UI
        // thread, so the condition is looked at again every few milliseconds.
        std::unique_lock lock(FMutex);
        FPosted.wait_for(lock, std::chrono::milliseconds(5), [this] { return !FTasks.empty(); });
    }
}

bool FakeDispatcher::HasTasks() {
    const std::lock_guard lock(FMutex);
    return !FTasks.empty();
}

void FakeDispatcher::RunPending() {
    for (;;) {
        std::function<void()> task;
        {
            const std::lock_guard lock(FMutex);
            if (FTasks.empty()) {
                return;
            }
            task = std::move(FTasks.front());
            FTasks.pop_front();
        }
        task();
    }
}

std::string SummaryOf(const std::string& status) {
    const std::string checked = "Checked ";
    const size_t colon = status.find(": ");
    return status.rfind(checked, 0) == 0 && colon != std::string::npos ? status.substr(colon + 2) : status;
}

void ControllerRig::EndStartCycle() {
    if (std::exchange(StartCycleAsked, false)) {
        WaitForCycles(1);
    }
}

void ControllerRig::CheckNow() {
    EndStartCycle();
    const int ended = Controller.CyclesEnded();
    Controller.OnCheckNow();
    WaitForCycles(ended + 1);
}

void ControllerRig::WaitForCycles(int ended) {
    if (!Ui.RunUntil([&] { return Controller.CyclesEnded() >= ended; })) {
        throw std::runtime_error("the watch thread did not end its cycle");
    }
}

}  // namespace perdurix::testing
