// The watchdog's adapters against the real (Wine) system: processes the test starts, the
// service manager, the window list, a window that stops answering, and the hung-program
// restart carried out for real with taskkill and the shell.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/app/watchdog.h"
#include "core/engine/watch_engine.h"
#include "core/sysinfo/process_list.h"
#include "core/sysinfo/system_error.h"
#include "core/text/text.h"
#include "helper_process.h"
#include "win/engine/process_waits.h"
#include "win/engine/program_starter.h"
#include "win/engine/window_list.h"
#include "win/platform/file_store.h"
#include "win/platform/handle.h"
#include "win/platform/processes.h"
#include "win/platform/program_search.h"
#include "win/platform/services.h"
#include "win/platform/shell.h"
#include "win/platform/shell_runner.h"
#include "win/platform/strings.h"
#include "win/platform/system_error.h"
#include "win/platform/system_tools.h"
#include "win/platform/version_info.h"

namespace perdurix::win {
namespace {

using testing::FindTopLevel;
using testing::HelperCopy;
using testing::RunningHelper;
using testing::TestFolder;
using testing::WaitFor;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Ends every process with this image name. Programs that the shell started for a test hold the
// test's output open, so none may outlive it, whatever the test's outcome.
void EndAll(const std::string& imageName) {
    TWinProcessSystem system;
    system.EnumerateProcesses([&](uint32_t id, const std::string& name) {
        if (FoldAscii(name) == FoldAscii(imageName)) {
            if (const TKernelHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
                process) {
                TerminateProcess(process.Get(), 0);
                WaitForSingleObject(process.Get(), 5000);
            }
        }
    });
}

struct TEndAllAtExit {
    std::string ImageName;
    ~TEndAllAtExit() { EndAll(ImageName); }
};

bool SamePath(const std::string& a, const std::string& b) {
    return FoldAscii(a) == FoldAscii(b);
}

// --- Process snapshot -----------------------------------------------------------------------

TEST(ProcessSnapshot, ListsRunningProgramsWithTheirPaths) {
    const fs::path program = TestFolder() / "watched_helper.exe";
    RunningHelper helper(program, L"Snapshot Helper");
    ASSERT_NE(helper.Window(), nullptr);

    TWinProcessSystem system;
    TProcesses list(system);
    list.ReadSystem();
    const TProcess* found = list.Find(static_cast<uint32_t>(helper.Id()));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Name(), "watched_helper.exe");
    EXPECT_TRUE(SamePath(found->Fullname(), Narrow(program.wstring()))) << found->Fullname();

    found = list.Find(static_cast<uint32_t>(GetCurrentProcessId()));
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(SamePath(found->Path(), ExecutablePath())) << found->Path();
    EXPECT_FALSE(found->User().empty());  // our own process's owner is readable

    // Every process is there once, and each Fullname is its path or, failing that, its name.
    std::vector<uint32_t> ids;
    for (int32_t i = 0; i < list.Count(); ++i) {
        const TProcess& process = *list.At(i);
        ids.push_back(process.ID());
        EXPECT_EQ(process.Fullname(), process.Path().empty() ? process.Name() : process.Path());
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

TEST(ProcessSnapshot, ThePathCallsAgreeAndAnEndedProcessHasNoModules) {
    const fs::path program = TestFolder() / "watched_helper.exe";
    DWORD id = 0;
    {
        RunningHelper helper(program, L"Path Helper");
        ASSERT_NE(helper.Window(), nullptr);
        id = helper.Id();
        EXPECT_TRUE(SamePath(ProcessImagePath(id), Narrow(program.wstring())));
        EXPECT_TRUE(SamePath(GetProcessModulePath(id), ProcessImagePath(id)));
    }
    // An ended process has no modules left (its image name may outlive it while the system
    // keeps the process object; the snapshot no longer lists it then).
    EXPECT_EQ(GetProcessModulePath(id), "");
    // ID 0 would make the module snapshot describe this very process.
    EXPECT_EQ(ProcessImagePath(0), "");
    EXPECT_EQ(GetProcessModulePath(0), "");
}

TEST(ProcessSnapshot, SystemErrorCarriesTheSystemsText) {
    try {
        SetLastError(ERROR_ACCESS_DENIED);
        RaiseSystemError("Reading the token");
        FAIL();
    } catch (const ESystemError& error) {
        EXPECT_EQ(error.what(), "Reading the token\r\nWindows reported an error: " +
                                    SystemErrorText(ERROR_ACCESS_DENIED) + " (code 5)");
        EXPECT_EQ(error.Code(), ERROR_ACCESS_DENIED);
        EXPECT_EQ(error.SystemText(), SystemErrorText(ERROR_ACCESS_DENIED));
    }
}

// --- Service list ---------------------------------------------------------------------------

std::vector<std::string> RunningServices() {
    TWinServiceManager manager;
    TRunningServices running = manager.RunningServices();
    EXPECT_EQ(running.Error, std::nullopt);
    return running.Names;
}

DWORD ServiceState(const wchar_t* name) {
    const TServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    const TServiceHandle service(OpenServiceW(manager.Get(), name, SERVICE_QUERY_STATUS));
    SERVICE_STATUS status{};
    return service && QueryServiceStatus(service.Get(), &status) ? status.dwCurrentState : 0;
}

TEST(ServiceList, ListsExactlyTheRunningWin32ServicesByServiceName) {
    // The printing service is stopped in a new Wine prefix; start it for this test.
    {
        const TServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        ASSERT_NE(manager.Get(), nullptr);
        const TServiceHandle spooler(
            OpenServiceW(manager.Get(), L"Spooler", SERVICE_START | SERVICE_QUERY_STATUS));
        ASSERT_NE(spooler.Get(), nullptr);
        StartServiceW(spooler.Get(), 0, nullptr);
    }
    ASSERT_TRUE(WaitFor([] { return ServiceState(L"Spooler") == SERVICE_RUNNING; }, 15s));

    const std::vector<std::string> services = RunningServices();
    EXPECT_NE(std::find(services.begin(), services.end(), "Spooler"), services.end());
    for (const std::string& name : services) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ServiceState(Widen(name).c_str()), static_cast<DWORD>(SERVICE_RUNNING));
    }

    // Running drivers are not Win32 services.
    const TServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE));
    std::vector<ENUM_SERVICE_STATUSW> drivers(512);
    DWORD needed = 0, count = 0, resume = 0;
    EnumServicesStatusW(manager.Get(), SERVICE_DRIVER, SERVICE_ACTIVE, drivers.data(),
                        static_cast<DWORD>(drivers.size() * sizeof(drivers[0])), &needed, &count, &resume);
    for (DWORD i = 0; i < count; ++i) {
        EXPECT_EQ(std::find(services.begin(), services.end(), Narrow(drivers[i].lpServiceName)),
                  services.end());
    }
}

