// The select dialog's logic: the list of running processes or running services that the user
// picks a new watch entry from, the entry a picked line makes, and the list's text export.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/ports.h"
#include "core/shared/entries.h"
#include "core/sysinfo/process_list.h"
#include "core/sysinfo/services.h"

namespace perdurix {

enum class TListMode { ProcessList, ServiceList };

struct TSelectPorts {
    IProcessSystem& Processes;
    IServiceManager& Services;
    IFileStore& Files;
    IEnvironment& Environment;
    IPrompts& Prompts;
    IFileDialogs& Dialogs;
};

// One line per distinct executable (its full path when it could be read, else its name), in the
// user locale's order ignoring case; lines equal in that order count once. A process with neither
// a path nor a name has no line.
std::vector<std::string> ProcessLines(IProcessSystem& system, IEnvironment& environment);
// The running services by name, in the same order.
std::vector<std::string> ServiceLines(IServiceManager& services, IEnvironment& environment);

// The text after the last "\" or ":".
std::string FileNamePart(const std::string& line);

// What a picked line puts into the page "Add": a service with the service marker; an existing
// file by its name with its path; anything else by itself with no start file.
TEntryFields EntryForLine(const std::string& line, TListMode mode, IFileStore& files);

// What the dialog shows.
class ISelectView {
  public:
    virtual ~ISelectView() = default;
    virtual void ShowLines(const std::vector<std::string>& lines) = 0;
};

class TSelectList {
  public:
    // `mode` is the program's list mode: it outlives every dialog.
    TSelectList(TSelectPorts ports, TListMode& mode, ISelectView& view);

    TListMode Mode() const { return FMode; }
    const std::vector<std::string>& Lines() const { return FLines; }

    // Rebuilds the list in the current mode; on creation and by "Refresh". When the process
    // snapshot fails, the list keeps its lines and the error goes on.
    void Refresh();
    void ShowProcessList();
    void ShowServiceList();
    void ExportLines();
    // OK and double click: the entry for the selected line, or nothing (after a beep) when no
    // line is selected; the dialog stays open then.
    [[nodiscard]] std::optional<TEntryFields> Accept(int selectedIndex);

  private:
    TSelectPorts FPorts;
    TListMode& FMode;
    ISelectView& FView;
    std::vector<std::string> FLines;
};

}  // namespace perdurix
