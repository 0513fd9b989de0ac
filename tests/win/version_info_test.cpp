// The version reader against real version resources: the test program's own (it links the
// program's resource script) and small libraries built with one particular shape each.
#include "win/platform/version_info.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <stdexcept>
#include <string>

#include "win/platform/handle.h"
#include "win/platform/strings.h"

namespace perdurix::win {
namespace {

std::string FolderOf(const std::string& path) {
    return path.substr(0, path.find_last_of('\\') + 1);
}

// The test libraries are built beside the test program.
std::string TestLibrary(const std::string& shape) {
    return FolderOf(ExecutablePath()) + "version_" + shape + ".dll";
}

bool IsFile(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(Widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A plain file without any version resource, removed at the end of the test.
class TPlainFile {
  public:
    TPlainFile() {
        wchar_t folder[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, folder);
        FPath = Narrow(folder) + "perdurix-version-" + std::to_string(::GetCurrentProcessId()) + ".txt";
        const TFileHandle file(::CreateFileW(Widen(FPath).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        if (file) {
            ::WriteFile(file.Get(), "not a program\r\n", 15, &written, nullptr);
        }
    }
    TPlainFile(const TPlainFile&) = delete;
    TPlainFile& operator=(const TPlainFile&) = delete;
    ~TPlainFile() { ::DeleteFileW(Widen(FPath).c_str()); }
    const std::string& Path() const { return FPath; }

  private:
    std::string FPath;
};

// The message of the runtime_error that `read` throws; fails the test when it throws nothing.
template <typename F>
std::string ErrorOf(F read) {
    try {
        read();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    ADD_FAILURE() << "no error was raised";
    return {};
}

TEST(VersionExecutablePath, IsTheFullPathOfTheRunningTestProgram) {
    const std::string path = ExecutablePath();
    ASSERT_GT(path.size(), 3u);
    EXPECT_EQ(path[1], ':') << path;
    EXPECT_EQ(path[2], '\\') << path;
    ASSERT_GE(path.size(), std::string("perdurix_win_tests.exe").size());
    std::string name = path.substr(path.find_last_of('\\') + 1);
    for (char& c : name) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(name, "perdurix_win_tests.exe");
    EXPECT_TRUE(IsFile(path)) << path;
}

TEST(VersionReadVersionData, ReadsTheProgramsOwnVersionBlock) {
    const TEXEVersionData data = ReadVersionData(ExecutablePath());
    EXPECT_EQ(data.CompanyName, "TANWICK");
    EXPECT_EQ(data.FileDescription, "Perdurix");
    EXPECT_EQ(data.FileVersion, "3.4.0.0");
    EXPECT_EQ(data.InternalName, "Perdurix");
    EXPECT_EQ(data.LegalCopyright, "Copyright (C) TANWICK");
    // Not in the resource: empty, and the strings after it are still read.
    EXPECT_EQ(data.LegalTrademarks, "");
    EXPECT_EQ(data.OriginalFileName, "perdurix.exe");
    EXPECT_EQ(data.ProductName, "Perdurix");
    EXPECT_EQ(data.ProductVersion, "3.4.0.0");
    EXPECT_EQ(data.Comments, "");
    EXPECT_EQ(data.PrivateBuild, "");
    EXPECT_EQ(data.SpecialBuild, "");
}

TEST(VersionReadVersionData, PutsEachStringIntoItsOwnField) {
    const TEXEVersionData data = ReadVersionData(TestLibrary("all_fields"));
    EXPECT_EQ(data.CompanyName, "Société Générale d'Essai");
    EXPECT_EQ(data.FileDescription, "description");
    EXPECT_EQ(data.FileVersion, "7.9.2.1");
    EXPECT_EQ(data.InternalName, "internal");
    EXPECT_EQ(data.LegalCopyright, "copyright");
    EXPECT_EQ(data.LegalTrademarks, "trademarks");
    EXPECT_EQ(data.OriginalFileName, "original.dll");
    EXPECT_EQ(data.ProductName, "Продукт 製品");
    EXPECT_EQ(data.ProductVersion, "8.0");
    EXPECT_EQ(data.Comments, "comments");
    EXPECT_EQ(data.PrivateBuild, "private");
    EXPECT_EQ(data.SpecialBuild, "special");
}

TEST(VersionReadVersionData, ReadsOnlyTheFirstTranslation) {
    const TEXEVersionData data = ReadVersionData(TestLibrary("two_translations"));
    EXPECT_EQ(data.CompanyName, "Deutsche Firma");
    EXPECT_EQ(data.ProductName, "Deutsches Produkt");
    EXPECT_EQ(data.FileDescription, "");
}

TEST(VersionReadVersionData, FirstTranslationWithoutStringTableGivesEmptyFields) {
    TEXEVersionData data;
    ASSERT_NO_THROW(data = ReadVersionData(TestLibrary("no_string_table")));
    const std::string fields[] = {data.CompanyName,      data.FileDescription, data.FileVersion,
                                  data.InternalName,     data.LegalCopyright,  data.LegalTrademarks,
                                  data.OriginalFileName, data.ProductName,     data.ProductVersion,
                                  data.Comments,         data.PrivateBuild,    data.SpecialBuild};
    for (const std::string& field : fields) {
        EXPECT_EQ(field, "");
    }
}

TEST(VersionReadVersionData, RaisesTheSystemErrorWhenThereIsNothingToRead) {
    const TPlainFile plain;
    ASSERT_TRUE(IsFile(plain.Path()));
    const struct {
        const char* what;
        std::string path;
    } cases[] = {
        {"a resource without translation table", TestLibrary("no_translation")},
        {"a text file", plain.Path()},
        {"a missing file", FolderOf(ExecutablePath()) + "no-such-file.dll"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string message = ErrorOf([&] { ReadVersionData(c.path); });
        EXPECT_FALSE(message.empty());
    }
}

TEST(VersionReadFileVersionMS, GivesMajorAndMinorOfTheFixedFileVersion) {
    EXPECT_EQ(ReadFileVersionMS(ExecutablePath()), 0x00030004u);
    EXPECT_EQ(ReadFileVersionMS(TestLibrary("all_fields")), 0x00070009u);
}

TEST(VersionReadFileVersionMS, GivesAllBitsSetWhenUnreadable) {
    const TPlainFile plain;
    ASSERT_TRUE(IsFile(plain.Path()));
    EXPECT_EQ(ReadFileVersionMS(plain.Path()), 0xFFFFFFFFu);
    EXPECT_EQ(ReadFileVersionMS(FolderOf(ExecutablePath()) + "no-such-file.dll"), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace perdurix::win