// The Win32 services the registry holds, which the service control manager reads at its start,
// by their names folded as Windows compares them.
std::set<std::string> Win32ServicesInTheRegistry() {
    std::set<std::string> names;
    HKEY services = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services", 0, KEY_READ, &services) !=
        ERROR_SUCCESS) {
        return names;
    }
    const TRegistryKey owner(services);
    wchar_t name[256];
    for (DWORD index = 0;; ++index) {
        DWORD length = 256;
        if (RegEnumKeyExW(services, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        DWORD type = 0;
        DWORD size = sizeof(type);
        if (RegGetValueW(services, name, L"Type", RRF_RT_REG_DWORD, nullptr, &type, &size) == ERROR_SUCCESS &&
            (type & SERVICE_WIN32) != 0) {
            names.insert(FoldAscii(Narrow(name)));
        }
    }
    return names;
}

// However small the first buffer, the list grows until it holds every service: none is dropped
// and none comes twice, and the list is the same as with room to spare.
TEST(ServiceList, HoldsEveryServiceWhateverTheFirstBuffer) {
    const std::set<std::string> inRegistry = Win32ServicesInTheRegistry();
    ASSERT_GE(inRegistry.size(), 3u);
    const TServiceHandle manager(OpenSCManagerW(nullptr, nullptr, kServiceManagerAccess));
    ASSERT_TRUE(manager);
    std::optional<std::set<std::string>> first;
    for (const size_t bytes : {size_t{1}, size_t{100}, size_t{1000}, kFirstBufferBytes, size_t{1} << 20}) {
        SCOPED_TRACE(bytes);
        const std::vector<TListedService> listed =
            EnumerateServices(manager.Get(), SERVICE_WIN32, SERVICE_STATE_ALL, bytes);
        std::set<std::string> names;
        for (const TListedService& service : listed) {
            EXPECT_TRUE(names.insert(FoldAscii(service.Name)).second) << service.Name << " twice";
            EXPECT_NE(service.State, 0u) << service.Name;
        }
        for (const std::string& name : inRegistry) {
            EXPECT_EQ(names.count(name), 1u) << name << " is missing";
        }
        if (first) {
            EXPECT_EQ(names, *first);
        } else {
            first = names;
        }
    }
}

// A system that grants only what a user who is not an administrator gets by default, and keeps
// what it was asked for.
constexpr DWORD kUserManagerRights =
    SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS | STANDARD_RIGHTS_READ;
constexpr DWORD kUserServiceRights = SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_INTERROGATE |
                                     SERVICE_ENUMERATE_DEPENDENTS | SERVICE_USER_DEFINED_CONTROL |
                                     READ_CONTROL;

struct TAskedRights {
    std::mutex Mutex;
    std::vector<DWORD> Manager, Service;
};
TAskedRights& AskedRights() {
    static TAskedRights asked;
    return asked;
}

SC_HANDLE WINAPI OpenManagerAsUser(LPCWSTR machine, LPCWSTR database, DWORD access) {
    {
        const std::lock_guard lock(AskedRights().Mutex);
        AskedRights().Manager.push_back(access);
    }
    if ((access & ~kUserManagerRights) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return OpenSCManagerW(machine, database, access);
}

SC_HANDLE WINAPI OpenServiceAsUser(SC_HANDLE manager, LPCWSTR name, DWORD access) {
    {
        const std::lock_guard lock(AskedRights().Mutex);
        AskedRights().Service.push_back(access);
    }
    if ((access & ~kUserServiceRights) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return OpenServiceW(manager, name, access);
}

constexpr TServiceOpeners kAsUser{OpenManagerAsUser, OpenServiceAsUser};

bool ControlServiceAsAdministrator(const wchar_t* name, bool start) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = OpenServiceW(manager, name, SERVICE_START | SERVICE_STOP | SERVICE_QUERY_STATUS);
    SERVICE_STATUS status{};
    const bool done =
        service != nullptr && (start ? StartServiceW(service, 0, nullptr) != FALSE
                                     : ControlService(service, SERVICE_CONTROL_STOP, &status) != FALSE);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return done;
}

// The list is read with a standard user's rights: asked for more, such a user's query fails and
// every service entry would count as stopped.
TEST(ServiceList, IsReadWithAStandardUsersRights) {
    ControlServiceAsAdministrator(L"Spooler", true);
    ASSERT_TRUE(WaitFor([] { return ServiceState(L"Spooler") == SERVICE_RUNNING; }, 15s));
    TWinServiceManager manager(kAsUser);
    const TRunningServices running = manager.RunningServices();
    ASSERT_EQ(running.Error, std::nullopt);
    const std::vector<std::string>& services = running.Names;
    EXPECT_NE(std::find(services.begin(), services.end(), "Spooler"), services.end());
    const std::lock_guard lock(AskedRights().Mutex);
    ASSERT_FALSE(AskedRights().Manager.empty());
    for (DWORD access : AskedRights().Manager) {
        EXPECT_EQ(access & ~static_cast<DWORD>(SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE), 0u)
            << access;
    }
}

SC_HANDLE WINAPI OpenManagerRefused(LPCWSTR, LPCWSTR, DWORD) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
}

// A service control manager that will not open gives no names but the system's reason.
TEST(ServiceList, AManagerThatCannotBeOpenedGivesTheSystemsReason) {
    TWinServiceManager manager(TServiceOpeners{OpenManagerRefused, OpenServiceW});
    const TRunningServices running = manager.RunningServices();
    EXPECT_TRUE(running.Names.empty());
    ASSERT_TRUE(running.Error.has_value());
    EXPECT_FALSE(running.Error->empty());
    EXPECT_EQ(*running.Error, SystemErrorText(ERROR_ACCESS_DENIED));
}

// The system tells of a watched service's stop at once (Wine implements it too), to a user with
// no more than the right to read the service's state; a wait given up tells nothing.
TEST(ServiceWaits, TellOnceWhenAWatchedServiceStops) {
    const wchar_t* name = L"StiSvc";  // a service no other test uses
    ControlServiceAsAdministrator(name, true);
    ASSERT_TRUE(WaitFor([&] { return ServiceState(name) == SERVICE_RUNNING; }, 15s));

    std::mutex mutex;
    std::vector<std::string> stopped;
    auto told = [&] {
        const std::lock_guard lock(mutex);
        return stopped;
    };
    TWinServiceWaits waits(kAsUser);
    waits.SetOnStopped([&](const std::string& service) {
        const std::lock_guard lock(mutex);
        stopped.push_back(service);
    });
    // From a thread of its own, as the watch thread asks.
    bool watching = false;
    std::thread([&] { watching = waits.Watch("StiSvc"); }).join();
    ASSERT_TRUE(watching);
    EXPECT_FALSE(waits.Watch("PerdurixNoSuchService"));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(told().empty()) << "a running service was told as stopped";

    ASSERT_TRUE(ControlServiceAsAdministrator(name, false));
    EXPECT_TRUE(WaitFor([&] { return told() == std::vector<std::string>{"StiSvc"}; }, 15s));
    EXPECT_EQ(waits.WaitsHeld(), 1u);
    waits.Unwatch("StiSvc");
    // Told, it can be called no more: a service that stops now and then costs nothing lasting.
    EXPECT_EQ(waits.WaitsHeld(), 0u);

    // Given up before it stops: never told.
    ControlServiceAsAdministrator(name, true);
    ASSERT_TRUE(WaitFor([&] { return ServiceState(name) == SERVICE_RUNNING; }, 15s));
    ASSERT_TRUE(waits.Watch("StiSvc"));
    waits.Unwatch("StiSvc");
    EXPECT_EQ(waits.WaitsHeld(), 1u) << "closed before it was told: kept for a call that may still come";
    ASSERT_TRUE(ControlServiceAsAdministrator(name, false));
    ASSERT_TRUE(WaitFor([&] { return ServiceState(name) == SERVICE_STOPPED; }, 15s));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(told().size(), 1u);
    const std::lock_guard lock(AskedRights().Mutex);
    for (DWORD access : AskedRights().Service) {
        EXPECT_EQ(access, static_cast<DWORD>(SERVICE_QUERY_STATUS));
    }
}

// The adapter's thread may be busy with news of one service (here: a callback that does not
// return until the test lets it); the watch thread's Watch and Unwatch of other services go on
// all the same. An Unwatch of the service being told returns only once the callback has it, and
// nothing of it comes afterwards.
TEST(ServiceWaits, WatchAndUnwatchDoNotWaitForTheAdaptersThread) {
    const wchar_t* told = L"wuauserv";  // services no other test uses
    const wchar_t* other = L"FontCache";
    for (const wchar_t* name : {told, other}) {
        ControlServiceAsAdministrator(name, true);
        ASSERT_TRUE(WaitFor([&] { return ServiceState(name) == SERVICE_RUNNING; }, 15s));
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool inCallback = false;
    bool letGo = false;
    std::vector<std::string> stopped;
    TWinServiceWaits waits;
    waits.SetOnStopped([&](const std::string& service) {
        std::unique_lock lock(mutex);
        stopped.push_back(service);
        inCallback = true;
        changed.notify_all();
        changed.wait(lock, [&] { return letGo; });
        inCallback = false;
    });
    ASSERT_TRUE(waits.Watch("wuauserv"));
    ASSERT_TRUE(waits.Watch("FontCache"));
    ASSERT_TRUE(ControlServiceAsAdministrator(told, false));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 15s, [&] { return inCallback; })) << "the stop was not told";
    }
    // The adapter's thread is held inside the callback now.
    auto others = std::async(std::launch::async, [&] {
        waits.Unwatch("FontCache");
        const bool watched = waits.Watch("FontCache");
        waits.Unwatch("FontCache");
        return watched && !waits.Watch("PerdurixNoSuchService");
    });
    const bool othersReturned = others.wait_for(5s) == std::future_status::ready;
    auto same = std::async(std::launch::async, [&] { waits.Unwatch("wuauserv"); });
    const bool sameWaited = same.wait_for(300ms) == std::future_status::timeout;
    {
        const std::lock_guard lock(mutex);
        letGo = true;
    }
    changed.notify_all();
    EXPECT_TRUE(othersReturned) << "Watch or Unwatch waited for the adapter's thread";
    EXPECT_TRUE(others.get());
    EXPECT_TRUE(sameWaited) << "Unwatch returned while its service's news was still being told";
    EXPECT_EQ(same.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(waits.WaitsHeld(), 2u) << "FontCache's two waits, closed before they were told";
    const std::lock_guard lock(mutex);
    EXPECT_EQ(stopped, std::vector<std::string>{"wuauserv"});
}

