#include "bench_support.h"

#include <winternl.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <set>
#include <unordered_set>

namespace perdurix::bench {

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

TSummary Summarise(std::vector<double> values) {
    if (values.empty()) {
        return {};
    }
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    const double median = values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    return {median, values.front(), values.back()};
}

int IntArgument(int count, wchar_t** arguments, const wchar_t* name, int fallback) {
    const std::wstring text = TextArgument(count, arguments, name, L"");
    return text.empty() ? fallback : _wtoi(text.c_str());
}

std::wstring TextArgument(int count, wchar_t** arguments, const wchar_t* name, const std::wstring& fallback) {
    for (int i = 1; i + 1 < count; ++i) {
        if (std::wcscmp(arguments[i], name) == 0) {
            return arguments[i + 1];
        }
    }
    return fallback;
}

bool HasArgument(int count, wchar_t** arguments, const wchar_t* name) {
    for (int i = 1; i < count; ++i) {
        if (std::wcscmp(arguments[i], name) == 0) {
            return true;
        }
    }
    return false;
}

std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH * 4] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L"\\/"));
}

std::wstring FoldAscii(std::wstring text) {
    for (wchar_t& c : text) {
        if (c >= L'A' && c <= L'Z') {
            c = static_cast<wchar_t>(c - L'A' + L'a');
        }
    }
    return text;
}

// --- the crowd ------------------------------------------------------------------------------

TCrowd::TCrowd(const std::wstring& helper, const std::wstring& folder, int idle, int windowed)
    : FHelper(helper), FFolder(folder) {
    CreateDirectoryW(FFolder.c_str(), nullptr);
    FJob = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(FJob, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    for (int i = 1; i <= windowed; ++i) {
        wchar_t name[32];
        wchar_t title[32];
        std::swprintf(name, std::size(name), L"window_%03d.exe", i);
        std::swprintf(title, std::size(title), L"Crowd Window %03d", i);
        FPrograms.push_back({name, Copy(name), title});
    }
    for (int i = 1; i <= idle; ++i) {
        wchar_t name[32];
        std::swprintf(name, std::size(name), L"idle_%04d.exe", i);
        FPrograms.push_back({name, Copy(name), L""});
    }
    for (const TCrowdProgram& program : FPrograms) {
        FProcesses.push_back(Start(program));
    }
    WaitForWindows(windowed);
    Sleep(2000);  // let the idle ones settle into their sleep
    // Under load Wine now and then fails to start a program, or the program ends at once: a
    // crowd with gaps would make the watch entries that name them start programs.
    for (int round = 0; round < 3; ++round) {
        int restarted = 0;
        for (size_t i = 0; i < FPrograms.size(); ++i) {
            if (FProcesses[i] == nullptr || WaitForSingleObject(FProcesses[i], 0) == WAIT_OBJECT_0) {
                if (FProcesses[i] != nullptr) {
                    CloseHandle(FProcesses[i]);
                }
                FProcesses[i] = Start(FPrograms[i]);
                ++restarted;
            }
        }
        if (restarted == 0) {
            return;
        }
        WaitForWindows(windowed);
        Sleep(1000);
    }
    for (size_t i = 0; i < FPrograms.size(); ++i) {
        if (FProcesses[i] == nullptr || WaitForSingleObject(FProcesses[i], 0) == WAIT_OBJECT_0) {
            std::fwprintf(stderr, L"%ls does not run\n", FPrograms[i].Path.c_str());
        }
    }
}

TCrowd::~TCrowd() {
    TerminateJobObject(FJob, 0);
    CloseHandle(FJob);
    for (HANDLE process : FProcesses) {
        if (process != nullptr) {
            WaitForSingleObject(process, 5000);
            CloseHandle(process);
        }
    }
    for (const std::wstring& copy : FCopies) {
        DeleteFileW(copy.c_str());
    }
    RemoveDirectoryW(FFolder.c_str());
}

std::wstring TCrowd::Copy(const std::wstring& name) {
    std::wstring path = FFolder + L"\\" + name;
    if (!CopyFileW(FHelper.c_str(), path.c_str(), FALSE)) {
        std::fwprintf(stderr, L"cannot copy %ls to %ls\n", FHelper.c_str(), path.c_str());
    }
    FCopies.push_back(path);
    return path;
}

HANDLE TCrowd::Start(const TCrowdProgram& program) {
    std::wstring commandLine = L"\"" + program.Path + L"\"";
    commandLine += program.Title.empty() ? L" --idle" : L" --title \"" + program.Title + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.Path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                        nullptr, FFolder.c_str(), &startup, &info)) {
        return nullptr;
    }
    AssignProcessToJobObject(FJob, info.hProcess);
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    return info.hProcess;
}

