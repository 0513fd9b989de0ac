// What the benchmarks share: the crowd of helper processes of a busy machine, the reference
// check cycle they are measured against, and small helpers for arguments and figures.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

namespace perdurix::bench {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration duration);

struct TSummary {
    double Median = 0;
    double Min = 0;
    double Max = 0;
};
TSummary Summarise(std::vector<double> values);

// "--name value" on the command line, or the fallback.
int IntArgument(int count, wchar_t** arguments, const wchar_t* name, int fallback);
std::wstring TextArgument(int count, wchar_t** arguments, const wchar_t* name, const std::wstring& fallback);
bool HasArgument(int count, wchar_t** arguments, const wchar_t* name);

// The folder this program was started from.
std::wstring ProgramFolder();

// ASCII letters folded to lower case, as the check cycle compares names.
std::wstring FoldAscii(std::wstring text);

// One program of the crowd: a copy of watched_helper.exe under a name of its own, so that a
// watch entry names exactly one running process. (Not a hard link: Wine names every process
// started from one file after the first link it was started through.)
struct TCrowdProgram {
    std::wstring Name;   // "idle_0001.exe", "window_001.exe"
    std::wstring Path;   // its full path
    std::wstring Title;  // the window's title; empty for an idle one
};

// The other programs of a busy machine: `idle` processes without a window (watched_helper.exe
// --idle) and `windowed` ones that each show one top-level window (watched_helper.exe --title).
// All run in one job that ends them when the crowd goes. Xvfb serves about 256 clients, so
// keep `windowed` at 200 or below.
class TCrowd {
  public:
    TCrowd(const std::wstring& helper, const std::wstring& folder, int idle, int windowed);
    ~TCrowd();
    TCrowd(const TCrowd&) = delete;
    TCrowd& operator=(const TCrowd&) = delete;

    // The windowed programs first, then the idle ones.
    const std::vector<TCrowdProgram>& Programs() const { return FPrograms; }
    // A copy of the helper under another name in the crowd's folder, removed with the crowd.
    std::wstring Copy(const std::wstring& name);

  private:
    // Starts the program in the crowd's job; null when it cannot be started.
    HANDLE Start(const TCrowdProgram& program);
    void WaitForWindows(int windowed);

    std::wstring FHelper;
    std::wstring FFolder;
    HANDLE FJob = nullptr;
    std::vector<TCrowdProgram> FPrograms;
    std::vector<std::wstring> FCopies;
    std::vector<HANDLE> FProcesses;  // one for each of FPrograms; null when it could not be started
};

// A watch entry as the reference cycle needs it: the process name folded, the start file.
struct TBareEntry {
    std::wstring FoldedName;
    std::wstring StartFile;
};

// The least a check cycle can do: one NtQuerySystemInformation call for the process list, one
// EnumWindows pass that reads only each window's process ID, and per entry a hash lookup of its
// name and the test that its start file exists. What a real cycle costs is compared with this.
class TBareCycle {
  public:
    explicit TBareCycle(std::vector<TBareEntry> entries) : FEntries(std::move(entries)) {}
    // One cycle; the number of entries found running with their start file present.
    int Run();

  private:
    std::vector<TBareEntry> FEntries;
    std::vector<unsigned char> FBuffer;  // kept from cycle to cycle, as a real one would
};

}  // namespace perdurix::bench
