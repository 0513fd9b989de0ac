// watch_meter: measures the running perdurix.exe from another process, and provides what the
// program is measured against. Used by watch_bench.py; every mode prints its results on stdout,
// one JSON object a line, and explains failures on stderr.
//
//   watch_meter crowd --folder DIR --idle N --windows M
//       starts the crowd of bench_support.h in DIR, prints its programs, then "ready", and keeps
//       them running until its standard input is closed
//   watch_meter keeper --program EXE --title TEXT
//       the event-driven keeper: starts EXE --title TEXT with ShellExecuteExW, waits on its
//       process handle and starts it again as soon as it ends, until standard input is closed
//   watch_meter roundtrip [--cycles 10] [--interval 50] [--settle 5]
//       --settle seconds after the main window appeared, 20 round trips at rest; then for each
//       cycle: sets the status bar to a mark, clicks "Check Now" and sends the main
//       window WM_NULL every --interval ms (SendMessageTimeout) until the status bar shows the
//       cycle's result; the time of every round trip
//   watch_meter restarts --perdurix-title A --keeper-title B [--kills 10] [--gap-min 31]
//                        [--gap-max 91] [--seed 1]
//       --kills times, --gap-min to --gap-max seconds apart (uniformly at random): ends the
//       keeper's program (titled B) half-way, Perdurix's (titled A) at the end of the gap, and
//       each time the time from TerminateProcess to a new window of that title
//   watch_meter idle [--seconds 300] [--every 5]
//       prints "begin", then reads the "Check Now" caption (the countdown) every --every seconds
//       to count the check cycles, and after --seconds prints the count
//   watch_meter reference --list FILE --cycles K
//       prints "begin", runs the bare one-snapshot cycle (TBareCycle) K times over the entries
//       of the list file, then prints its own CPU time
//   watch_meter click                  "Check Now", as the button sends it
//   watch_meter close                  WM_CLOSE to the main window; waits until it is gone
//   watch_meter kill --title TEXT      ends the helpers that show a window with that title
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"

namespace {

using namespace perdurix::bench;

constexpr wchar_t kFormClass[] = L"TAppForm";
constexpr wchar_t kFormTitle[] = L"TANWICK - Perdurix";
constexpr wchar_t kHelperClass[] = L"WatchedHelper";
constexpr int kCheckNowId = 2001;
constexpr int kStatusBarId = 2011;
constexpr UINT kMessageTimeoutMs = 30000;

std::string Utf8(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string result(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size, nullptr,
                        nullptr);
    return result;
}

std::string Json(const std::wstring& text) {
    std::string out = "\"";
    for (const char c : Utf8(text)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

void Say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "watch_meter: %s\n", why.c_str());
    std::exit(2);
}

// Blocks until whoever started us closes our standard input.
void WaitForInputClosed() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char buffer[256];
    DWORD read = 0;
    while (ReadFile(input, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
    }
}

HWND FindForm(int seconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        if (HWND form = FindWindowW(kFormClass, kFormTitle)) {
            return form;
        }
        if (Clock::now() > deadline) {
            Fail("no main window of Perdurix");
        }
        Sleep(100);
    }
}

struct TChildSearch {
    int Id;
    HWND Found = nullptr;
};

BOOL CALLBACK FindChildById(HWND window, LPARAM context) {
    auto& search = *reinterpret_cast<TChildSearch*>(context);
    if (GetDlgCtrlID(window) == search.Id) {
        search.Found = window;
        return FALSE;
    }
    return TRUE;
}

HWND Control(HWND form, int id) {
    TChildSearch search{id};
    EnumChildWindows(form, FindChildById, reinterpret_cast<LPARAM>(&search));
    if (search.Found == nullptr) {
        Fail("no control " + std::to_string(id));
    }
    return search.Found;
}

std::wstring TextOf(HWND window) {
    wchar_t text[1024] = {};
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text), SMTO_NORMAL,
                        kMessageTimeoutMs, &copied);
    return std::wstring(text, std::min<size_t>(copied, std::size(text) - 1));
}

// The form runs "Check Now" as the button tells it, also while it sits in the tray.
void ClickCheckNow(HWND form) {
    PostMessageW(form, WM_COMMAND, MAKEWPARAM(kCheckNowId, BN_CLICKED),
                 reinterpret_cast<LPARAM>(Control(form, kCheckNowId)));
}

// ---------------------------------------------------------------------------------------------

