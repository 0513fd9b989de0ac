// The guardian of "Keep Perdurix Running" for real: a copy of perdurix.exe in a folder of the
// test's own runs "/guard" over a stand-in Perdurix (the watched helper, or this test program
// itself) and starts that copy again, as the real program, when the stand-in is killed; the
// deliberate-end event ends it; and TGuardianLink starts a killed guardian again.
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/app/guardian.h"
#include "core/app/single_instance.h"
#include "helper_process.h"
#include "win/app/guardian.h"
#include "win/app/single_instance.h"
#include "win/platform/handle.h"
#include "win/platform/processes.h"
#include "win/platform/strings.h"

namespace perdurix::win {
namespace {

using testing::HelperCopy;
using testing::TestFolder;
using testing::WaitFor;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The command line of another process, read from its process parameters, where the system keeps
// it (Wine 8 answers no query for it directly).
std::string CommandLineOf(DWORD processId) {
    using TQuery = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
    const auto query = reinterpret_cast<TQuery>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    const TKernelHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
    PROCESS_BASIC_INFORMATION basic{};
    if (query == nullptr || !process ||
        query(process.Get(), ProcessBasicInformation, &basic, sizeof(basic), nullptr) < 0) {
        return {};
    }
    PEB peb{};
    RTL_USER_PROCESS_PARAMETERS parameters{};
    if (!ReadProcessMemory(process.Get(), basic.PebBaseAddress, &peb, sizeof(peb), nullptr) ||
        !ReadProcessMemory(process.Get(), peb.ProcessParameters, &parameters, sizeof(parameters), nullptr)) {
        return {};
    }
    std::wstring text(parameters.CommandLine.Length / sizeof(wchar_t), L'\0');
    if (!ReadProcessMemory(process.Get(), parameters.CommandLine.Buffer, text.data(),
                           parameters.CommandLine.Length, nullptr)) {
        return {};
    }
    return Narrow(text);
}

bool HasEnded(HANDLE process, DWORD milliseconds = 0) {
    return WaitForSingleObject(process, milliseconds) == WAIT_OBJECT_0;
}

// A folder of the test's own with a copy of perdurix.exe, which is then also the data folder of
// every Perdurix the guardian starts there. Whatever runs from it is ended, and the folder
// removed, when the test ends.
class GuardianTest : public ::testing::Test {
  protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        FFolder = fs::path(temp) /
                  (L"perdurix-guard-" + std::to_wstring(GetCurrentProcessId()) + L"-" + Widen(test->name()));
        fs::create_directories(FFolder);
        FProgram = FFolder / "perdurix.exe";
        ASSERT_TRUE(CopyFileW((TestFolder() / "perdurix.exe").c_str(), FProgram.c_str(), FALSE));
        FFolderKey = DataFolderKeyOf(Narrow(FFolder.wstring()));
    }

    void TearDown() override {
        // Guardians first, so that none starts a Perdurix that is being ended.
        for (int round = 0; round < 20 && !Running().empty(); ++round) {
            std::vector<DWORD> running = Running();
            std::stable_partition(running.begin(), running.end(), [](DWORD id) {
                return CommandLineOf(id).find(" /guard ") != std::string::npos;
            });
            for (const DWORD id : running) {
                const TKernelHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
                if (process) {
                    TerminateProcess(process.Get(), 9);
                    WaitForSingleObject(process.Get(), 5000);
                }
            }
        }
        if (FStandIn) {
            TerminateProcess(FStandIn.Get(), 9);
            WaitForSingleObject(FStandIn.Get(), 5000);
        }
        std::error_code ignored;
        for (int attempt = 0; attempt < 50 && fs::exists(FFolder); ++attempt) {
            fs::remove_all(FFolder, ignored);
            Sleep(100);
        }
    }

    // The processes of the folder's perdurix.exe: guardians and the Perdurix they started.
    std::vector<DWORD> Running() const {
        std::vector<DWORD> found;
        const TFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof(entry);
        for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more;
             more = Process32NextW(snapshot.Get(), &entry)) {
            if (_wcsicmp(entry.szExeFile, L"perdurix.exe") == 0 &&
                _wcsicmp(Widen(ProcessImagePath(entry.th32ProcessID)).c_str(), FProgram.c_str()) == 0) {
                found.push_back(entry.th32ProcessID);
            }
        }
        return found;
    }

    // The one process of the folder's program that is not among `known`; none while there is none.
    std::optional<DWORD> NewProcess(const std::vector<DWORD>& known) const {
        for (const DWORD id : Running()) {
            if (std::find(known.begin(), known.end(), id) == known.end()) {
                return id;
            }
        }
        return std::nullopt;
    }

    std::optional<DWORD> WaitForNewProcess(const std::vector<DWORD>& known,
                                           std::chrono::milliseconds limit) const {
        std::optional<DWORD> found;
        WaitFor([&] { return (found = NewProcess(known)).has_value(); }, limit);
        return found;
    }

