// The options of the menu "Options" that carry a check mark: how settings.ini keeps each, what it
// is when the file says nothing, and what else follows its state. An option is one row below;
// the main window gives it its menu item (win/app/app_menus.cpp) and TMainController does the
// rest. An option of its own kind of side effect adds a flag to TOptionEffect.
#pragma once

#include <string_view>

#include "core/app/guardian.h"
#include "core/app/settings.h"
#include "core/engine/launcher.h"

namespace perdurix {

enum class TMenuOption {
    AutoCheck,
    DisplayCountdown,
    MinimizeToSystemTray,
    RestartUnresponsiveApplications,
    RestartAtOnce,
    RunWithoutStartDirectory,
    UseExecutableDirectory,
    NotifyFromTray,
    // "Keep Perdurix Running": a guardian process starts Perdurix again when it ends unexpectedly.
    KeepRunning,
    // "Write to the Event Log": the History's events, and Perdurix's start and end, go to the
    // Application log.
    WriteEventLog,
    // Kept in the Run key, not in settings.ini (start_with_windows.h).
    StartWithWindows,
    // "Pause Watching for 15 Minutes": checked while paused; never stored, so that every start
    // of the program watches.
    PauseWatching,
};

// How an on/off option reads its key; an absent key reads as an empty text, so the rule also
// gives the option's default. Both compare exactly: "off" is not "OFF".
enum class TReadRule {
    OnUnlessOff,  // on unless the value is "OFF": on by default
    OnlyOnIsOn,   // on only when the value is "ON": off by default
};

// What follows an option's state besides its check mark and its key.
enum TOptionEffect : unsigned {
    kNoEffect = 0,
    kWatchThreadFollows = 1u << 0,  // the watch thread gets the new options at once
    kCountdownRuns = 1u << 1,       // while on, the countdown runs and the period row shows
    kCountdownCaption = 1u << 2,    // turned off, "Check Now" stops showing the countdown
    kGuardianFollows = 1u << 3,     // the guardian is started (on) or ended (off) at once
    kEventLogFollows = 1u << 4,     // the event log is written to (on) or left alone (off) at once
};

struct TToggleOption {
    TMenuOption Option;
    const char* Key;
    TReadRule Rule;
    unsigned Effects;  // TOptionEffect flags
};

// The on/off options, in the order start-up applies them. "AutoCheck" comes before
// "DisplayCountdown": its start-up tick of the countdown runs while the countdown is not shown
// yet, and so leaves the caption of "Check Now" alone.
inline constexpr TToggleOption kToggleOptions[] = {
    {TMenuOption::AutoCheck, "AutoCheck", TReadRule::OnUnlessOff, kCountdownRuns | kWatchThreadFollows},
    {TMenuOption::DisplayCountdown, "DisplayCountdown", TReadRule::OnUnlessOff, kCountdownCaption},
    {TMenuOption::MinimizeToSystemTray, "MinimizeToSystemTray", TReadRule::OnlyOnIsOn, kNoEffect},
    {TMenuOption::RestartUnresponsiveApplications, "RestartUnresponsiveApplications", TReadRule::OnUnlessOff,
     kWatchThreadFollows},
    {TMenuOption::RestartAtOnce, "RestartAtOnce", TReadRule::OnUnlessOff, kWatchThreadFollows},
    // Balloons from the tray icon; the controller asks for it each time one is due.
    {TMenuOption::NotifyFromTray, "NotifyFromTray", TReadRule::OnUnlessOff, kNoEffect},
    {TMenuOption::KeepRunning, kKeepRunningKey, TReadRule::OnlyOnIsOn, kGuardianFollows},
    {TMenuOption::WriteEventLog, "WriteEventLog", TReadRule::OnUnlessOff, kEventLogFollows},
};

// The radio pair "Start Directory", kept under keys::StartDirectory: each item writes its own
// value. Exactly that value selects it again; any other value, or none, selects the default.
struct TStartDirectoryChoice {
    TMenuOption Option;
    const char* Value;
    TStartDirectoryMode Mode;
};
inline constexpr TStartDirectoryChoice kStartDirectoryChoices[] = {
    {TMenuOption::RunWithoutStartDirectory, "RunWithoutStartDirectory",
     TStartDirectoryMode::RunWithoutStartDirectory},
    {TMenuOption::UseExecutableDirectory, "UseExecutableDirectory",
     TStartDirectoryMode::UseExecutableDirectory},
};
inline constexpr TStartDirectoryMode kDefaultStartDirectory = TStartDirectoryMode::UseExecutableDirectory;

// The option's state for the stored text.
bool ReadOption(TReadRule rule, std::string_view stored);
TStartDirectoryMode ReadStartDirectory(std::string_view stored);

// The row of an option; null for an option of the other table.
const TToggleOption* FindToggleOption(TMenuOption option);
const TStartDirectoryChoice* FindStartDirectoryChoice(TMenuOption option);

}  // namespace perdurix