int Crowd(int count, wchar_t** arguments) {
    const std::wstring folder = TextArgument(count, arguments, L"--folder", L"");
    if (folder.empty()) {
        Fail("crowd needs --folder");
    }
    const TCrowd crowd(ProgramFolder() + L"\\watched_helper.exe", folder,
                       IntArgument(count, arguments, L"--idle", 200),
                       IntArgument(count, arguments, L"--windows", 200));
    for (const TCrowdProgram& program : crowd.Programs()) {
        Say("{\"name\": " + Json(program.Name) + ", \"path\": " + Json(program.Path) +
            ", \"title\": " + Json(program.Title) + "}");
    }
    Say("\"ready\"");
    WaitForInputClosed();
    return 0;
}

int Keeper(int count, wchar_t** arguments) {
    const std::wstring program = TextArgument(count, arguments, L"--program", L"");
    const std::wstring parameters = L"--title \"" + TextArgument(count, arguments, L"--title", L"") + L"\"";
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // What it started goes with it.
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    std::thread([job] {
        WaitForInputClosed();
        TerminateJobObject(job, 0);
        ExitProcess(0);
    }).detach();
    for (;;) {
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
        info.lpVerb = L"open";
        info.lpFile = program.c_str();
        info.lpParameters = parameters.c_str();
        info.nShow = SW_SHOWNORMAL;
        if (!ShellExecuteExW(&info) || info.hProcess == nullptr) {
            Fail("keeper: ShellExecuteExW failed");
        }
        AssignProcessToJobObject(job, info.hProcess);
        WaitForSingleObject(info.hProcess, INFINITE);
        CloseHandle(info.hProcess);
    }
}

int RoundTrip(int count, wchar_t** arguments) {
    const int cycles = IntArgument(count, arguments, L"--cycles", 10);
    const auto interval = std::chrono::milliseconds(IntArgument(count, arguments, L"--interval", 50));
    const HWND form = FindForm(120);
    const HWND status = Control(form, kStatusBarId);
    Sleep(static_cast<DWORD>(IntArgument(count, arguments, L"--settle", 5)) * 1000);  // past the start-up
    auto roundTrip = [&] {
        const auto start = Clock::now();
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutW(form, WM_NULL, 0, 0, SMTO_NORMAL, kMessageTimeoutMs, &result)) {
            Fail("WM_NULL got no answer within 30 s");
        }
        return Milliseconds(Clock::now() - start);
    };
    // At rest first: what one round trip costs when the program has nothing else to do.
    std::vector<double> rest;
    for (int i = 0; i < 20; ++i) {
        rest.push_back(roundTrip());
        std::this_thread::sleep_for(interval);
    }
    const TSummary atRest = Summarise(rest);
    Say("{\"at_rest\": {\"median\": " + std::to_string(atRest.Median) +
        ", \"max\": " + std::to_string(atRest.Max) + "}}");
    for (int cycle = 0; cycle < cycles; ++cycle) {
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(status, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"x"), SMTO_NORMAL,
                            kMessageTimeoutMs, &ignored);
        std::vector<double> times;
        const auto clicked = Clock::now();
        ClickCheckNow(form);
        // The cycle clears the status and shows its result at its end: any text longer than
        // the mark.
        auto next = clicked;
        for (;;) {
            times.push_back(roundTrip());
            DWORD_PTR length = 0;
            SendMessageTimeoutW(status, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, kMessageTimeoutMs, &length);
            if (length > 1) {
                break;
            }
            if (Clock::now() - clicked > std::chrono::minutes(10)) {
                Fail("the cycle did not end within 10 minutes");
            }
            next += interval;
            std::this_thread::sleep_until(next);
        }
        const double cycleMs = Milliseconds(Clock::now() - clicked);
        const TSummary summary = Summarise(times);
        std::ostringstream all;
        for (size_t i = 0; i < times.size(); ++i) {
            all << (i ? ", " : "") << times[i];
        }
        Say("{\"cycle_ms\": " + std::to_string(cycleMs) + ", \"samples\": " + std::to_string(times.size()) +
            ", \"median\": " + std::to_string(summary.Median) + ", \"max\": " + std::to_string(summary.Max) +
            ", \"status\": " + Json(TextOf(status)) + ", \"times\": [" + all.str() + "]}");
        Sleep(1000);
    }
    return 0;
}

struct THelperSearch {
    const std::wstring* Title;
    DWORD Except;
    HWND Found = nullptr;
};

