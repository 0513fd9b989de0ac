// Commands to the running instance on Windows ("perdurix.exe /check" and the others of
// core/app/instance_command.h): the start that carries one finds the instance of its data
// folder as a second start does (single_instance.h) and hands the command over in a
// WM_COPYDATA; the instance's main window answers whether it took it.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/app/instance_command.h"
#include "core/ports.h"

namespace perdurix::win {

// The program's arguments, without its own name.
std::vector<std::string> ProgramArguments();

// The whole of a command start: names the data folder as a start of the program would, hands
// the command to the instance working on it and gives the process's exit code. Shows nothing,
// opens no window and claims no mutex.
int RunCommandStart(const TInstanceCommand& command,
                    const std::string& executable,
                    IEnvironment& environment);

// Hands the command to the main window that works on this data folder (its key, DataFolderKeyOf).
// kCommandTaken or kCommandRefused as that window answers; kNoInstance when none answers
// within 5 seconds.
TCommandExitCode SendInstanceCommand(const std::string& folderKey, const TInstanceCommand& command);

// The main window's side: the command a WM_COPYDATA carries for this data folder; nothing for
// any other message, another folder, or a command it cannot read.
std::optional<TInstanceCommand> InstanceCommandFor(const COPYDATASTRUCT& data, const std::string& folderKey);
// What the window returns from WM_COPYDATA for its answer.
LRESULT CommandAnswerResult(TCommandAnswer answer);

// What the main window does with a command; set by whoever wires the window (main.cpp).
using TInstanceCommandHandler = std::function<TCommandAnswer(const TInstanceCommand&)>;

}  // namespace perdurix::win
