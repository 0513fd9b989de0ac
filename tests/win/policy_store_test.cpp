// Group Policy's values in the registry of the Wine prefix: written as an administrator's tool
// writes them (reg.exe, RegSetKeyValueW), read by the adapter, the machine's over the user's.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "win/platform/policy_store.h"
#include "win/platform/strings.h"

namespace perdurix::win {
namespace {

// A key of this test alone, below the policies' own: the tests of a run share the prefix, and
// the program's key is left to the program.
class PolicyStoreTest : public ::testing::Test {
  protected:
    void TearDown() override {
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            ::RegDeleteTreeW(root, Key.c_str());
            ::RegDeleteKeyExW(root, Key.c_str(), KEY_WOW64_64KEY, 0);
        }
    }

    void SetDword(HKEY root, const wchar_t* name, DWORD value) {
        ASSERT_EQ(::RegSetKeyValueW(root, Key.c_str(), name, REG_DWORD, &value, sizeof(value)),
                  ERROR_SUCCESS);
    }
    void SetString(HKEY root, const wchar_t* name, const std::wstring& text, DWORD type = REG_SZ) {
        ASSERT_EQ(::RegSetKeyValueW(root, Key.c_str(), name, type, text.c_str(),
                                    static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }

    // reg.exe of the system, as a deployment script runs it; its exit code.
    static DWORD RunReg(const std::wstring& arguments) {
        std::wstring commandLine = L"reg.exe " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                              nullptr, &startup, &process)) {
            return ::GetLastError() | 0x80000000u;
        }
        ::WaitForSingleObject(process.hProcess, 30000);
        DWORD code = 0;
        ::GetExitCodeProcess(process.hProcess, &code);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        return code;
    }

    const std::wstring Key =
        Widen(std::string(kPolicyKey) + "Test-" + std::to_string(::GetCurrentProcessId()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(PolicyStoreTest, AMissingKeyOrValueIsNoPolicy) {
    TWinPolicyStore store(HKEY_CURRENT_USER, Key);
    EXPECT_EQ(store.Read("AutoCheck"), std::nullopt);
    SetDword(HKEY_CURRENT_USER, L"Period", 30);
    EXPECT_EQ(store.Read("AutoCheck"), std::nullopt);
    EXPECT_EQ(ReadPolicies(store), [] {
        TPolicies only;
        only.Period = 30;
        return only;
    }());
}

TEST_F(PolicyStoreTest, ReadsNumbersAndTextsAndNoOtherType) {
    SetDword(HKEY_CURRENT_USER, L"AutoCheck", 0);
    SetDword(HKEY_CURRENT_USER, L"Period", 0xFFFFFFFF);
    SetString(HKEY_CURRENT_USER, L"ListFile", L"\\\\srv\\share\\J\u00fcrgen.csv");
    SetString(HKEY_CURRENT_USER, L"NotifyFromTray", L"OFF");
    SetString(HKEY_CURRENT_USER, L"MetricsFolder", L"%TEMP%\\m", REG_EXPAND_SZ);
    const BYTE bytes[] = {1, 0, 0, 0};
    ASSERT_EQ(
        ::RegSetKeyValueW(HKEY_CURRENT_USER, Key.c_str(), L"KeepRunning", REG_BINARY, bytes, sizeof(bytes)),
        ERROR_SUCCESS);
    TWinPolicyStore store(HKEY_CURRENT_USER, Key);
    EXPECT_EQ(store.Read("AutoCheck"), TPolicyValue(uint32_t{0}));
    EXPECT_EQ(store.Read("Period"), TPolicyValue(uint32_t{0xFFFFFFFF}));
    EXPECT_EQ(store.Read("ListFile"), TPolicyValue(std::string("\\\\srv\\share\\J\xC3\xBCrgen.csv")));
    EXPECT_EQ(store.Read("NotifyFromTray"), TPolicyValue(std::string("OFF")));
    EXPECT_EQ(store.Read("MetricsFolder"), std::nullopt) << "the ADMX writes texts as REG_SZ only";
    EXPECT_EQ(store.Read("KeepRunning"), std::nullopt);
}

TEST_F(PolicyStoreTest, ValuesWrittenByRegAreReadAndTheMachineWins) {
    const std::wstring user = L"HKCU\\" + Key;
    const std::wstring machine = L"HKLM\\" + Key;
    ASSERT_EQ(RunReg(L"add \"" + user + L"\" /v DisableExit /t REG_DWORD /d 0 /f"), 0u);
    ASSERT_EQ(RunReg(L"add \"" + user + L"\" /v Period /t REG_DWORD /d 120 /f"), 0u);
    ASSERT_EQ(RunReg(L"add \"" + user + L"\" /v MetricsFolder /t REG_SZ /d \"C:\\User Metrics\" /f"), 0u);
    ASSERT_EQ(RunReg(L"add \"" + machine + L"\" /v DisableExit /t REG_DWORD /d 1 /f"), 0u);
    ASSERT_EQ(RunReg(L"add \"" + machine + L"\" /v AutoCheck /t REG_SZ /d ON /f"), 0u);
    ASSERT_EQ(RunReg(L"add \"" + machine + L"\" /v Period /t REG_DWORD /d 5 /f"), 0u);  // out of range

    TWinPolicyStore machineStore(HKEY_LOCAL_MACHINE, Key);
    TWinPolicyStore userStore(HKEY_CURRENT_USER, Key);
    const TPolicies policies = ReadPolicies(machineStore, userStore);
    EXPECT_EQ(policies.DisableExit, true) << "the machine's value wins";
    EXPECT_EQ(policies.AutoCheck, true);
    EXPECT_EQ(policies.Period, 120) << "the machine's value out of range leaves the user's";
    EXPECT_EQ(policies.MetricsFolder, "C:\\User Metrics");
    EXPECT_EQ(policies.Ignored, std::vector<std::string>{"Period"});
    EXPECT_EQ(ReadPolicies(userStore).DisableExit, false);
}

}  // namespace
}  // namespace perdurix::win