    TKernelHandle Start(const std::string& commandLine, DWORD* id = nullptr) const {
        std::wstring line = Widen(commandLine);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, FFolder.c_str(),
                            &startup, &info)) {
            return {};
        }
        const TKernelHandle thread(info.hThread);
        if (id != nullptr) {
            *id = info.dwProcessId;
        }
        return TKernelHandle(info.hProcess);
    }

    // The stand-in Perdurix: an idle helper with no window.
    DWORD StartStandIn() {
        DWORD id = 0;
        FStandIn =
            Start("\"" + Narrow(HelperCopy("guarded_stand_in.exe", FFolder).wstring()) + "\" --idle", &id);
        return id;
    }

    // The guardian over `guarded`, once it listens: its event for that process exists.
    TKernelHandle StartGuardian(DWORD guarded, DWORD* id) const {
        TKernelHandle guardian = Start(GuardCommandLine(Narrow(FProgram.wstring()), guarded, FFolderKey), id);
        const bool listening = WaitFor([&] { return static_cast<bool>(EndEvent(guarded)); }, 10s);
        EXPECT_TRUE(listening) << "the guardian made no event for process " << guarded;
        return guardian;
    }

    // What a Perdurix does before it ends on purpose.
    TKernelHandle EndEvent(DWORD guarded) const {
        return TKernelHandle(OpenEventW(EVENT_MODIFY_STATE, FALSE,
                                        Widen(DeliberateEndEventName(FFolderKey, guarded)).c_str()));
    }

    static void Kill(DWORD id) {
        const TKernelHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
        ASSERT_TRUE(process) << id;
        TerminateProcess(process.Get(), 1);
        WaitForSingleObject(process.Get(), 5000);
    }

    fs::path FFolder;
    fs::path FProgram;
    std::string FFolderKey;
    TKernelHandle FStandIn;
};

// As wWinMain reads it back: each folder the link may pass arrives whole.
TEST_F(GuardianTest, GuardCommandLineSurvivesTheSystemsSplitting) {
    for (const std::string folder :
         {"C:", "C:\\", "Z:\\tmp\\a folder\\", "\\\\server\\share", "C:\\x \"y\"\\z"}) {
        SCOPED_TRACE(folder);
        const std::wstring line = Widen(GuardCommandLine("C:\\Program Files\\P\\perdurix.exe", 4321, folder));
        int count = 0;
        const TLocalMemory<LPWSTR> split(CommandLineToArgvW(line.c_str(), &count));
        ASSERT_TRUE(split);
        ASSERT_EQ(count, 4);
        EXPECT_EQ(Narrow(split.Get()[0]), "C:\\Program Files\\P\\perdurix.exe");
        const std::optional<TGuardCommand> read =
            ParseGuardCommand({Narrow(split.Get()[1]), Narrow(split.Get()[2]), Narrow(split.Get()[3])});
        ASSERT_TRUE(read);
        EXPECT_EQ(read->ProcessId, 4321u);
        EXPECT_EQ(read->DataFolder, folder);
    }
}

// Killed, the guarded Perdurix comes back as the real program with the facts, and the new one is
// guarded in turn; until its deliberate-end event is set, after which nothing comes back.
TEST_F(GuardianTest, AKilledPerdurixIsStartedAgainUntilItEndsOnPurpose) {
    const DWORD standIn = StartStandIn();
    ASSERT_NE(standIn, 0u);
    DWORD guardianId = 0;
    const TKernelHandle guardian = StartGuardian(standIn, &guardianId);
    ASSERT_TRUE(guardian);

    Kill(standIn);
    const std::optional<DWORD> first = WaitForNewProcess({guardianId}, 2s);
    ASSERT_TRUE(first) << "nothing started within 2 s";
    EXPECT_EQ(CommandLineOf(*first), RestartCommandLine(Narrow(FProgram.wstring()),
                                                        TRestartFacts{1, static_cast<uint32_t>(guardianId)}));

    // It ran for less than 10 s: the next start waits 2 s, and comes all the same.
    ASSERT_TRUE(WaitFor([&] { return static_cast<bool>(EndEvent(*first)); }, 5s))
        << "no event for the new one";
    const auto killed = std::chrono::steady_clock::now();
    Kill(*first);
    const std::optional<DWORD> second = WaitForNewProcess({guardianId}, 6s);
    ASSERT_TRUE(second) << "the restarted Perdurix was not guarded";
    EXPECT_GE(std::chrono::steady_clock::now() - killed, 1500ms);
    EXPECT_NE(CommandLineOf(*second).find("/restarted 1 /guardian " + std::to_string(guardianId)),
              std::string::npos);

    // Told, the guardian ends at once, before Perdurix does.
    const TKernelHandle told = EndEvent(*second);
    ASSERT_TRUE(told);
    SetEvent(told.Get());
    ASSERT_TRUE(HasEnded(guardian.Get(), 5000));
    DWORD exitCode = 99;
    GetExitCodeProcess(guardian.Get(), &exitCode);
    EXPECT_EQ(exitCode, 0u);
    Kill(*second);
    Sleep(3000);
    EXPECT_EQ(Running(), std::vector<DWORD>{});
}