BOOL CALLBACK FindHelperWindow(HWND window, LPARAM context) {
    auto& search = *reinterpret_cast<THelperSearch*>(context);
    wchar_t className[64] = {};
    GetClassNameW(window, className, static_cast<int>(std::size(className)));
    if (std::wstring(className) != kHelperClass || !IsWindowVisible(window)) {
        return TRUE;
    }
    wchar_t title[256] = {};
    InternalGetWindowText(window, title, static_cast<int>(std::size(title)));
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    if (*search.Title == title && id != search.Except) {
        search.Found = window;
        return FALSE;
    }
    return TRUE;
}

// A visible helper window with this title whose process is not `except`.
HWND HelperWindow(const std::wstring& title, DWORD except = 0) {
    THelperSearch search{&title, except};
    EnumWindows(FindHelperWindow, reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

HWND WaitForHelper(const std::wstring& title, int seconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
        if (HWND window = HelperWindow(title)) {
            return window;
        }
        Sleep(50);
    }
    Fail("no window " + Utf8(title));
}

// Ends the program that shows `title`; the times to its end and to a new window of that title.
std::string KillAndTime(const std::wstring& title, const char* who, int kill, double at) {
    const HWND window = WaitForHelper(title, 60);
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
    if (process == nullptr) {
        Fail("cannot open the process of " + Utf8(title));
    }
    const auto start = Clock::now();
    TerminateProcess(process, 1);
    WaitForSingleObject(process, 10000);
    const double exitMs = Milliseconds(Clock::now() - start);
    CloseHandle(process);
    std::string restart = "null";
    while (Clock::now() - start < std::chrono::seconds(120)) {
        if (HelperWindow(title, id) != nullptr) {
            restart = std::to_string(Milliseconds(Clock::now() - start));
            break;
        }
        Sleep(2);
    }
    return std::string("{\"who\": \"") + who + "\", \"kill\": " + std::to_string(kill) +
           ", \"at_s\": " + std::to_string(at) + ", \"exit_ms\": " + std::to_string(exitMs) +
           ", \"restart_ms\": " + restart + "}";
}

int Restarts(int count, wchar_t** arguments) {
    const std::wstring perdurixTitle = TextArgument(count, arguments, L"--perdurix-title", L"");
    const std::wstring keeperTitle = TextArgument(count, arguments, L"--keeper-title", L"");
    const int kills = IntArgument(count, arguments, L"--kills", 10);
    const double gapMin = IntArgument(count, arguments, L"--gap-min", 31);
    const double gapMax =
        std::max(gapMin, static_cast<double>(IntArgument(count, arguments, L"--gap-max", 91)));
    std::mt19937 random(static_cast<unsigned>(IntArgument(count, arguments, L"--seed", 1)));
    std::uniform_real_distribution<double> gap(gapMin, gapMax);
    WaitForHelper(perdurixTitle, 120);
    WaitForHelper(keeperTitle, 120);
    const auto start = Clock::now();
    auto seconds = [&] { return Milliseconds(Clock::now() - start) / 1000; };
    for (int kill = 1; kill <= kills; ++kill) {
        const double wait = gap(random);
        Sleep(static_cast<DWORD>(wait * 500));
        Say(KillAndTime(keeperTitle, "keeper", kill, seconds()));
        Sleep(static_cast<DWORD>(wait * 500));
        Say(KillAndTime(perdurixTitle, "perdurix", kill, seconds()));
    }
    return 0;
}

uint64_t CpuTime100ns(HANDLE process) {
    FILETIME created{};
    FILETIME ended{};
    FILETIME kernel{};
    FILETIME user{};
    GetProcessTimes(process, &created, &ended, &kernel, &user);
    auto value = [](FILETIME time) { return (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime; };
    return value(kernel) + value(user);
}

// The caption counts down "Check Now (N seconds)" between cycles and reads "Check Now" from the
// moment a cycle is asked for until the countdown starts again. Read more often than a period
// lasts, every cycle shows either as that plain caption or as a countdown higher than before.
// (The CPU time itself is read from Linux: GetProcessTimes of another process gives 0 under Wine.)
int Idle(int count, wchar_t** arguments) {
    const int seconds = IntArgument(count, arguments, L"--seconds", 300);
    const int every = std::max(1, IntArgument(count, arguments, L"--every", 5));
    const HWND button = Control(FindForm(60), kCheckNowId);
    const auto start = Clock::now();
    Say("\"begin\"");
    int cycles = 0;
    int readings = 0;
    int previous = -1;  // the last countdown read; -1 after a plain caption
    std::ostringstream countdowns;
    for (auto next = start; next < start + std::chrono::seconds(seconds);) {
        const std::wstring caption = TextOf(button);
        const auto open = caption.find(L'(');
        const int countdown = open == std::wstring::npos ? -1 : _wtoi(caption.c_str() + open + 1);
        if (previous != -1 && (countdown == -1 || countdown > previous)) {
            ++cycles;
        }
        previous = countdown;
        countdowns << (readings++ > 0 ? ", " : "") << countdown;
        next += std::chrono::seconds(every);
        std::this_thread::sleep_until(next);
    }
    Say("{\"end\": true, \"seconds\": " + std::to_string(Milliseconds(Clock::now() - start) / 1000) +
        ", \"cycles\": " + std::to_string(cycles) + ", \"countdowns\": [" + countdowns.str() + "]}");
    return 0;
}

// The start file of a start text: the quoted part, or the whole text.
std::wstring StartFile(const std::wstring& start) {
    if (!start.empty() && start[0] == L'"') {
        return start.substr(1, start.find(L'"', 1) - 1);
    }
    return start;
}

std::vector<TBareEntry> ReadList(const std::wstring& file) {
    std::ifstream in(std::filesystem::path(file), std::ios::binary);
    if (!in) {
        Fail("cannot read " + Utf8(file));
    }
    std::vector<TBareEntry> entries;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const size_t first = line.find(';');
        const size_t second = line.find(';', first + 1);
        if (first == std::string::npos || first == 0) {
            continue;
        }
        auto wide = [](const std::string& text) { return std::wstring(text.begin(), text.end()); };
        entries.push_back({FoldAscii(wide(line.substr(0, first))),
                           StartFile(wide(line.substr(first + 1, second - first - 1)))});
    }
    return entries;
}

int Reference(int count, wchar_t** arguments) {
    TBareCycle cycle(ReadList(TextArgument(count, arguments, L"--list", L"")));
    const int cycles = IntArgument(count, arguments, L"--cycles", 30);
    Sleep(1000);  // let the start of this program settle
    const uint64_t cpuBefore = CpuTime100ns(GetCurrentProcess());
    const auto start = Clock::now();
    Say("\"begin\"");
    int found = 0;
    for (int i = 0; i < cycles; ++i) {
        found = cycle.Run();
    }
    const double wall = Milliseconds(Clock::now() - start);
    const double cpu = static_cast<double>(CpuTime100ns(GetCurrentProcess()) - cpuBefore) / 1e4;
    Say("{\"end\": true, \"cycles\": " + std::to_string(cycles) + ", \"wall_ms\": " + std::to_string(wall) +
        ", \"cpu_ms\": " + std::to_string(cpu) + ", \"running\": " + std::to_string(found) + "}");
    return 0;
}

int Close() {
    const HWND form = FindWindowW(kFormClass, kFormTitle);
    if (form == nullptr) {
        return 0;
    }
    PostMessageW(form, WM_CLOSE, 0, 0);
    for (int i = 0; i < 300 && IsWindow(form); ++i) {
        Sleep(100);
    }
    return IsWindow(form) ? 1 : 0;
}

int Kill(int count, wchar_t** arguments) {
    const std::wstring title = TextArgument(count, arguments, L"--title", L"");
    while (HWND window = HelperWindow(title)) {
        DWORD id = 0;
        GetWindowThreadProcessId(window, &id);
        const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
        if (process == nullptr) {
            return 1;
        }
        TerminateProcess(process, 1);
        WaitForSingleObject(process, 10000);
        CloseHandle(process);
        Sleep(200);  // until the window has gone too
    }
    return 0;
}

}  // namespace

int wmain(int count, wchar_t** arguments) {
    const std::wstring mode = count > 1 ? arguments[1] : L"";
    if (mode == L"crowd") {
        return Crowd(count, arguments);
    }
    if (mode == L"keeper") {
        return Keeper(count, arguments);
    }
    if (mode == L"roundtrip") {
        return RoundTrip(count, arguments);
    }
    if (mode == L"restarts") {
        return Restarts(count, arguments);
    }
    if (mode == L"idle") {
        return Idle(count, arguments);
    }
    if (mode == L"reference") {
        return Reference(count, arguments);
    }
    if (mode == L"click") {
        ClickCheckNow(FindForm(60));
        return 0;
    }
    if (mode == L"close") {
        return Close();
    }
    if (mode == L"kill") {
        return Kill(count, arguments);
    }
    std::fprintf(stderr,
                 "usage: watch_meter crowd|keeper|roundtrip|restarts|idle|reference|click|close|kill ...\n");
    return 2;
}
