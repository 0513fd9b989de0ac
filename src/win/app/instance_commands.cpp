#include "win/app/instance_commands.h"

#include <shellapi.h>

#include <exception>

#include "core/app/identity.h"
#include "win/app/single_instance.h"
#include "win/platform/handle.h"
#include "win/platform/strings.h"
#include "win/platform/version_info.h"

namespace perdurix::win {

namespace {

// Marks a command among whatever else WM_COPYDATA may carry to a window of our class name; the
// show request of a second start has a mark of its own.
constexpr ULONG_PTR kCommandRequest = 0x50445243;  // "PDRC"
// The answers. A window of an older version that does not know commands answers 0, which
// reads as no instance: nothing was done.
constexpr LRESULT kCommandTakenResult = 0x50445254;    // "PDRT"
constexpr LRESULT kCommandRefusedResult = 0x50445246;  // "PDRF"
// A window that is busy gets this long before the command gives up on it.
constexpr UINT kAnswerTimeoutMs = 5000;

// The record: the folder's key, then the command's arguments, each after a line feed (neither
// holds one: a key is a path, the arguments come from CommandArguments).
std::wstring CommandRecord(const std::string& folderKey, const TInstanceCommand& command) {
    std::wstring record = Widen(folderKey);
    for (const std::string& argument : CommandArguments(command)) {
        record += L'\n';
        record += Widen(argument);
    }
    return record;
}

}  // namespace

std::vector<std::string> ProgramArguments() {
    int count = 0;
    const TLocalMemory<LPWSTR> arguments(::CommandLineToArgvW(::GetCommandLineW(), &count));
    std::vector<std::string> result;
    for (int i = 1; arguments && i < count; ++i) {
        result.push_back(Narrow(arguments.Get()[i]));
    }
    return result;
}

int RunCommandStart(const TInstanceCommand& command,
                    const std::string& executable,
                    IEnvironment& environment) {
    try {
        const TEXEVersionData version = ReadVersionData(executable);
        const TAppIdentity identity =
            MakeIdentity(version.CompanyName, version.ProductName, ReadFileVersionMS(executable));
        const TDataPaths paths = ChooseDataFolder(executable, identity, environment);
        return SendInstanceCommand(DataFolderKeyOf(paths.DataFolder), command);
    } catch (const std::exception& error) {
        // Without its name the program cannot know its data folder, and no instance of this
        // copy can be running on one either.
        Diagnose(std::string("command start failed: ") + error.what());
        return kNoInstance;
    }
}

TCommandExitCode SendInstanceCommand(const std::string& folderKey, const TInstanceCommand& command) {
    const std::wstring record = CommandRecord(folderKey, command);
    COPYDATASTRUCT request{kCommandRequest, static_cast<DWORD>(record.size() * sizeof(wchar_t)),
                           const_cast<wchar_t*>(record.data())};
    for (HWND window : MainWindows()) {
        DWORD_PTR answer = 0;
        if (::SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&request),
                                  SMTO_ABORTIFHUNG | SMTO_BLOCK, kAnswerTimeoutMs, &answer) == 0) {
            continue;
        }
        if (static_cast<LRESULT>(answer) == kCommandTakenResult) {
            return kCommandTaken;
        }
        if (static_cast<LRESULT>(answer) == kCommandRefusedResult) {
            return kCommandRefused;
        }
    }
    return kNoInstance;
}

std::optional<TInstanceCommand> InstanceCommandFor(const COPYDATASTRUCT& data, const std::string& folderKey) {
    if (data.dwData != kCommandRequest || data.lpData == nullptr || data.cbData % sizeof(wchar_t) != 0 ||
        folderKey.empty()) {
        return std::nullopt;
    }
    const std::wstring record(static_cast<const wchar_t*>(data.lpData), data.cbData / sizeof(wchar_t));
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t end = record.find(L'\n');; end = record.find(L'\n', start)) {
        parts.push_back(
            Narrow(record.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start)));
        if (end == std::wstring::npos) {
            break;
        }
        start = end + 1;
    }
    if (parts.front() != folderKey) {
        return std::nullopt;
    }
    parts.erase(parts.begin());
    const TCommandLine parsed = ParseCommandLine(parts);
    if (const TInstanceCommand* command = std::get_if<TInstanceCommand>(&parsed)) {
        return *command;
    }
    return std::nullopt;
}

LRESULT CommandAnswerResult(TCommandAnswer answer) {
    return answer == TCommandAnswer::Taken ? kCommandTakenResult : kCommandRefusedResult;
}

}  // namespace perdurix::win