TEST_F(GuardianTest, ADeliberateEndLeavesNothingToStart) {
    const DWORD standIn = StartStandIn();
    DWORD guardianId = 0;
    const TKernelHandle guardian = StartGuardian(standIn, &guardianId);
    ASSERT_TRUE(guardian);

    const TKernelHandle told = EndEvent(standIn);
    ASSERT_TRUE(told);
    SetEvent(told.Get());
    ASSERT_TRUE(HasEnded(guardian.Get(), 5000));
    Kill(standIn);
    Sleep(3000);
    EXPECT_EQ(Running(), std::vector<DWORD>{});
}

// The guardian starts a Perdurix while another instance holds the data folder: that start ends
// at once, says so, and the guardian ends with it instead of starting it over and over.
TEST_F(GuardianTest, ARestartThatFindsTheFolderTakenEndsTheGuardian) {
    DWORD holderId = 0;
    const TKernelHandle holder = Start("\"" + Narrow(FProgram.wstring()) + "\" /auto", &holderId);
    ASSERT_TRUE(holder);
    ASSERT_TRUE(WaitFor(
        [&] {
            return static_cast<bool>(TKernelHandle(
                OpenMutexW(SYNCHRONIZE, FALSE, Widen(DataFolderMutexName(FFolderKey)).c_str())));
        },
        20s))
        << "the first Perdurix never took its folder";

    const DWORD standIn = StartStandIn();
    DWORD guardianId = 0;
    const TKernelHandle guardian = StartGuardian(standIn, &guardianId);
    ASSERT_TRUE(guardian);
    Kill(standIn);
    ASSERT_TRUE(HasEnded(guardian.Get(), 20000)) << "the guardian kept going";
    DWORD exitCode = 99;
    GetExitCodeProcess(guardian.Get(), &exitCode);
    EXPECT_EQ(exitCode, 0u);
    EXPECT_TRUE(WaitFor([&] { return Running() == std::vector<DWORD>{holderId}; }, 10s));
}

// This test program is the guarded Perdurix here: its link starts the guardian, starts a killed
// one again at once and the next not before 10 s, and Stop ends the last.
TEST_F(GuardianTest, TheLinkStartsAKilledGuardianAgainAtMostOnceInTenSeconds) {
    TGuardianLink link(Narrow(FProgram.wstring()), FFolderKey);
    ASSERT_TRUE(link.Start());
    const std::optional<uint32_t> first = link.GuardianProcessId();
    ASSERT_TRUE(first);
    EXPECT_EQ(CommandLineOf(*first),
              GuardCommandLine(Narrow(FProgram.wstring()), GetCurrentProcessId(), FFolderKey));

    Kill(*first);
    std::optional<uint32_t> second;
    ASSERT_TRUE(WaitFor([&] { return (second = link.GuardianProcessId()).has_value(); }, 2s));
    EXPECT_NE(*second, *first);

    const auto restarted = std::chrono::steady_clock::now();
    Kill(*second);
    Sleep(3000);
    EXPECT_FALSE(link.GuardianProcessId()) << "started again within 10 s of the last restart";
    std::optional<uint32_t> third;
    ASSERT_TRUE(WaitFor([&] { return (third = link.GuardianProcessId()).has_value(); }, 12s));
    EXPECT_GE(std::chrono::steady_clock::now() - restarted, 9s);

    const TKernelHandle last(OpenProcess(SYNCHRONIZE, FALSE, *third));
    link.Stop();
    EXPECT_FALSE(link.Guarding());
    EXPECT_TRUE(HasEnded(last.Get(), 5000));
    Sleep(1500);
    EXPECT_EQ(Running(), std::vector<DWORD>{});
}

// A Perdurix that a guardian started watches that guardian instead of starting a second one, and
// its deliberate end reaches it.
TEST_F(GuardianTest, TheLinkWatchesTheGuardianThatStartedItAndTellsIt) {
    DWORD guardianId = 0;
    const TKernelHandle guardian = StartGuardian(GetCurrentProcessId(), &guardianId);
    ASSERT_TRUE(guardian);
    TGuardianLink link(Narrow(FProgram.wstring()), FFolderKey);
    ASSERT_TRUE(link.Start(guardianId));
    EXPECT_EQ(link.GuardianProcessId(), guardianId);
    Sleep(500);
    EXPECT_EQ(Running(), std::vector<DWORD>{guardianId});

    link.TellDeliberateEnd(TDeliberateEnd::Exit);
    EXPECT_TRUE(HasEnded(guardian.Get(), 5000));
    Sleep(1500);
    EXPECT_EQ(Running(), std::vector<DWORD>{}) << "a guardian told of the end was started again";
}

// The start that finds its folder taken has no link: the free call reaches its guardian.
TEST_F(GuardianTest, AStartWithoutALinkTellsItsGuardianAllTheSame) {
    DWORD guardianId = 0;
    const TKernelHandle guardian = StartGuardian(GetCurrentProcessId(), &guardianId);
    ASSERT_TRUE(guardian);
    TellGuardianDeliberateEnd(FFolderKey, TDeliberateEnd::FolderTaken);
    EXPECT_TRUE(HasEnded(guardian.Get(), 5000));
}

}  // namespace
}  // namespace perdurix::win
