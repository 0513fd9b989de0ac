// Drives the event log and metrics file adapters for run_fleet_tests.py, which reads what they
// did from outside: Wine's trace of ReportEventW, the file they wrote, the message table.
//
//   fleet_probe report              reports a few events through TWinEventLog
//   fleet_probe messages <exe>      prints "<id>\t<text>" for each message of the exe's table,
//                                   its inserts given as <1>, <2> ... <9>
//   fleet_probe metrics <folder>    publishes two texts through TWinMetricsFile, the newest last
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/fleet/event_log.h"
#include "core/fleet/metrics.h"
#include "win/platform/event_log.h"
#include "win/platform/file_store.h"
#include "win/platform/metrics_file.h"
#include "win/platform/strings.h"

namespace {

using namespace perdurix;
using namespace std::chrono_literals;

int ReportEvents() {
    win::TWinEventLog log;
    TEventLogWriter writer(log);
    const auto now = std::chrono::steady_clock::now();
    writer.TellProgram(ProgramStartedRecord("3.4.0.0", "Z:\\tmp\\data", 2, 60s));
    TWatchEvent started;
    started.Kind = TWatchEventKind::ProgramStarted;
    started.Entry = 1;
    started.EntryName = "Grüße.exe";
    started.Detail = "C:\\Tools\\Grüße.exe /quiet";
    TEventFacts facts;
    facts.ProcessId = 4242;
    writer.Tell(started, facts, now);
    TWatchEvent failed;
    failed.Kind = TWatchEventKind::StartFailed;
    failed.Entry = 2;
    failed.EntryName = "Spooler";
    failed.Detail = "Access is denied";
    TEventFacts service;
    service.IsService = true;
    writer.Tell(failed, service, now);
    TWatchEvent ended;  // within the window of entry 1: left out
    ended.Kind = TWatchEventKind::ProgramEnded;
    ended.Entry = 1;
    ended.EntryName = "Grüße.exe";
    ended.ExitCode = 3;
    writer.Tell(ended, {}, now + 1s);
    writer.Flush(now + 11s);
    writer.TellProgram(ProgramEndedRecord());
    return 0;  // the log's destructor writes what is queued
}

int PrintMessages(const std::wstring& executable) {
    const HMODULE module = ::LoadLibraryExW(executable.c_str(), nullptr,
                                            LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) {
        std::fprintf(stderr, "cannot load %ls as a data file (code %lu)\n", executable.c_str(),
                     ::GetLastError());
        return 2;
    }
    const wchar_t* inserts[] = {L"<1>", L"<2>", L"<3>", L"<4>", L"<5>", L"<6>", L"<7>", L"<8>", L"<9>"};
    for (DWORD id = 100; id <= 199; ++id) {
        wchar_t* text = nullptr;
        const DWORD length = ::FormatMessageW(
            FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY,
            module, id, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), reinterpret_cast<LPWSTR>(&text), 0,
            reinterpret_cast<va_list*>(const_cast<wchar_t**>(inserts)));
        if (length == 0) {
            continue;
        }
        std::printf("%lu\t%s\n", id, win::Narrow(std::wstring(text, length)).c_str());
        ::LocalFree(text);
    }
    ::FreeLibrary(module);
    return 0;
}

int PublishMetrics(const std::string& folder) {
    win::TWinFileStore files;
    win::TWinMetricsFile file(files, folder);
    TMetricsAccumulator metrics;
    metrics.SetEntries(
        {{1, "notepad.exe", false}, {2, "say \"hi\" C:\\x\nGrüße", false}, {3, "Spooler", true}});
    file.Publish(MetricsText(metrics.Snapshot()));  // may be replaced by the next before it is written
    TWatchEvent event;
    event.Kind = TWatchEventKind::ProgramStarted;
    event.Entry = 2;
    metrics.Add(event);
    event.Kind = TWatchEventKind::ProgramEnded;
    event.ExitCode = 0xC0000005;
    metrics.Add(event);
    event.Kind = TWatchEventKind::ProgramStarted;
    event.Again = true;
    metrics.Add(event);
    TEntryCondition running;
    running.Entry = 2;
    running.Kind = TConditionKind::Running;
    TEntryCondition stopped;
    stopped.Entry = 3;
    stopped.Kind = TConditionKind::ServiceStopped;
    metrics.SetConditions({running, stopped}, true);
    metrics.CycleEnded(std::chrono::system_clock::now());
    file.Publish(MetricsText(metrics.Snapshot()));
    std::printf("%s\n", file.Path().c_str());
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"report") {
        return ReportEvents();
    }
    if (mode == L"messages" && argc > 2) {
        return PrintMessages(argv[2]);
    }
    if (mode == L"metrics" && argc > 2) {
        return PublishMetrics(win::Narrow(argv[2]));
    }
    std::fprintf(stderr, "usage: fleet_probe report | messages <exe> | metrics <folder>\n");
    return 2;
}
