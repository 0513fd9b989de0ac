// Who watches the watchdog: with "Keep Perdurix Running" on, a second copy of perdurix.exe runs
// as the guardian ("/guard"): no window, no list, no settings, only a handle to the Perdurix it
// guards. When that Perdurix ends without having said it would, the guardian starts it again
// ("/auto /restarted <exit code> /guardian <its id>") and guards the new one; Perdurix, for its
// part, starts a guardian that ended again. This is the part of both that needs no system: the
// waits, the command lines, why an end is deliberate, and the names of the shared objects.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace perdurix {

// The settings key of "Keep Perdurix Running" (on only when "ON").
inline constexpr const char* kKeepRunningKey = "KeepRunning";

inline constexpr const char* kAutoSwitch = "/auto";
inline constexpr const char* kGuardSwitch = "/guard";
inline constexpr const char* kRestartedSwitch = "/restarted";
inline constexpr const char* kGuardianSwitch = "/guardian";

// The waits of the guardian before each new start. A Perdurix that ran 10 s or more is started
// again at once; one that keeps ending sooner waits 1, 2, 4 ... s, never longer than 5 minutes,
// and is never given up: a watchdog that stays down helps nobody.
class TGuardianBackoff {
  public:
    static constexpr std::chrono::seconds kQuickEnd{10};
    static constexpr std::chrono::seconds kFirstWait{1};
    static constexpr std::chrono::seconds kLongestWait{300};

    // The guarded Perdurix ended after running `ranFor` (a start that failed ran for 0): the
    // wait before the next start.
    std::chrono::milliseconds Ended(std::chrono::milliseconds ranFor);

  private:
    unsigned FQuickEnds = 0;  // in a row
};

// Perdurix starts a guardian that ended again at most once in this time, so that a guardian
// that cannot run does not keep the machine busy.
inline constexpr std::chrono::seconds kGuardianRestartSpacing{10};

// How long Perdurix waits before it starts its guardian again: at once for the first restart,
// and for one that comes `sinceLastRestart` after the last, what is left of the spacing.
std::chrono::milliseconds GuardianRestartDelay(std::optional<std::chrono::milliseconds> sinceLastRestart);

// Why a Perdurix ends on purpose. Its guardian starts nothing after any of them: the user chose
// Exit (menu or tray), Reset to Defaults starts a new instance itself, the option was turned
// off, the user's session ends, or a start found its data folder taken by another instance.
enum class TDeliberateEnd { Exit, ResetToDefaults, OptionOff, SessionEnd, FolderTaken };

// For the diagnostics: "Exit", "Reset to Defaults", "option off", "session end", "data folder taken".
const char* DeliberateEndText(TDeliberateEnd reason);

// The event through which the Perdurix of one data folder and process tells its guardian that
// it ends on purpose: "Local\Perdurix.Guard.<the folder's hash>.<process id>" (the hash as the
// one-instance lock's, single_instance.h). One event per guarded process: two guardians of one
// folder (an old one and that of an instance started meanwhile) never hear each other's news.
// Not the exit code, which a kill can make look like any other.
std::string DeliberateEndEventName(std::string_view folderKey, uint32_t processId);

// An argument quoted as CommandLineToArgvW reads it back: in double quotes, with the
// backslashes before a quote (and before the closing one) doubled.
std::string QuoteArgument(std::string_view argument);

// "/guard <process id> <data folder>": the guardian's whole command line after the program.
struct TGuardCommand {
    uint32_t ProcessId = 0;
    std::string DataFolder;  // its key, or any spelling of it (DataFolderKey makes one of them)
};

// The arguments after the program's name, as CommandLineToArgvW splits them. Anything but
// exactly the three parts above, with a process id of 1 to 4294967295, is no guard command.
std::optional<TGuardCommand> ParseGuardCommand(const std::vector<std::string>& arguments);
std::string GuardCommandLine(std::string_view executable, uint32_t processId, std::string_view dataFolder);

// What the guardian tells the Perdurix it started again: how the last one ended, and which
// process guards the new one (so that it watches that guardian instead of starting another).
struct TRestartFacts {
    std::optional<uint32_t> ExitCode;  // none when the system could not tell it
    std::optional<uint32_t> GuardianId;

    bool operator==(const TRestartFacts&) const = default;
};

// "/auto /restarted [<exit code>] [/guardian <id>]": none unless "/restarted" is among the
// arguments; a number that does not read as one is left out.
std::optional<TRestartFacts> ParseRestartFacts(const std::vector<std::string>& arguments);
std::string RestartCommandLine(std::string_view executable, const TRestartFacts& facts);

}  // namespace perdurix
