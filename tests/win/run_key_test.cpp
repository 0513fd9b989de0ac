// The Run key adapter against the registry of the Wine prefix, and the file system's comparison
// of paths that decides whether its value names the program.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "win/platform/environment.h"
#include "win/platform/handle.h"
#include "win/platform/run_key.h"
#include "win/platform/strings.h"

namespace perdurix::win {
namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// A value name of this test alone: the tests of one run share the prefix's Run key, and the
// program's own "Perdurix" is left to the program.
class RunKeyTest : public ::testing::Test {
  protected:
    void TearDown() override { ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, Widen(Name).c_str()); }

    // What the registry holds, read past the adapter.
    std::optional<std::pair<DWORD, std::wstring>> Stored() const {
        DWORD type = 0;
        wchar_t data[512] = {};
        DWORD bytes = sizeof(data);
        if (::RegGetValueW(HKEY_CURRENT_USER, kRunKey, Widen(Name).c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type,
                           data, &bytes) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        return std::make_pair(type, std::wstring(data));
    }

    const std::string Name = "PerdurixTest-" + std::to_string(::GetCurrentProcessId()) + "-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    TWinRunKey RunKey;
};

TEST_F(RunKeyTest, WritesAStringReadsItBackAndRemovesIt) {
    // Non-ASCII and blanks, as a user's folder may have them: "C:\Users\Jürgen\Meine Tools\perdurix.exe"
    const std::string command = "\"C:\\Users\\J\xC3\xBCrgen\\Meine Tools\\perdurix.exe\" /auto";
    ASSERT_EQ(RunKey.Read(Name), std::nullopt);
    RunKey.Write(Name, command);
    EXPECT_EQ(Stored(), std::make_pair(static_cast<DWORD>(REG_SZ), Widen(command)));
    EXPECT_EQ(RunKey.Read(Name), command);

    RunKey.Write(Name, "\"D:\\perdurix.exe\"");  // a second write replaces the text
    EXPECT_EQ(RunKey.Read(Name), "\"D:\\perdurix.exe\"");

    RunKey.Remove(Name);
    EXPECT_EQ(Stored(), std::nullopt);
    EXPECT_EQ(RunKey.Read(Name), std::nullopt);
    EXPECT_NO_THROW(RunKey.Remove(Name)) << "a missing value is no failure";
}

TEST_F(RunKeyTest, ReadsAnEmptyTextAsTextAndOtherTypesAsNone) {
    RunKey.Write(Name, "");
    EXPECT_EQ(RunKey.Read(Name), std::string());

    const DWORD number = 1;
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, Widen(Name).c_str(), REG_DWORD, &number,
                                sizeof(number)),
              ERROR_SUCCESS);
    EXPECT_EQ(RunKey.Read(Name), std::nullopt);
}

// Windows expands the variables of such a value when it starts it at log-on; so does the read.
TEST_F(RunKeyTest, ReadsAnExpandableStringWithItsVariablesExpanded) {
    const std::wstring stored = L"\"%SystemRoot%\\perdurix.exe\" /auto";
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, Widen(Name).c_str(), REG_EXPAND_SZ,
                                stored.c_str(), static_cast<DWORD>((stored.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    wchar_t expanded[MAX_PATH] = {};
    ASSERT_GT(::ExpandEnvironmentStringsW(stored.c_str(), expanded, MAX_PATH), 0u);
    ASSERT_NE(std::wstring(expanded), stored);
    EXPECT_EQ(RunKey.Read(Name), Narrow(expanded));
}

TEST(PlatformEnvironment, SamePathComparesAsTheFileSystemDoes) {
    struct Case {
        const char* first;
        const char* second;
        bool same;
    };
    const Case cases[] = {
        {"C:\\Tools\\perdurix.exe", "C:\\Tools\\perdurix.exe", true},
        {"C:\\Tools\\perdurix.exe", "c:\\TOOLS\\Perdurix.EXE", true},
        {"C:\\J\xC3\xBCrgen\\perdurix.exe", "C:\\J\xC3\x9CRGEN\\perdurix.exe", true},        // ü and Ü
        {"C:\\\xD0\xB4\xD0\xB0\\perdurix.exe", "C:\\\xD0\x94\xD0\x90\\perdurix.exe", true},  // да and ДА
        {"C:\\Jurgen\\perdurix.exe", "C:\\J\xC3\xBCrgen\\perdurix.exe", false},
        {"C:\\Tools\\perdurix.exe", "C:\\Tools\\perdurix.exe ", false},
        {"C:\\Tools\\perdurix.exe", "C:/Tools/perdurix.exe", false},
    };
    TWinEnvironment environment;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " | " + c.second);
        EXPECT_EQ(environment.SamePath(c.first, c.second), c.same);
    }
}

}  // namespace
}  // namespace perdurix::win
