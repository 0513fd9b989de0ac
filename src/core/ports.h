// The small interfaces through which core reaches the system. Core declares them; the Windows
// layer implements them with the Win32 API and the tests implement them with stand-ins.
// All text is UTF-8.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace perdurix {

// Where core reads the time and waits for it to pass: the program's clock is the system's, the
// tests' a manual one that moves only when a test moves it. Steady time measures waits and
// deadlines (a change of the system's time moves none of them); wall time is what the user is
// shown. Any thread may call it.
class IClock {
  public:
    using TSteadyTime = std::chrono::steady_clock::time_point;
    using TWallTime = std::chrono::system_clock::time_point;

    virtual ~IClock() = default;
    virtual TSteadyTime Now() = 0;
    virtual TWallTime WallNow() = 0;
    // Waits on `wake` until `ready()` holds or, when there is one, `deadline` has come on this
    // clock; `lock` holds `wake`'s mutex on entry and on return, and whoever makes `ready()`
    // true does so under that mutex and then notifies `wake`. Returns `ready()`.
    virtual bool WaitUntil(std::unique_lock<std::mutex>& lock,
                           std::condition_variable& wake,
                           std::optional<TSteadyTime> deadline,
                           const std::function<bool()>& ready) = 0;
};

// The system's steady and wall clocks.
IClock& SystemClock();

// Whole-file access for the list file.
class IFileStore {
  public:
    virtual ~IFileStore() = default;
    virtual bool Exists(const std::string& path) = 0;
    // The file's bytes; throws std::runtime_error with the system's text when it cannot be read.
    virtual std::string ReadAll(const std::string& path) = 0;
    // Writes a temporary file beside `path` and puts it in place in one step, so that the old
    // file is either replaced whole or left as it was. Throws std::runtime_error on failure.
    virtual void ReplaceWhole(const std::string& path, std::string_view bytes) = 0;
    // When the file was last written; throws std::runtime_error with the system's text when
    // that cannot be told.
    virtual std::chrono::system_clock::time_point LastWriteTime(const std::string& path) = 0;
    // Removes the file; a missing file or a failure is ignored.
    virtual void Remove(const std::string& path) = 0;
    // Removes the temporary files that saves of `path` interrupted half-way left beside it
    // (those that IsTemporaryNameFor names); failures are ignored.
    virtual void RemoveLeftoverTemporaries(const std::string& path) = 0;
};

// The name of the temporary file that a save of `path` writes before it puts it in place:
// "<path>.<process>.<tick>.<n>.tmp", unique to one save of one process.
std::string TemporaryNameFor(const std::string& path, uint64_t process, uint64_t tick, uint64_t n);
// True when `candidate` is such a name for `path` (the letters compared without regard to case,
// as the file system compares them).
bool IsTemporaryNameFor(std::string_view candidate, std::string_view path);

// The system's ANSI code page.
class ICodePage {
  public:
    virtual ~ICodePage() = default;
    virtual std::string ToUtf8(std::string_view ansi) = 0;
    // The text in the code page, or nothing when some character has no exact equivalent there.
    [[nodiscard]] virtual std::optional<std::string> FromUtf8(std::string_view utf8) = 0;
};

// The profile (INI) functions, one call per read or write.
class IProfile {
  public:
    virtual ~IProfile() = default;
    virtual std::string ReadString(const std::string& file,
                                   const std::string& section,
                                   const std::string& key,
                                   const std::string& fallback) = 0;
    // Throws std::runtime_error("Unable to write to <file>") when the write fails.
    virtual void WriteString(const std::string& file,
                             const std::string& section,
                             const std::string& key,
                             const std::string& value) = 0;
};

// TimeOfDay "14:03:22" and DateAndTime in the user's formats; HourMinute "14:18" without the
// seconds; IsoDate "2026-12-31" whatever the user's format, for file names that sort by date.
enum class TTimeFormat { TimeOfDay, DateAndTime, HourMinute, IsoDate };