namespace {

struct TWindowCount {
    const std::set<DWORD>* Processes;
    int Count = 0;
};

BOOL CALLBACK CountCrowdWindow(HWND window, LPARAM context) {
    auto& count = *reinterpret_cast<TWindowCount*>(context);
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    if (count.Processes->count(id) > 0 && IsWindowVisible(window)) {
        ++count.Count;
    }
    return TRUE;
}

}  // namespace

void TCrowd::WaitForWindows(int windowed) {
    std::set<DWORD> processes;
    for (HANDLE process : FProcesses) {
        if (process != nullptr) {
            processes.insert(GetProcessId(process));
        }
    }
    const auto deadline = Clock::now() + std::chrono::minutes(3);
    TWindowCount count{&processes};
    while (Clock::now() < deadline) {
        count.Count = 0;
        EnumWindows(CountCrowdWindow, reinterpret_cast<LPARAM>(&count));
        if (count.Count >= windowed) {
            return;
        }
        Sleep(200);
    }
    std::fprintf(stderr, "only %d of %d crowd windows showed\n", count.Count, windowed);
}

// --- the reference cycle -------------------------------------------------------------------

namespace {

constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);

using NtQuerySystemInformationFunction = NTSTATUS(NTAPI*)(SYSTEM_INFORMATION_CLASS, PVOID, ULONG, PULONG);

BOOL CALLBACK ReadWindowProcess(HWND window, LPARAM context) {
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    reinterpret_cast<std::vector<DWORD>*>(context)->push_back(id);
    return TRUE;
}

}  // namespace

int TBareCycle::Run() {
    static const auto query = reinterpret_cast<NtQuerySystemInformationFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (FBuffer.empty()) {
        FBuffer.resize(size_t{256} * 1024);
    }
    ULONG needed = 0;
    while (query(SystemProcessInformation, FBuffer.data(), static_cast<ULONG>(FBuffer.size()), &needed) ==
           kInfoLengthMismatch) {
        FBuffer.resize(std::max<size_t>(needed + needed / 4, FBuffer.size() * 2));
    }
    std::unordered_set<std::wstring> running;
    for (size_t offset = 0;;) {
        const auto* process = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(FBuffer.data() + offset);
        if (process->ImageName.Buffer != nullptr) {
            running.insert(FoldAscii(
                std::wstring(process->ImageName.Buffer, process->ImageName.Length / sizeof(wchar_t))));
        }
        if (process->NextEntryOffset == 0) {
            break;
        }
        offset += process->NextEntryOffset;
    }
    std::vector<DWORD> windowProcesses;
    EnumWindows(ReadWindowProcess, reinterpret_cast<LPARAM>(&windowProcesses));
    int found = 0;
    for (const TBareEntry& entry : FEntries) {
        if (running.count(entry.FoldedName) > 0 &&
            GetFileAttributesW(entry.StartFile.c_str()) != INVALID_FILE_ATTRIBUTES) {
            ++found;
        }
    }
    return found;
}

}  // namespace perdurix::bench