// --- Window list and the hung-window test ---------------------------------------------------

const TRunningWindow* Listed(const std::vector<TRunningWindow>& windows, const std::string& title) {
    for (const TRunningWindow& window : windows) {
        if (window.FTitle == title) {
            return &window;
        }
    }
    return nullptr;
}

TEST(WindowList, ListsUnownedTitledWindowsWithTheirProgramFiles) {
    // An image name of its own: other tests run helpers beside this one.
    const fs::path program = HelperCopy("listed_helper.exe");
    RunningHelper helper(program, L"  Listed Helper ");
    ASSERT_NE(helper.Window(), nullptr);

    // Windows of this process: hidden but titled, owned, and titled with blanks only.
    HWND hidden = CreateWindowExW(0, L"STATIC", L"Hidden Own Window", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                  nullptr, nullptr, nullptr);
    HWND owned = CreateWindowExW(0, L"STATIC", L"Owned Own Window", WS_OVERLAPPED, 0, 0, 10, 10, hidden,
                                 nullptr, nullptr, nullptr);
    HWND blank = CreateWindowExW(0, L"STATIC", L" \t ", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, nullptr);

    TWinWindowSystem system;
    std::vector<TRunningWindow> windows = {{"left over", "", 1}};
    system.EnumerateWindows(windows);
    EXPECT_EQ(Listed(windows, "left over"), nullptr);

    const TRunningWindow* listed = Listed(windows, "  Listed Helper ");  // the title is not trimmed
    ASSERT_NE(listed, nullptr);
    EXPECT_TRUE(SamePath(listed->FFilename, Narrow(program.wstring()))) << listed->FFilename;
    EXPECT_EQ(TWinWindowSystem::FromHandle(listed->FHandle), helper.Window());
    ASSERT_NE(MatchWindow(windows, "LISTED_HELPER.EXE"), nullptr);
    EXPECT_EQ(MatchWindow(windows, "LISTED_HELPER.EXE")->FHandle, listed->FHandle);

    const TRunningWindow* own = Listed(windows, "Hidden Own Window");
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(SamePath(own->FFilename, ExecutablePath()));
    EXPECT_EQ(Listed(windows, "Owned Own Window"), nullptr);
    EXPECT_EQ(std::count_if(
                  windows.begin(), windows.end(),
                  [&](const TRunningWindow& w) { return TWinWindowSystem::FromHandle(w.FHandle) == blank; }),
              0);
    DestroyWindow(blank);
    DestroyWindow(owned);
    DestroyWindow(hidden);
    EXPECT_FALSE(system.WindowExists(TWinWindowSystem::ToHandle(hidden)));
}