// Folders and the user's locale, as needed to choose the data folder and the list delimiter,
// and a plain wait for the start-up's second tries.
class IEnvironment {
  public:
    virtual ~IEnvironment() = default;
    // True when a new file "chk.tmp" could be created (and was removed again) in the folder.
    virtual bool IsFolderWritable(const std::string& folder) = 0;
    // The current user's roaming application-data folder; empty when it cannot be determined.
    virtual std::string RoamingAppData() = 0;
    // Creates one folder; an existing folder or a failure is ignored.
    virtual void CreateFolder(const std::string& path) = 0;
    // The user's list separator (LOCALE_SLIST); may be empty.
    virtual std::string ListSeparator() = 0;
    // The user locale's order of texts, ignoring letter case: below, at or above 0.
    virtual int CompareText(const std::string& first, const std::string& second) = 0;
    // The text's key in that order: two keys compare byte by byte as CompareText compares their
    // texts, and are equal exactly when it finds the texts equal. For sorting many texts, each
    // key made once.
    virtual std::string SortKey(const std::string& text) = 0;
    // True when the program runs with administrator rights (elevated, under account control).
    virtual bool IsUserAnAdmin() = 0;
    // Waits, handling nothing meanwhile; for the short waits of the start-up, before the
    // window is up.
    virtual void Pause(int milliseconds) = 0;
    // A moment in the user's own formats, in local time: the time of day with seconds, or the
    // short date followed by that time.
    virtual std::string FormatLocalTime(std::chrono::system_clock::time_point time, TTimeFormat format) = 0;
    // True when the two paths are the same text as the file system compares names: letters
    // without regard to case, as Windows' own upper-case table pairs them (not only A to Z).
    virtual bool SamePath(const std::string& first, const std::string& second) = 0;
};

// One choice of the file-type box: its caption and its patterns ("*.exe;*.bat").
struct TFileFilter {
    std::string Caption;
    std::string Patterns;
};

struct TFileDialogOptions {
    std::vector<TFileFilter> Filters;
    std::string DefaultExtension;  // appended to a name typed without one
    std::string FileName;          // proposed; may be empty
    std::string InitialFolder;     // may be empty
};

// The system's file dialogs, resizable and without the read-only box. The full path the user
// confirmed, or nothing when they cancelled.
class IFileDialogs {
  public:
    virtual ~IFileDialogs() = default;
    [[nodiscard]] virtual std::optional<std::string> OpenFile(const TFileDialogOptions& options) = 0;
    // Asks before an existing file is overwritten.
    [[nodiscard]] virtual std::optional<std::string> SaveFile(const TFileDialogOptions& options) = 0;
};

// Tells when something in a folder changes: a file written, created, renamed or removed.
class IFolderWatch {
  public:
    virtual ~IFolderWatch() = default;
    // From now on calls `changed`, on a thread of its own, a short while after each burst of
    // changes in the folder (not in its subfolders). Replaces an earlier watch.
    virtual void Watch(const std::string& folder, std::function<void()> changed) = 0;
    // Ends the watch; returns once `changed` can no longer be called.
    virtual void Stop() = 0;
};

// Hands work to the UI thread: each task runs there later, in the order posted. Any thread may
// post; nothing waits for the task to run.
class IUiDispatcher {
  public:
    virtual ~IUiDispatcher() = default;
    virtual void Post(std::function<void()> task) = 0;
};

enum class TShowMode { Normal, Hidden };

// Windows' own programs that Perdurix starts: `net start` for a stopped service, `taskkill` for
// End Task and the hung-program restart, the file manager for Show in Explorer, and Notepad for
// the licence text.
enum class TSystemTool { Net, Taskkill, Explorer, Notepad };

// The shell's "open" action.
class IShellRunner {
  public:
    virtual ~IShellRunner() = default;
    // Opens `file` with its associated action and returns without waiting for it. The owner is
    // the main window when `ownedByMainWindow`, else none. No directory when it is absent.
    virtual void Open(bool ownedByMainWindow,
                      const std::string& file,
                      const std::string& parameters,
                      const std::optional<std::string>& directory,
                      TShowMode show) = 0;
    // Opens one of Windows' own programs by its full path in the system's folders, no
    // directory, as Open does. A bare name would be looked for first in the program's own
    // folder, where anyone who may write there could leave a "net.exe" of their own, to be run
    // with the rights of the service checks.
    virtual void OpenSystemTool(bool ownedByMainWindow,
                                TSystemTool tool,
                                const std::string& parameters,
                                TShowMode show) = 0;
};

enum class MessageKind { Warning, Information, Error, Confirmation };

// What the user sees and answers: message boxes, questions and the default beep.
class IPrompts {
  public:
    virtual ~IPrompts() = default;
    virtual void ShowMessage(const std::string& text, const std::string& caption, MessageKind kind) = 0;
    // A Yes/No question; true for Yes.
    [[nodiscard]] virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;
    virtual void Beep() = 0;
};

// What a maintainer reads of a program that runs for months, one line at a time: the start,
// each check cycle and each error. The program has one channel, set up once at start; writing
// must never fail or wait for long, as any thread writes.
class IDiagnostics {
  public:
    virtual ~IDiagnostics() = default;
    virtual void Write(const std::string& text) = 0;
};

// Makes `channel` (null: none) the program's diagnostics channel; returns the one before.
IDiagnostics* SetDiagnostics(IDiagnostics* channel);
// Writes one line to the channel, from any thread; without a channel, nothing happens. Never
// throws.
void Diagnose(const std::string& text) noexcept;

}  // namespace perdurix
