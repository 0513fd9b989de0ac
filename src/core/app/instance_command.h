// Commands to the running instance, for deployment scripts: "perdurix.exe /check",
// "/pause MINUTES", "/resume" and "/exit" hand the command to the instance that works on the
// same data folder and end; the exit code says what became of it. Such a start never opens a
// window and never becomes the instance itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/app/policies.h"

namespace perdurix {

enum class TInstanceCommandKind { Check, Pause, Resume, Exit };

// "/pause MINUTES": from one minute to a day. A longer stop is no pause; it is an Exit.
inline constexpr int kMinPauseMinutes = 1;
inline constexpr int kMaxPauseMinutes = 1440;

struct TInstanceCommand {
    TInstanceCommandKind Kind = TInstanceCommandKind::Check;
    int PauseMinutes = 0;  // Pause only: kMinPauseMinutes to kMaxPauseMinutes

    bool operator==(const TInstanceCommand&) const = default;
};

// The process's exit code after a command. A script tells from it alone what happened: the
// program prints nothing and shows no box.
enum TCommandExitCode : int {
    kCommandTaken = 0,    // the instance of this data folder took the command
    kNoInstance = 1,      // none runs on this data folder (or none answered in time)
    kBadCommand = 2,      // a command word with arguments it does not take
    kCommandRefused = 3,  // the instance runs but refused it (a policy forbids it)
};

// The command line without the program's name, as the start sees it.
struct TNotACommand {};  // a start of the program itself ("/auto", nothing, anything else)
struct TBadCommand {};   // "/pause" without its minutes, "/check now", "/pause 0"...
using TCommandLine = std::variant<TNotACommand, TBadCommand, TInstanceCommand>;

// The first argument names the command, in any case ("/Check" as "/check"); only the four
// command words make a command start, so that every other start works as it always has.
// "/pause" takes exactly one argument, decimal digits from kMinPauseMinutes to
// kMaxPauseMinutes; the other three take none.
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The command as a command line would say it ("/pause 15"): what goes to the instance, which
// reads it back with ParseCommandLine.
std::string CommandText(const TInstanceCommand& command);
std::vector<std::string> CommandArguments(const TInstanceCommand& command);

// What the instance answers a command; the sender's exit code follows from it.
enum class TCommandAnswer { Taken, Refused };
TCommandExitCode ExitCodeOf(TCommandAnswer answer);

// The policies' word on a command before the instance acts on it: "/exit" is refused under
// DisableExit, as Exit in the menus is.
TCommandAnswer PolicyAnswer(const TInstanceCommand& command, const TPolicies& policies);

}  // namespace perdurix