// --- The watch thread's adapters ------------------------------------------------------------

std::vector<uint32_t> ProcessesNamed(const std::string& imageName) {
    std::vector<uint32_t> ids;
    TWinProcessSystem().EnumerateProcesses([&](uint32_t id, const std::string& name) {
        if (FoldAscii(name) == FoldAscii(imageName)) {
            ids.push_back(id);
        }
    });
    return ids;
}

TEST(WatchAdapters, TheStarterNamesTheProcessItStartedAndSaysWhyAStartFailed) {
    const fs::path program = HelperCopy("started_helper.exe");
    const TEndAllAtExit cleanup{"started_helper.exe"};
    TWinProgramStarter starter;
    // From a thread of its own, as the watch thread starts programs.
    TStartResult started;
    std::thread([&] {
        started = starter.Start(Narrow(program.wstring()), "--title StartedHelper", std::nullopt,
                                TShowMode::Normal);
    }).join();
    ASSERT_TRUE(started.Started()) << started.Error;
    ASSERT_TRUE(started.ProcessId.has_value());
    EXPECT_EQ(ProcessesNamed("started_helper.exe"), std::vector<uint32_t>{*started.ProcessId});
    EXPECT_TRUE(WaitFor([] { return FindTopLevel(L"StartedHelper") != nullptr; }, 15s));

    const TStartResult missing = starter.Start(Narrow((TestFolder() / "no_such_program.exe").wstring()), "",
                                               std::nullopt, TShowMode::Normal);
    EXPECT_FALSE(missing.Started());
    EXPECT_EQ(missing.Error, SystemErrorText(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(missing.ProcessId.has_value());

    // The system's text for a file that is no program names the file through an insert ("%1 is
    // not a valid Win32 application"); the reason told names the file itself.
    const fs::path noProgram = TestFolder() / "no_program.exe";
    std::ofstream(noProgram, std::ios::binary) << "this is no program\r\n";
    const TStartResult refused =
        starter.Start(Narrow(noProgram.wstring()), "", std::nullopt, TShowMode::Normal);
    fs::remove(noProgram);
    EXPECT_FALSE(refused.Started());
    EXPECT_FALSE(refused.ProcessId.has_value());
    EXPECT_EQ(refused.Error.find('%'), std::string::npos) << refused.Error;
    EXPECT_NE(refused.Error.find(Narrow(noProgram.wstring())), std::string::npos) << refused.Error;
}

// --- Programs the shell finds by their bare names ---------------------------------------------

// An App Paths registration of the current user's, removed when the test ends.
class TAppPathsEntry {
  public:
    TAppPathsEntry(const std::wstring& name, const std::wstring& path)
        : FKey(std::wstring(kAppPathsKey) + L"\\" + name) {
        const std::wstring quoted = L"\"" + path + L"\"";
        Written =
            ::RegSetKeyValueW(HKEY_CURRENT_USER, FKey.c_str(), nullptr, REG_SZ, quoted.c_str(),
                              static_cast<DWORD>((quoted.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
    ~TAppPathsEntry() { ::RegDeleteTreeW(HKEY_CURRENT_USER, FKey.c_str()); }
    TAppPathsEntry(const TAppPathsEntry&) = delete;
    TAppPathsEntry& operator=(const TAppPathsEntry&) = delete;
    bool Written = false;

  private:
    std::wstring FKey;
};

// As the shell looks: the system's own programs on the search path, with or without ".exe", and
// the names programs registered under App Paths (for the name with ".exe" too); a registration of
// a file that is gone, a made-up name and a name with a folder are not found.
TEST(ProgramSearch, FindsWhatTheShellFindsByABareName) {
    const std::wstring id = std::to_wstring(GetCurrentProcessId());
    const fs::path registered = HelperCopy(
        "registered_helper_" + std::to_string(GetCurrentProcessId()) + ".exe", fs::temp_directory_path());
    const TAppPathsEntry entry(L"perdurix_registered_" + id + L".exe", registered.wstring());
    const TAppPathsEntry stale(L"perdurix_stale_" + id + L".exe",
                               (TestFolder() / "no_such_program.exe").wstring());
    ASSERT_TRUE(entry.Written && stale.Written);
    struct Case {
        std::wstring name;
        bool found;
    };
    const std::vector<Case> cases = {
        {L"notepad.exe", true},
        {L"NOTEPAD.EXE", true},
        {L"notepad", true},
        {L"perdurix_registered_" + id + L".exe", true},
        {L"perdurix_registered_" + id, true},
        {L"PERDURIX_REGISTERED_" + id + L".EXE", true},
        {L"perdurix_stale_" + id + L".exe", false},
        {L"perdurix_made_up_" + id + L".exe", false},
        {L"system32\\notepad.exe", false},
        {L"C:notepad.exe", false},
        {L"", false},
    };
    TWinProgramStarter starter;
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.name));
        EXPECT_EQ(ShellFindsProgram(c.name), c.found);
        EXPECT_EQ(starter.FindsByName(Narrow(c.name)), c.found);
    }
    fs::remove(registered);
    EXPECT_FALSE(ShellFindsProgram(L"perdurix_registered_" + id + L".exe")) << "its file is gone";
}

// The wait is the system's: it tells of the end from a thread of its own, once.
// The starter leaves its process, and so every program it starts, in the error mode without
// the crash window, and keeps the other bits of that mode. (Wine 8 neither hands the mode on
// nor honours it: its own crash dialog is switched off in the end-to-end runs instead.)
TEST(WatchAdapters, TheStarterStartsProgramsWithoutTheCrashWindow) {
    const fs::path program = HelperCopy("crash_mode_helper.exe");
    const TEndAllAtExit cleanup{"crash_mode_helper.exe"};
    const UINT before = GetErrorMode();
    SetErrorMode((before & ~UINT{SEM_NOGPFAULTERRORBOX}) | SEM_FAILCRITICALERRORS);
    TWinProgramStarter starter;
    TStartResult started;
    std::thread([&] {
        started = starter.Start(Narrow(program.wstring()), "--exit-after 0", std::nullopt, TShowMode::Hidden);
    }).join();
    const UINT after = GetErrorMode();
    SetErrorMode(before);
    ASSERT_TRUE(started.Started()) << started.Error;
    EXPECT_EQ(after & SEM_NOGPFAULTERRORBOX, UINT{SEM_NOGPFAULTERRORBOX});
    EXPECT_EQ(after & SEM_FAILCRITICALERRORS, UINT{SEM_FAILCRITICALERRORS});
}

TEST(WatchAdapters, AWaitTellsOnceWhenItsProcessEnds) {
    const fs::path program = HelperCopy("waited_helper.exe");
    const TEndAllAtExit cleanup{"waited_helper.exe"};
    auto first = std::make_unique<RunningHelper>(program, L"Waited Helper 1");
    RunningHelper second(program, L"Waited Helper 2");
    ASSERT_NE(first->Window(), nullptr);
    ASSERT_NE(second.Window(), nullptr);

    std::mutex mutex;
    std::vector<uint32_t> ended;
    TWinProcessWaits waits;
    waits.SetOnEnded([&](uint32_t id, std::optional<uint32_t>) {
        const std::lock_guard lock(mutex);
        ended.push_back(id);
    });
    const uint32_t firstId = first->Id();
    ASSERT_TRUE(waits.Watch(firstId));
    ASSERT_TRUE(waits.Watch(second.Id()));
    waits.Unwatch(second.Id());  // given up: never told
    first.reset();               // ends it
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::lock_guard lock(mutex);
            return !ended.empty();
        },
        15s));
    waits.Unwatch(firstId);
    std::this_thread::sleep_for(200ms);
    {
        const std::lock_guard lock(mutex);
        EXPECT_EQ(ended, std::vector<uint32_t>{firstId});  // once, and not the one given up
        ended.clear();
    }
    // A process that has ended cannot be waited on, or (while the system still keeps it) its
    // wait tells of the end at once: either way the watch thread learns that it has ended.
    if (waits.Watch(firstId)) {
        EXPECT_TRUE(WaitFor(
            [&] {
                const std::lock_guard lock(mutex);
                return ended == std::vector<uint32_t>{firstId};
            },
            5s));
        waits.Unwatch(firstId);
    }
}

