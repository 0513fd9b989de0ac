// One instance per data folder, on Windows: the folder's mutex, and the request with which a
// later start asks the running instance to show its main window.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "win/platform/handle.h"

namespace perdurix::win {

// The key of a data folder as every instance computes it (core's DataFolderKey of the
// folder's final path).
std::string DataFolderKeyOf(const std::string& dataFolder);

struct TDataFolderLock {
    TKernelHandle Mutex;  // held for as long as this instance works on the folder
    bool InUse = false;   // another instance holds the folder's mutex
};

// Creates the folder's mutex, or finds that another instance has it. A mutex that cannot be
// made for any other reason leaves the instance running without one: a watchdog that does not
// start is worse than the rare double start.
TDataFolderLock LockDataFolder(const std::string& folderKey);

// Asks the main window of the instance that works on this data folder to come forward (out of
// the notification area when it is there). True when one did. Windows of the class "TAppForm"
// are asked in turn; each one answers only for its own folder.
[[nodiscard]] bool ShowRunningInstance(const std::string& folderKey);

// The main windows of every instance (class "TAppForm"), of any data folder.
std::vector<HWND> MainWindows();

// The main window's side: true when a WM_COPYDATA is the request above for this folder. The
// window then shows itself and answers kShowRequestAnswer.
bool IsShowRequestFor(const COPYDATASTRUCT& data, const std::string& folderKey);
inline constexpr LRESULT kShowRequestAnswer = 0x50445258;  // "PDRX"

}  // namespace perdurix::win
