// How a watch entry's start text becomes a file, its parameters and a start directory, and the
// shell through which the watchdog starts programs and system commands.
#pragma once

#include <optional>
#include <string>

namespace perdurix {

enum class TStartDirectoryMode { RunWithoutStartDirectory, UseExecutableDirectory };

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

struct TLaunch {
    std::string File;
    std::string Parameters;
    std::optional<std::string> Directory;  // absent: the program gets no start directory
};

// A quoted start text is the path up to the next quote, and the parameters are what follows the
// last quote; an unquoted start text is the file as a whole.
std::string StartPath(const std::string& startfile);

// The file, its parameters and the start directory: the entry's own directory when it has
// one, else none or the folder of the file, as the option says.
TLaunch PlanLaunch(const std::string& startfile, const std::string& startdir, TStartDirectoryMode mode);

// The folder part of a path: the text before its last backslash or colon, keeping the
// backslash of a drive's root ("C:\") and the colon of a bare drive ("C:").
std::string FolderOf(const std::string& file);

// A name between double quotes for the command line of `net` or `taskkill`. Nothing when the
// name itself holds a double quote: it would end the quoted name and add arguments of its own
// (no image name and no service that `net start` accepts can hold one).
std::optional<std::string> QuotedName(const std::string& name);

// The parameters with which taskkill ends every process of this image name, or nothing when
// the name cannot be handed to it: besides a double quote (see QuotedName), taskkill /IM takes
// "*" and "?" for wildcards, so that an entry named "*" would end every process the user may
// end. No program file name holds any of the three.
std::optional<std::string> TaskkillParameters(const std::string& name);

// The status text that says why TaskkillParameters gave nothing for this name.
std::string TaskkillRefusal(const std::string& name);

}  // namespace perdurix