// The History page says how a program ended: the wait passes on the code it exited with.
TEST(WatchAdapters, AWaitTellsTheExitCode) {
    wchar_t command[] = L"cmd.exe /c exit 7";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &startup, &started));
    const TKernelHandle process(started.hProcess);  // keeps the ended process known to the system
    CloseHandle(started.hThread);

    std::mutex mutex;
    std::optional<std::optional<uint32_t>> told;
    TWinProcessWaits waits;
    waits.SetOnEnded([&](uint32_t, std::optional<uint32_t> exitCode) {
        const std::lock_guard lock(mutex);
        told = exitCode;
    });
    ASSERT_TRUE(waits.Watch(started.dwProcessId));
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::lock_guard lock(mutex);
            return told.has_value();
        },
        15s));
    waits.Unwatch(started.dwProcessId);
    const std::lock_guard lock(mutex);
    ASSERT_TRUE(told.has_value());
    EXPECT_EQ(*told, std::optional<uint32_t>(7));
}

// Processes that end by themselves at about the moment their waits are given up: a callback
// either has ended when Unwatch returns or never comes. The callback takes its time, so that
// an Unwatch that did not wait for a running one would be seen returning in the middle of it.
TEST(WatchAdapters, NoCallbackRunsOnceUnwatchHasReturnedAlsoWhenTheEndRacesIt) {
    struct TProcessRecord {
        bool Unwatched = false;
        bool Inside = false;
        int Calls = 0;
    };
    std::mutex mutex;
    std::map<uint32_t, TProcessRecord> records;
    int lateCalls = 0;   // began after Unwatch had returned
    int unfinished = 0;  // still running when Unwatch returned
    TWinProcessWaits waits;
    waits.SetOnEnded([&](uint32_t id, std::optional<uint32_t>) {
        {
            const std::lock_guard lock(mutex);
            TProcessRecord& record = records[id];
            lateCalls += record.Unwatched ? 1 : 0;
            record.Inside = true;
            ++record.Calls;
        }
        std::this_thread::sleep_for(40ms);
        const std::lock_guard lock(mutex);
        records[id].Inside = false;
    });
    constexpr int kRounds = 12;
    int told = 0;
    for (int round = 0; round < kRounds; ++round) {
        wchar_t command[] = L"cmd.exe /c exit 0";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION started{};
        ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                   nullptr, &startup, &started));
        const TKernelHandle process(started.hProcess);
        const TKernelHandle thread(started.hThread);
        const uint32_t id = started.dwProcessId;
        if (!waits.Watch(id)) {
            continue;  // ended before the wait began
        }
        // Given up before, at and after the end, in turn.
        WaitForSingleObject(process.Get(), static_cast<DWORD>(round % 4 == 0 ? 0 : 5000));
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 4 * 10));
        waits.Unwatch(id);
        const std::lock_guard lock(mutex);
        TProcessRecord& record = records[id];
        unfinished += record.Inside ? 1 : 0;
        record.Unwatched = true;
        told += record.Calls;
        EXPECT_LE(record.Calls, 1) << "told twice of one end";
    }
    std::this_thread::sleep_for(300ms);
    const std::lock_guard lock(mutex);
    EXPECT_EQ(lateCalls, 0);
    EXPECT_EQ(unfinished, 0);
    EXPECT_GT(told, 0) << "no end was told at all: the race was never run";
}

// A second Watch of a process keeps the first wait; from two threads at once too. One end, one call.
TEST(WatchAdapters, ASecondWatchOfAProcessKeepsTheFirstAndTheEndIsToldOnce) {
    const fs::path program = HelperCopy("twice_waited_helper.exe");
    const TEndAllAtExit cleanup{"twice_waited_helper.exe"};
    for (const bool together : {false, true}) {
        SCOPED_TRACE(together ? "from two threads at once" : "one after the other");
        auto helper = std::make_unique<RunningHelper>(program, L"Twice Waited Helper");
        ASSERT_NE(helper->Window(), nullptr);
        std::mutex mutex;
        int calls = 0;
        TWinProcessWaits waits;
        waits.SetOnEnded([&](uint32_t, std::optional<uint32_t>) {
            const std::lock_guard lock(mutex);
            ++calls;
        });
        const uint32_t id = helper->Id();
        if (together) {
            bool first = false;
            bool second = false;
            std::thread one([&] { first = waits.Watch(id); });
            std::thread other([&] { second = waits.Watch(id); });
            one.join();
            other.join();
            EXPECT_TRUE(first);
            EXPECT_TRUE(second);
        } else {
            ASSERT_TRUE(waits.Watch(id));
            ASSERT_TRUE(waits.Watch(id));
        }
        helper.reset();  // ends it
        EXPECT_TRUE(WaitFor(
            [&] {
                const std::lock_guard lock(mutex);
                return calls > 0;
            },
            15s));
        std::this_thread::sleep_for(300ms);
        waits.Unwatch(id);
        const std::lock_guard lock(mutex);
        EXPECT_EQ(calls, 1);
    }
}

TEST(WatchAdapters, TopLevelWindowsComeWithTheirProcess) {
    const fs::path program = HelperCopy("toplevel_helper.exe");
    RunningHelper helper(program, L"TopLevel Helper");
    ASSERT_NE(helper.Window(), nullptr);
    HWND owner = CreateWindowExW(0, L"STATIC", L"Owner", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, nullptr);
    HWND owned = CreateWindowExW(0, L"STATIC", L"Owned", WS_OVERLAPPED, 0, 0, 10, 10, owner, nullptr, nullptr,
                                 nullptr);
    TWinWindowSystem system;
    std::vector<TTopLevelWindow> windows;
    system.EnumerateTopLevelWindows(windows);
    auto listed = [&](HWND window) {
        return std::find_if(windows.begin(), windows.end(), [&](const TTopLevelWindow& w) {
            return TWinWindowSystem::FromHandle(w.Handle) == window;
        });
    };
    ASSERT_NE(listed(helper.Window()), windows.end());
    EXPECT_EQ(listed(helper.Window())->ProcessId, helper.Id());
    EXPECT_EQ(system.WindowTitle(listed(helper.Window())->Handle), "TopLevel Helper");
    ASSERT_NE(listed(owner), windows.end());
    EXPECT_EQ(listed(owner)->ProcessId, GetCurrentProcessId());
    EXPECT_EQ(listed(owned), windows.end());
    DestroyWindow(owned);
    DestroyWindow(owner);
}

// --- The watch thread against the real system ------------------------------------------------

// What the watch thread told, kept for the test's thread.
class RecordingListener : public IWatchListener {
  public:
    void CycleStarted() override {}
    void CycleEnded(const TCycleResult& result) override {
        const std::lock_guard lock(FMutex);
        FResults.push_back(result);
    }
    void StatusChanged(const std::string& text) override {
        const std::lock_guard lock(FMutex);
        FStatus.push_back(text);
    }
    void EventHappened(const TWatchEvent& event) override {
        const std::lock_guard lock(FMutex);
        FEvents.push_back(event);
    }
    size_t Cycles() {
        const std::lock_guard lock(FMutex);
        return FResults.size();
    }
    TCycleResult Last() {
        const std::lock_guard lock(FMutex);
        return FResults.back();
    }

  private:
    std::mutex FMutex;
    std::vector<TCycleResult> FResults;
    std::vector<std::string> FStatus;
    std::vector<TWatchEvent> FEvents;
};

class QuietView : public IEngineView {
  public:
    void ShowStatusText(const std::string&) override {}
    void SetBusyCursor(bool) override {}
};

struct RealSystem {
    TWinFileStore Files;
    TWinProcessSystem Processes;
    TWinServiceManager Services;
    TWinWindowSystem Windows;
    TWinProgramStarter Starter;
    TWinProcessWaits Waits;
    TWinServiceWaits ServiceWaits;
    RecordingListener Listener;
    TWatchEngine Engine{TEngineSystem{Files, Processes, Services, Windows, Starter, Waits, &ServiceWaits},
                        Listener};

    RealSystem() { Engine.Start(); }
    bool Cycle(const std::vector<TWatchEntry>& entries, const TWatchOptions& options) {
        const size_t before = Listener.Cycles();
        Engine.RequestCycle(entries, options);
        return WaitFor([&] { return Listener.Cycles() > before; }, 30s);
    }
};

std::vector<std::string> RecordedStarts(const fs::path& record) {
    std::ifstream in(record, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

// The whole road of a hung program: the system reports its window hung, the second look finds
// it still hung, taskkill ends that process alone, and once it has ended the shell starts the
// program again with the entry's start text and directory. A healthy instance of the same
// program beside it keeps running.
TEST(HungProgram, OnlyTheHungInstanceIsEndedAndThenStartedAgain) {
    const fs::path program = HelperCopy("hung_helper.exe");
    const TEndAllAtExit cleanup{"hung_helper.exe"};
    const fs::path record = TestFolder() / "hung_helper_starts.txt";
    fs::remove(record);
    const fs::path workFolder = TestFolder() / "hung helper work";
    fs::create_directories(workFolder);

    RunningHelper helper(program, L"HungHelper");
    RunningHelper healthy(program, L"HealthyHungHelper");
    ASSERT_NE(helper.Window(), nullptr);
    ASSERT_NE(healthy.Window(), nullptr);
    RealSystem system;
    TWinShell shell;
    TWinShellRunner runner(shell);
    QuietView view;
    TWatchdog watchdog(TEnginePorts{system.Files, system.Processes, system.Services, system.Windows, runner},
                       view);

    // Quoted arguments would be dropped with the quotes (the parameters start after the last
    // quote), so this start text has none.
    const std::string start =
        "\"" + Narrow(program.wstring()) + "\" --title HungHelper --record " + Narrow(record.wstring());
    const std::vector<TWatchEntry> entries = {{1, "hung_helper.exe", start, Narrow(workFolder.wstring())}};
    const TWatchOptions options{true, false, true, TStartDirectoryMode::UseExecutableDirectory};
    ASSERT_TRUE(system.Cycle(entries, options));
    EXPECT_TRUE(RecordedStarts(record).empty());  // a responding program is left alone
    EXPECT_EQ(watchdog.IsAppResponding("HUNG_HELPER.EXE"), TResponsiveness::Responding);

    PostMessageW(helper.Window(), WM_COMMAND, 4242, 0);
    ASSERT_TRUE(WaitFor(
        [&] { return !system.Windows.IsWindowResponding(TWinWindowSystem::ToHandle(helper.Window())); },
        20s));

    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(system.Cycle(entries, options));
    EXPECT_GE(std::chrono::steady_clock::now() - before, TRestartTimings{}.HungSecondLook);
    EXPECT_EQ(system.Listener.Last().Status, "");
    EXPECT_TRUE(helper.Ended());  // the new start waited for it
    ASSERT_TRUE(WaitFor([&] { return RecordedStarts(record).size() == 1; }, 15s));
    const std::string line = RecordedStarts(record).front();
    const size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos);
    EXPECT_TRUE(SamePath(line.substr(0, tab), Narrow(workFolder.wstring()))) << line;
    EXPECT_NE(line.find("--record"), std::string::npos) << line;

    EXPECT_TRUE(WaitFor([] { return FindTopLevel(L"HungHelper") != nullptr; }, 10s));
    EXPECT_FALSE(healthy.Ended()) << "the healthy instance was ended too";
    EXPECT_NE(FindTopLevel(L"HealthyHungHelper"), nullptr);
    EXPECT_EQ(ProcessesNamed("hung_helper.exe").size(), 2u);
}

// The hung restart's hold on a process: it runs while that process runs, hung or not, and says
// so no longer once the process has ended, whatever process may come to run under its ID. No
// process, no hold.
TEST(ProcessHold, RunsUntilItsOwnProcessHasEnded) {
    const fs::path program = HelperCopy("held_helper.exe");
    const TEndAllAtExit cleanup{"held_helper.exe"};
    auto helper = std::make_unique<RunningHelper>(program, L"HeldHelper");
    ASSERT_NE(helper->Window(), nullptr);
    PostMessageW(helper->Window(), WM_COMMAND, 4242, 0);  // its window stops answering
    TWinProcessSystem processes;
    std::unique_ptr<IProcessHold> hold;
    // From the watch thread, as the check cycle takes it.
    std::thread([&] { hold = processes.Hold(helper->Id()); }).join();
    ASSERT_NE(hold, nullptr);
    EXPECT_TRUE(hold->Runs());
    const std::unique_ptr<IProcessHold> second = processes.Hold(helper->Id());
    ASSERT_NE(second, nullptr);
    helper.reset();  // ended
    EXPECT_FALSE(hold->Runs());
    EXPECT_FALSE(second->Runs());
    RunningHelper next(program, L"HeldHelperNext");
    EXPECT_FALSE(hold->Runs()) << "a new process is another process";
    EXPECT_EQ(processes.Hold(0), nullptr);
}

// Told by the system's wait, not by the next cycle: the cycle runs once, here. The program
// was not started by the watchdog, so nothing says it exits quickly: it is started at once.
TEST(WatchEngine, AKilledProgramIsStartedAgainAtOnce) {
    const fs::path program = HelperCopy("atonce_helper.exe");
    const TEndAllAtExit cleanup{"atonce_helper.exe"};
    auto running = std::make_unique<RunningHelper>(program, L"AtOnceHelper");
    ASSERT_NE(running->Window(), nullptr);
    const uint32_t first = running->Id();
    RealSystem system;
    const std::vector<TWatchEntry> entries = {
        {1, "atonce_helper.exe", "\"" + Narrow(program.wstring()) + "\" --title AtOnceHelper", ""}};
    ASSERT_TRUE(system.Cycle(entries, TWatchOptions{}));
    EXPECT_EQ(ProcessesNamed("atonce_helper.exe"), std::vector<uint32_t>{first});  // running: left alone
    running.reset();                                                               // killed
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::vector<uint32_t> now = ProcessesNamed("atonce_helper.exe");
            return now.size() == 1 && now.front() != first;
        },
        15s));
    EXPECT_EQ(system.Listener.Cycles(), 1u);
}

// The watch thread with the real adapters: a start text that names the program without a folder
// starts it, as the shell finds it beside the running program, from any current folder; a
// made-up name stays "File not found".
TEST(ProgramSearch, TheCycleStartsAProgramNamedWithoutAFolder) {
    HelperCopy("bare_helper.exe");
    const TEndAllAtExit cleanup{"bare_helper.exe"};
    const fs::path before = fs::current_path();
    fs::current_path(fs::temp_directory_path());  // no copy of the helper in the current folder
    RealSystem system;
    const TWatchOptions options{true, false, false, TStartDirectoryMode::UseExecutableDirectory};
    const bool cycled =
        system.Cycle({{1, "bare_helper.exe", "\"bare_helper.exe\" --title BareHelper", ""}}, options);
    const TCycleResult result = system.Listener.Last();
    const bool made_up = system.Cycle({{2, "perdurix_made_up.exe", "perdurix_made_up.exe", ""}}, options);
    fs::current_path(before);
    ASSERT_TRUE(cycled && made_up);
    EXPECT_EQ(result.Status, "");
    EXPECT_TRUE(WaitFor([] { return FindTopLevel(L"BareHelper") != nullptr; }, 15s));
    EXPECT_EQ(ProcessesNamed("bare_helper.exe").size(), 1u);
    EXPECT_EQ(system.Listener.Last().Status, "File not found: perdurix_made_up.exe");
}

// --- Names as the file system compares them ------------------------------------------------

std::string Utf8Of(char16_t unit) {
    return Utf16ToUtf8(std::u16string(1, unit));
}

// Core's rule for file names against the system's CompareStringOrdinal with case ignored, for
// every code unit of the BMP and each of its likely partners (the system's own upper and lower
// case of it, and the rule's upper case): the rule calls two units the same exactly when the system does.
TEST(FileNameCase, CoreRuleAgreesWithCompareStringOrdinal) {
    auto systemSame = [](char16_t a, char16_t b) {
        const auto* wa = reinterpret_cast<const wchar_t*>(&a);
        const auto* wb = reinterpret_cast<const wchar_t*>(&b);
        return CompareStringOrdinal(wa, 1, wb, 1, TRUE) == CSTR_EQUAL;
    };
    auto mapped = [](char16_t unit, DWORD flags) {
        wchar_t out = 0;
        const auto in = static_cast<wchar_t>(unit);
        return LCMapStringEx(LOCALE_NAME_INVARIANT, flags, &in, 1, &out, 1, nullptr, nullptr, 0) == 1
                   ? static_cast<char16_t>(out)
                   : unit;
    };
    int disagreements = 0;
    for (char32_t code = 1; code <= 0xFFFF; ++code) {
        const auto unit = static_cast<char16_t>(code);
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            continue;  // a lone surrogate is no text of its own; pairs are never folded
        }
        const std::string folded = FoldFileName(Utf8Of(unit));
        const std::u16string foldedUnits = Utf8ToUtf16(folded);
        ASSERT_EQ(foldedUnits.size(), 1u) << std::hex << static_cast<uint32_t>(code);
        const std::vector<char16_t> partners = {foldedUnits[0], mapped(unit, LCMAP_UPPERCASE),
                                                mapped(unit, LCMAP_LOWERCASE)};
        for (char16_t partner : partners) {
            const bool ruleSame = folded == FoldFileName(Utf8Of(partner));
            if (ruleSame != systemSame(unit, partner) && ++disagreements <= 20) {
                ADD_FAILURE() << std::hex << "U+" << static_cast<uint32_t>(unit) << " and U+"
                              << static_cast<uint32_t>(partner) << ": rule " << ruleSame << ", system "
                              << !ruleSame;
            }
        }
    }
    EXPECT_EQ(disagreements, 0);
}

// The same with whole names, as the check cycle and the window match meet them.
TEST(FileNameCase, NamesCompareAsTheSystemComparesThem) {
    const std::vector<std::pair<std::u16string, std::u16string>> pairs = {
        {u"h\u00E9lper.exe", u"H\u00C9LPER.EXE"},
        {u"h\u00E9lper.exe", u"HELPER.EXE"},
        {u"stra\u00DFe.exe", u"STRASSE.EXE"},
        {u"stra\u00DFe.exe",
         u"STRA\u1E9E"
         u"E.EXE"},
        {u"\u03C3\u03C2.exe", u"\u03A3\u03A3.EXE"},
        {u"\u043F\u0440\u0438.exe", u"\u041F\u0420\u0418.EXE"},
        {u"k\u0131y\u0131.exe", u"KIYI.EXE"},
        {u"Istanbul.exe", u"\u0130STANBUL.EXE"},
        {u"istanbul.exe", u"ISTANBUL.EXE"},
        {u"\U00010428.exe", u"\U00010400.EXE"},
    };
    for (const auto& [a, b] : pairs) {
        const std::string a8 = Utf16ToUtf8(a);
        const std::string b8 = Utf16ToUtf8(b);
        SCOPED_TRACE(a8 + " / " + b8);
        const bool system =
            CompareStringOrdinal(reinterpret_cast<const wchar_t*>(a.c_str()), -1,
                                 reinterpret_cast<const wchar_t*>(b.c_str()), -1, TRUE) == CSTR_EQUAL;
        EXPECT_EQ(FoldFileName(a8) == FoldFileName(b8), system);
    }
}

// A watched service that stops is started again at once with the system's net, without a cycle.
TEST(WatchEngine, AStoppedServiceIsStartedAgainAtOnce) {
    const wchar_t* name = L"BITS";  // a service no other test uses
    ControlServiceAsAdministrator(name, true);
    ASSERT_TRUE(WaitFor([&] { return ServiceState(name) == SERVICE_RUNNING; }, 15s));
    RealSystem system;
    ASSERT_TRUE(system.Cycle({{1, "BITS", "[SERVICE]", ""}}, TWatchOptions{}));
    ASSERT_TRUE(ControlServiceAsAdministrator(name, false));
    ASSERT_TRUE(WaitFor([&] { return ServiceState(name) != SERVICE_RUNNING; }, 15s));
    EXPECT_TRUE(WaitFor([&] { return ServiceState(name) == SERVICE_RUNNING; }, 30s)) << "not started again";
    EXPECT_EQ(system.Listener.Cycles(), 1u);
}

// --- Windows' own tools ----------------------------------------------------------------------

// The IDs of the processes whose executable is `program`.
std::vector<uint32_t> RunningFrom(const fs::path& program) {
    TWinProcessSystem system;
    TProcesses list(system);
    list.ReadSystem();
    std::vector<uint32_t> ids;
    for (int32_t i = 0; i < list.Count(); ++i) {
        if (SamePath(list.At(i)->Path(), Narrow(program.wstring()))) {
            ids.push_back(list.At(i)->ID());
        }
    }
    return ids;
}

// Programs of other people's making that carry the names of Windows' own tools, beside this
// test program; ended and removed when the test ends.
struct TPlantedTools {
    std::vector<fs::path> Programs;
    ~TPlantedTools() {
        for (const fs::path& program : Programs) {
            for (uint32_t id : RunningFrom(program)) {
                if (const TKernelHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
                    process) {
                    TerminateProcess(process.Get(), 0);
                    WaitForSingleObject(process.Get(), 5000);
                }
            }
            std::error_code ignored;
            fs::remove(program, ignored);
        }
    }
};

TEST(SystemTools, NamedByTheirPathsInTheSystemFolders) {
    wchar_t system[MAX_PATH] = {};
    wchar_t windows[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
    struct Case {
        TSystemTool tool;
        fs::path expected;
    };
    for (const Case& c : {Case{TSystemTool::Net, fs::path(system) / "net.exe"},
                          Case{TSystemTool::Taskkill, fs::path(system) / "taskkill.exe"},
                          Case{TSystemTool::Notepad, fs::path(system) / "notepad.exe"},
                          Case{TSystemTool::Explorer, fs::path(windows) / "explorer.exe"}}) {
        SCOPED_TRACE(Narrow(c.expected.wstring()));
        const std::wstring path = SystemToolPath(c.tool);
        EXPECT_TRUE(SamePath(Narrow(path), Narrow(c.expected.wstring()))) << Narrow(path);
        const DWORD attributes = GetFileAttributesW(path.c_str());
        EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            << "the tool is there";
    }
}

// A bare "net" or "taskkill" is looked for in the program's own folder first. Copies of another
// program planted there under those names must not be run: the system's taskkill ends the
// process it is asked to end, and neither copy ever starts.
TEST(SystemTools, CopiesPlantedBesideTheProgramAreNotRun) {
    TPlantedTools planted{{HelperCopy("net.exe"), HelperCopy("taskkill.exe")}};
    for (const fs::path& program : planted.Programs) {
        ASSERT_TRUE(fs::exists(program));
    }
    const fs::path victimProgram = HelperCopy("planted_tools_victim.exe");
    const TEndAllAtExit cleanup{"planted_tools_victim.exe"};
    RunningHelper victim(victimProgram, L"PlantedToolsVictim");
    ASSERT_NE(victim.Window(), nullptr);

    TWinShell shell;
    TWinShellRunner runner(shell);
    runner.OpenSystemTool(false, TSystemTool::Taskkill, "/F /IM \"planted_tools_victim.exe\"",
                          TShowMode::Hidden);
    runner.OpenSystemTool(false, TSystemTool::Net, "start \"PerdurixNoSuchService\"", TShowMode::Hidden);

    EXPECT_TRUE(WaitFor([&] { return victim.Ended(); }, 15s)) << "the system's taskkill ended it";
    // A planted copy shows its window within a second or two of being started.
    EXPECT_FALSE(WaitFor(
        [&] {
            return !RunningFrom(planted.Programs[0]).empty() || !RunningFrom(planted.Programs[1]).empty();
        },
        4s))
        << "a copy planted beside the program was run";
}

}  // namespace
}  // namespace perdurix::win
