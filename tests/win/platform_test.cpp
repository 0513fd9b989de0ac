// The platform adapters against the real system (Wine in the test runs): files, folders, the
// profile functions, the ANSI code page and the system's error texts.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "win/platform/clipboard.h"
#include "win/platform/code_page.h"
#include "win/platform/environment.h"
#include "win/platform/file_store.h"
#include "win/platform/final_path.h"
#include "win/platform/folder_watch.h"
#include "win/platform/handle.h"
#include "win/platform/profile.h"
#include "win/platform/strings.h"
#include "win/platform/system_error.h"

namespace perdurix::win {
namespace {

// The names in a folder, without "." and "..", sorted.
std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found{};
    const TFindHandle find(::FindFirstFileW(Widen(folder + "\\*").c_str(), &found));
    if (!find) {
        return names;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") {
            names.push_back(Narrow(name));
        }
    } while (::FindNextFileW(find.Get(), &found));
    std::sort(names.begin(), names.end());
    return names;
}

void RemoveTree(const std::string& folder) {
    for (const std::string& name : NamesIn(folder)) {
        const std::string path = folder + "\\" + name;
        const DWORD attributes = ::GetFileAttributesW(Widen(path).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            RemoveTree(path);
        } else {
            ::SetFileAttributesW(Widen(path).c_str(), FILE_ATTRIBUTE_NORMAL);
            ::DeleteFileW(Widen(path).c_str());
        }
    }
    ::RemoveDirectoryW(Widen(folder).c_str());
}

bool PathExists(const std::string& path) {
    return ::GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(Widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void WriteBytes(const std::string& path, std::string_view bytes) {
    const TFileHandle file(::CreateFileW(Widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file) << "cannot create " << path;
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ASSERT_EQ(written, bytes.size());
}

std::string ReadBytes(const std::string& path) {
    const TFileHandle file(::CreateFileW(Widen(path).c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return "<unreadable>";
    }
    std::string bytes;
    char chunk[4096];
    DWORD got = 0;
    while (::ReadFile(file.Get(), chunk, sizeof chunk, &got, nullptr) && got > 0) {
        bytes.append(chunk, got);
    }
    return bytes;
}

// Holds a file open the way another program might: no sharing at all, or sharing reads only.
TFileHandle HoldOpen(const std::string& path, DWORD access, DWORD share) {
    return TFileHandle(::CreateFileW(Widen(path).c_str(), access, share, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The message of the runtime_error that `action` throws; fails the test when nothing is thrown.
template <typename F>
std::string ErrorOf(F action) {
    try {
        action();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    ADD_FAILURE() << "no error was raised";
    return {};
}

// A new, empty folder in the temporary folder, removed with all it holds at the end of the
// test. `name` may hold characters outside ASCII, to check that paths reach the system intact.
class TTempFolder {
  public:
    explicit TTempFolder(const std::string& name = "perdurix") {
        wchar_t temp[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, temp);
        static unsigned counter = 0;
        FPath = Narrow(temp) + name + "-" + std::to_string(::GetCurrentProcessId()) + "-" +
                std::to_string(++counter);
        RemoveTree(FPath);
        ::CreateDirectoryW(Widen(FPath).c_str(), nullptr);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;
    ~TTempFolder() { RemoveTree(FPath); }

    // Without a trailing backslash.
    const std::string& Path() const { return FPath; }
    std::string operator/(const std::string& name) const { return FPath + "\\" + name; }

  private:
    std::string FPath;
};

// --- System error texts ---

bool EndsInLineEndOrFullStop(const std::string& text) {
    return !text.empty() &&
           (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.');
}

// Texts cut to the tray's and the list view's buffers: as much as fits with the closing null,
// and a character outside the BMP (a surrogate pair) either whole or not at all.
TEST(PlatformStrings, CopyToBufferCutsOnlyBetweenCharacters) {
    const std::wstring face = L"\xD83D\xDE00";  // U+1F600, one character in two code units
    struct Case {
        const char* what;
        std::wstring text;
        size_t capacity;
        std::wstring copied;
    };
    const std::vector<Case> cases = {
        {"fits", L"abc", 4, L"abc"},
        {"cut", L"abcdef", 4, L"abc"},
        {"a pair at the cut goes whole", L"ab" + face + L"c", 4, L"ab"},
        {"a pair just before the cut stays", L"ab" + face + L"c", 5, L"ab" + face},
        {"a pair that fits exactly", L"ab" + face, 5, L"ab" + face},
        {"only the pair, no room", face, 2, L""},
        {"room for the null alone", L"abc", 1, L""},
        {"empty", L"", 3, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<wchar_t> buffer(c.capacity + 1, L'#');
        CopyToBuffer(c.text, buffer.data(), c.capacity);
        EXPECT_EQ(std::wstring(buffer.data()), c.copied);
        EXPECT_EQ(buffer[c.capacity], L'#') << "written beyond the buffer";
    }
    wchar_t untouched = L'#';
    CopyToBuffer(L"abc", &untouched, 0);
    EXPECT_EQ(untouched, L'#');
}

TEST(PlatformSystemError, GivesTheSystemsTextWithoutLineEndOrFullStop) {
    for (const DWORD code :
         {DWORD{ERROR_FILE_NOT_FOUND}, DWORD{ERROR_ACCESS_DENIED}, DWORD{ERROR_SHARING_VIOLATION}}) {
        SCOPED_TRACE(code);
        const std::string text = SystemErrorText(code);
        EXPECT_FALSE(text.empty());
        EXPECT_FALSE(EndsInLineEndOrFullStop(text)) << "[" << text << "]";
        // The system had a text, so the fallback with the bare number must not appear.
        EXPECT_EQ(text.find(std::to_string(code)), std::string::npos) << text;
    }
    EXPECT_NE(SystemErrorText(ERROR_FILE_NOT_FOUND), SystemErrorText(ERROR_ACCESS_DENIED));
}

TEST(PlatformSystemError, NamesTheCodeWhenTheSystemHasNoText) {
    const DWORD unknown = 0x2ABCDEF1;
    const std::string text = SystemErrorText(unknown);
    EXPECT_NE(text.find(std::to_string(unknown)), std::string::npos) << text;
}

TEST(PlatformSystemError, RaiseLastOSErrorCarriesTheTextOfTheLastError) {
    ::SetLastError(ERROR_PATH_NOT_FOUND);
    const std::string message = ErrorOf([] { RaiseLastOSError(); });
    EXPECT_EQ(message, SystemErrorText(ERROR_PATH_NOT_FOUND));
}

// --- Handles ---

bool KernelHandleIsOpen(HANDLE handle) {
    DWORD flags = 0;
    return ::GetHandleInformation(handle, &flags) != FALSE;
}

// Each kind gives its handle back to the system with that kind's own closer when its owner goes,
// and only then. Each case makes a handle, says whether it is still open, and owns it for a scope.
TEST(PlatformHandles, EachKindReleasesItsHandleWithItsOwnCloser) {
    struct {
        const char* Kind;
        std::function<void*()> Make;
        std::function<bool(void*)> IsOpen;
        std::function<void(void*)> OwnForAScope;
    } cases[] = {
        {"kernel object", [] { return static_cast<void*>(::CreateEventW(nullptr, TRUE, FALSE, nullptr)); },
         [](void* h) { return KernelHandleIsOpen(h); },
         [](void* h) { const TKernelHandle owner(static_cast<HANDLE>(h)); }},
        {"registry key",
         [] {
             HKEY key = nullptr;
             ::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &key);
             return static_cast<void*>(key);
         },
         [](void* h) {
             return ::RegQueryInfoKeyW(static_cast<HKEY>(h), nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         },
         [](void* h) { const TRegistryKey owner(static_cast<HKEY>(h)); }},
        {"brush", [] { return static_cast<void*>(::CreateSolidBrush(RGB(1, 2, 3))); },
         [](void* h) { return ::GetObjectType(h) == OBJ_BRUSH; },
         [](void* h) { const TBrush owner(static_cast<HBRUSH>(h)); }},
        {"font",
         [] {
             LOGFONTW font{};
             font.lfHeight = -12;
             return static_cast<void*>(::CreateFontIndirectW(&font));
         },
         [](void* h) { return ::GetObjectType(h) == OBJ_FONT; },
         [](void* h) { const TFont owner(static_cast<HFONT>(h)); }},
        {"memory device context", [] { return static_cast<void*>(::CreateCompatibleDC(nullptr)); },
         [](void* h) { return ::GetObjectType(h) == OBJ_MEMDC; },
         [](void* h) { const TMemoryDc owner(static_cast<HDC>(h)); }},
        {"menu", [] { return static_cast<void*>(::CreatePopupMenu()); },
         [](void* h) { return ::IsMenu(static_cast<HMENU>(h)) != FALSE; },
         [](void* h) { const TMenu owner(static_cast<HMENU>(h)); }},
        {"accelerator table",
         [] {
             ACCEL key{FVIRTKEY, VK_F1, 1};
             return static_cast<void*>(::CreateAcceleratorTableW(&key, 1));
         },
         [](void* h) { return ::CopyAcceleratorTableW(static_cast<HACCEL>(h), nullptr, 0) == 1; },
         [](void* h) { const TAcceleratorTable owner(static_cast<HACCEL>(h)); }},
        {"icon",
         [] {
             const BYTE andMask[32 * 4] = {};
             const BYTE xorMask[32 * 4] = {};
             return static_cast<void*>(::CreateIcon(nullptr, 32, 32, 1, 1, andMask, xorMask));
         },
         [](void* h) {
             ICONINFO info{};
             if (!::GetIconInfo(static_cast<HICON>(h), &info)) {
                 return false;
             }
             const TBitmap mask(info.hbmMask);
             const TBitmap colour(info.hbmColor);
             return true;
         },
         [](void* h) { const TIcon owner(static_cast<HICON>(h)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Kind);
        void* handle = c.Make();
        ASSERT_NE(handle, nullptr);
        ASSERT_TRUE(c.IsOpen(handle));
        c.OwnForAScope(handle);
        EXPECT_FALSE(c.IsOpen(handle));
    }
}

TEST(PlatformHandles, OwnershipMovesAndIsGivenUpWithoutClosing) {
    auto event = [] { return ::CreateEventW(nullptr, TRUE, FALSE, nullptr); };
    const HANDLE first = event();
    const HANDLE second = event();
    TKernelHandle target(first);
    TKernelHandle source(second);
    target = std::move(source);
    EXPECT_FALSE(KernelHandleIsOpen(first)) << "the handle it held before is closed";
    EXPECT_EQ(target.Get(), second);
    // What a moved-from handle holds is what this test is about.
    EXPECT_FALSE(source) << "the source holds nothing any more";  // NOLINT(bugprone-use-after-move)

    TKernelHandle moved(std::move(target));
    EXPECT_EQ(moved.Get(), second);
    EXPECT_FALSE(target);  // NOLINT(bugprone-use-after-move)

    const HANDLE kept = moved.Release();
    EXPECT_FALSE(moved);
    moved.Reset();
    EXPECT_TRUE(KernelHandleIsOpen(kept)) << "a released handle is the caller's";
    const TKernelHandle keptOwner(kept);

    // A file handle's "none" is INVALID_HANDLE_VALUE, which is never closed.
    const TFileHandle missing(::CreateFileW(L"C:\\no-such-folder\\no-such-file", GENERIC_READ, 0, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(missing);
}

// --- The writable-folder test for the data folder ---

TEST(PlatformFolderWritable, IsTrueInAWritableFolderAndLeavesNothingBehind) {
    const struct {
        const char* what;
        const char* folderName;
        bool trailingBackslash;
    } cases[] = {
        {"without trailing backslash", "perdurix", false},
        {"with trailing backslash", "perdurix", true},
        {"name outside ASCII", "perdurix Prüfung Папка 試験", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TTempFolder folder(c.folderName);
        ASSERT_TRUE(IsDirectory(folder.Path()));
        EXPECT_TRUE(IsFolderWritable(c.trailingBackslash ? folder.Path() + "\\" : folder.Path()));
        EXPECT_EQ(NamesIn(folder.Path()), std::vector<std::string>{});
    }
}

TEST(PlatformFolderWritable, AnExistingCheckFileCountsAsNotWritableAndStaysUntouched) {
    const TTempFolder folder;
    WriteBytes(folder / "chk.tmp", "left by someone else");
    EXPECT_FALSE(IsFolderWritable(folder.Path()));
    EXPECT_FALSE(IsFolderWritable(folder.Path() + "\\"));
    EXPECT_EQ(ReadBytes(folder / "chk.tmp"), "left by someone else");
    EXPECT_EQ(NamesIn(folder.Path()), std::vector<std::string>{"chk.tmp"});
}

TEST(PlatformFolderWritable, IsFalseForAMissingFolderOrAFile) {
    const TTempFolder folder;
    EXPECT_FALSE(IsFolderWritable(folder / "missing"));
    EXPECT_FALSE(PathExists(folder / "missing"));
    WriteBytes(folder / "plain", "x");
    EXPECT_FALSE(IsFolderWritable(folder / "plain"));
    EXPECT_EQ(NamesIn(folder.Path()), std::vector<std::string>{"plain"});
}

TEST(PlatformEnvironment, IsFolderWritableFollowsTheFreeFunction) {
    TWinEnvironment environment;
    const TTempFolder folder;
    EXPECT_TRUE(environment.IsFolderWritable(folder.Path()));
    WriteBytes(folder / "chk.tmp", "");
    EXPECT_FALSE(environment.IsFolderWritable(folder.Path()));
}

// --- The path the file system knows a folder by ---

// Every letter in upper case, as the system's own rule makes it (not only ASCII).
std::string UpperCase(const std::string& text) {
    std::wstring wide = Widen(text);
    ::CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    return Narrow(wide);
}

TEST(PlatformFinalPath, SpellingsOfOneFolderGiveItsOneStoredPath) {
    const TTempFolder parent("perdurix Prüfung");
    const std::string folder = parent / "Daten Äpfel";
    ASSERT_TRUE(::CreateDirectoryW(Widen(folder).c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW(Widen(folder + "\\sub").c_str(), nullptr));
    const std::string stored = FinalFolderPath(folder);
    EXPECT_NE(stored.find("perdurix Prüfung"), std::string::npos)
        << stored << ": the names as they are stored";
    EXPECT_NE(stored.find("\\Daten Äpfel"), std::string::npos) << stored;

    std::string slashes = folder;
    std::replace(slashes.begin(), slashes.end(), '\\', '/');
    wchar_t shortName[MAX_PATH] = {};
    ASSERT_GT(::GetShortPathNameW(Widen(folder).c_str(), shortName, MAX_PATH), 0u);
    const std::vector<std::string> spellings = {
        folder + "\\",      slashes,           folder + "\\sub\\..", UpperCase(folder),
        "\\\\?\\" + folder, Narrow(shortName),
    };
    for (const std::string& spelling : spellings) {
        SCOPED_TRACE(spelling);
        EXPECT_EQ(FinalFolderPath(spelling), stored);
    }
    EXPECT_NE(FinalFolderPath(folder + "\\sub"), stored);
}

TEST(PlatformFinalPath, AMissingFolderGivesItsFullPath) {
    const TTempFolder parent;
    EXPECT_EQ(FinalFolderPath(parent / "gone\\..\\missing"), parent / "missing");
    EXPECT_EQ(FinalFolderPath(parent / "missing\\"), parent / "missing\\");
}

// --- Folders and the locale ---

TEST(PlatformEnvironment, RoamingAppDataIsAnExistingAbsoluteFolder) {
    TWinEnvironment environment;
    const std::string folder = environment.RoamingAppData();
    ASSERT_GT(folder.size(), 3u);
    EXPECT_EQ(folder.substr(1, 2), ":\\") << folder;
    EXPECT_NE(folder.back(), '\\') << folder;
    EXPECT_TRUE(IsDirectory(folder)) << folder;
}

TEST(PlatformEnvironment, CreateFolderMakesOneLevelAndIgnoresFailures) {
    TWinEnvironment environment;
    const TTempFolder folder;
    const std::string company = folder / "TANWICK";
    const std::string product = company + "\\Perdurix";

    environment.CreateFolder(company);
    EXPECT_TRUE(IsDirectory(company));
    environment.CreateFolder(company);  // already there: no error
    EXPECT_TRUE(IsDirectory(company));

    const std::string orphan = folder / "missing\\child";
    environment.CreateFolder(orphan);  // the parent is missing: nothing happens, no error
    EXPECT_FALSE(PathExists(orphan));

    environment.CreateFolder(product);
    EXPECT_TRUE(IsDirectory(product));
}

TEST(PlatformEnvironment, ListSeparatorFollowsTheThreadLocale) {
    TWinEnvironment environment;
    const LCID original = ::GetThreadLocale();
    const TScopeExit restore([original] { ::SetThreadLocale(original); });

    const std::string initial = environment.ListSeparator();
    EXPECT_FALSE(initial.empty());

    // US English separates lists with a comma, German with a semicolon.
    ASSERT_TRUE(::SetThreadLocale(MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT)));
    EXPECT_EQ(environment.ListSeparator(), ",");
    ASSERT_TRUE(::SetThreadLocale(MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT)));
    EXPECT_EQ(environment.ListSeparator(), ";");
}

// --- Whole-file access for the list file ---

// The exact text is the user's locale's; its minutes and seconds, and the year of the date,
// are there in any locale and any whole-hour zone.
// The select dialog sorts by keys: each pair of texts must order and tie by key exactly as the
// locale's comparison orders and ties them.
TEST(PlatformEnvironment, SortKeysOrderAndTieAsCompareTextDoes) {
    TWinEnvironment environment;
    const std::vector<std::string> texts = {"",
                                            "a",
                                            "A",
                                            "b",
                                            "ab",
                                            "a b",
                                            "a-b",
                                            "a10",
                                            "a9",
                                            "C:\\Windows\\notepad.exe",
                                            "c:\\windows\\NOTEPAD.EXE",
                                            "C:\\Windows\\notepad.exe ",
                                            "C:\\Windows\\system32\\cmd.exe",
                                            "Z:\\tmp\\idle_0001.exe",
                                            "Z:\\tmp\\idle_0010.exe",
                                            "\u00e4rger.exe",
                                            "Arger.exe",
                                            "\u00c4RGER.EXE",
                                            "zebra.exe",
                                            "\u0436\u0443\u043a.exe",
                                            "\u0416\u0423\u041a.exe",
                                            "[System Process]"};
    auto sign = [](int value) { return value < 0 ? -1 : value > 0 ? 1 : 0; };
    for (const std::string& first : texts) {
        for (const std::string& second : texts) {
            const std::string a = environment.SortKey(first);
            const std::string b = environment.SortKey(second);
            EXPECT_EQ(sign(a.compare(b)), sign(environment.CompareText(first, second)))
                << "\"" << first << "\" against \"" << second << "\"";
        }
    }
    // Letter case makes no difference; the key is no text of the locale's own (no closing zero).
    EXPECT_EQ(environment.SortKey("C:\\Windows\\notepad.exe"),
              environment.SortKey("c:\\WINDOWS\\NOTEPAD.EXE"));
    EXPECT_NE(environment.SortKey("a").back(), '\0');
}

TEST(PlatformEnvironment, FormatLocalTimeGivesTheTimeWithSecondsAndTheShortDate) {
    TWinEnvironment environment;
    // 2026-12-24 10:34:56 UTC.
    const auto moment = std::chrono::sys_days{std::chrono::year{2026} / 12 / 24} + std::chrono::hours(10) +
                        std::chrono::minutes(34) + std::chrono::seconds(56);
    const std::string time = environment.FormatLocalTime(moment, TTimeFormat::TimeOfDay);
    const std::string dated = environment.FormatLocalTime(moment, TTimeFormat::DateAndTime);
    EXPECT_NE(time.find("34:56"), std::string::npos) << time;
    EXPECT_EQ(time.find("2026"), std::string::npos) << time;
    EXPECT_NE(dated.find("2026"), std::string::npos) << dated;
    EXPECT_NE(dated.find("34:56"), std::string::npos) << dated;
    EXPECT_GT(dated.size(), time.size());
}

// What "Copy" on the History page leaves on the clipboard: the whole text, as Unicode, for any
// program to paste; a second copy replaces the first.
TEST(PlatformClipboard, CopyLeavesTheWholeTextAsUnicode) {
    auto pasted = [] {
        std::wstring text;
        if (::OpenClipboard(nullptr)) {
            if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
                if (const auto* chars = static_cast<const wchar_t*>(::GlobalLock(data))) {
                    text = chars;
                    ::GlobalUnlock(data);
                }
            }
            ::CloseClipboard();
        }
        return text;
    };
    const std::string rows =
        "12/24/2026 10:34:56\tbr\xC3\xB6ken\xC3\x9F.exe\tStart failed: Access is denied.\r\n";
    CopyTextToClipboard(nullptr, rows);
    EXPECT_EQ(pasted(), Widen(rows));
    CopyTextToClipboard(nullptr, "second");
    EXPECT_EQ(pasted(), L"second");
}

TEST(PlatformFileStore, ExistsOnlyForFiles) {
    TWinFileStore store;
    const TTempFolder folder;
    WriteBytes(folder / "list.csv", "a;b;c\r\n");
    EXPECT_TRUE(store.Exists(folder / "list.csv"));
    EXPECT_FALSE(store.Exists(folder.Path()));
    EXPECT_FALSE(store.Exists(folder / "missing.csv"));
}

TEST(PlatformFileStore, ReadAllGivesTheExactBytes) {
    TWinFileStore store;
    const TTempFolder folder("perdurix Größe");
    const std::string bytes = std::string("\xEF\xBB\xBFnotepad.exe;C:\\x\r\nlone\rcr\nlf", 28) +
                              std::string(1, '\0') + "after nul" + std::string(70000, 'z');
    WriteBytes(folder / "list.csv", bytes);
    WriteBytes(folder / "empty.csv", "");
    EXPECT_EQ(store.ReadAll(folder / "list.csv"), bytes);
    EXPECT_EQ(store.ReadAll(folder / "empty.csv"), "");
}

TEST(PlatformFileStore, ReadAllShareswithAWriterButNotWithAnExclusiveHolder) {
    TWinFileStore store;
    const TTempFolder folder;
    const std::string path = folder / "list.csv";
    WriteBytes(path, "notepad.exe;;\r\n");
    {
        // Another program has the file open for writing and lets others read it.
        const TFileHandle writer = HoldOpen(path, GENERIC_WRITE, FILE_SHARE_READ);
        ASSERT_TRUE(writer);
        EXPECT_EQ(store.ReadAll(path), "notepad.exe;;\r\n");
    }
    {
        const TFileHandle exclusive = HoldOpen(path, GENERIC_READ, 0);
        ASSERT_TRUE(exclusive);
        EXPECT_EQ(ErrorOf([&] { store.ReadAll(path); }), SystemErrorText(ERROR_SHARING_VIOLATION));
    }
}

// The time the kept copies of a partly read list are ordered by: the one the system keeps for
// the file (here set by hand, as a restore or a copy tool sets it), in the system clock's terms.
TEST(PlatformFileStore, LastWriteTimeIsTheFilesOwnAndAMissingFileRaisesTheSystemText) {
    TWinFileStore store;
    const TTempFolder folder;
    const std::string older = folder / "list.csv.bak";
    const std::string newer = folder / "list.csv.2.bak";
    WriteBytes(older, "older");
    WriteBytes(newer, "newer");
    // 2021-01-01 00:00:00 UTC, as a FILETIME.
    constexpr uint64_t k2021 = 132539328000000000ULL;
    {
        const TFileHandle file = HoldOpen(older, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE);
        ASSERT_TRUE(file);
        FILETIME time{static_cast<DWORD>(k2021 & 0xFFFFFFFFu), static_cast<DWORD>(k2021 >> 32)};
        ASSERT_TRUE(::SetFileTime(file.Get(), nullptr, nullptr, &time));
    }
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(store.LastWriteTime(older).time_since_epoch())
                  .count(),
              1609459200);
    const auto now = std::chrono::system_clock::now();
    EXPECT_LT(store.LastWriteTime(older), store.LastWriteTime(newer));
    EXPECT_LT(std::chrono::abs(store.LastWriteTime(newer) - now), std::chrono::minutes(5));
    EXPECT_EQ(ErrorOf([&] { (void)store.LastWriteTime(folder / "missing.csv"); }),
              SystemErrorText(ERROR_FILE_NOT_FOUND));
}

TEST(PlatformFileStore, ReadAllOfAMissingFileRaisesTheSystemText) {
    TWinFileStore store;
    const TTempFolder folder;
    EXPECT_EQ(ErrorOf([&] { store.ReadAll(folder / "missing.csv"); }), SystemErrorText(ERROR_FILE_NOT_FOUND));
}

TEST(PlatformFileStore, ReplaceWholeWritesANewFileOrReplacesTheOldOneWhole) {
    TWinFileStore store;
    const struct {
        const char* what;
        std::optional<std::string> before;
        std::string after;
    } cases[] = {
        {"no file yet", std::nullopt, "notepad.exe;C:\\Windows\\notepad.exe;\r\n"},
        {"a longer file becomes shorter", std::string(5000, 'x') + "\r\n", "a;b;\r\n"},
        {"a file becomes empty", std::string("Spooler;[SERVICE];\r\n"), ""},
        {"bytes outside ASCII and a NUL", std::string("old"), std::string("caf\xE9\0;\xFF\r\n", 9)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TTempFolder folder("perdurix Größe");
        const std::string path = folder / "list.csv";
        if (c.before) {
            WriteBytes(path, *c.before);
        }
        store.ReplaceWhole(path, c.after);
        EXPECT_EQ(ReadBytes(path), c.after);
        EXPECT_EQ(NamesIn(folder.Path()), std::vector<std::string>{"list.csv"});
    }
}

TEST(PlatformFileStore, ReplaceWholeTwiceInARowKeepsTheLastContent) {
    // Two saves within the same clock tick must not collide on the temporary name.
    TWinFileStore store;
    const TTempFolder folder;
    const std::string path = folder / "list.csv";
    for (int i = 0; i < 20; ++i) {
        store.ReplaceWhole(path, "entry " + std::to_string(i) + "\r\n");
    }
    EXPECT_EQ(ReadBytes(path), "entry 19\r\n");
    EXPECT_EQ(NamesIn(folder.Path()), std::vector<std::string>{"list.csv"});
}

TEST(PlatformFileStore, AFailedReplaceLeavesTheOldFileAndNoTemporaryFile) {
    TWinFileStore store;
    const std::string old = "notepad.exe;C:\\Windows\\notepad.exe;\r\n";

    {
        SCOPED_TRACE("the folder does not exist");
        const TTempFolder folder;
        const std::string message = ErrorOf([&] { store.ReplaceWhole(folder / "missing\\list.csv", "new"); });
        EXPECT_EQ(message, SystemErrorText(ERROR_PATH_NOT_FOUND));
        EXPECT_EQ(NamesIn(folder.Path()), std::vector<std::string>{});
    }
    {
        SCOPED_TRACE("another program holds the file without sharing");
        const TTempFolder folder;
        const std::string path = folder / "list.csv";
        WriteBytes(path, old);
        {
            const TFileHandle holder = HoldOpen(path, GENERIC_READ | GENERIC_WRITE, 0);
            ASSERT_TRUE(holder);
            const std::string message = ErrorOf([&] { store.ReplaceWhole(path, "new"); });
            EXPECT_FALSE(message.empty());
            EXPECT_EQ(NamesIn(folder.Path()), std::vector<std::string>{"list.csv"});
        }
        EXPECT_EQ(ReadBytes(path), old);
    }
    {
        SCOPED_TRACE("the path names a folder");
        const TTempFolder folder;
        const std::string path = folder / "list.csv";
        ASSERT_TRUE(::CreateDirectoryW(Widen(path).c_str(), nullptr));
        WriteBytes(path + "\\inside.txt", old);
        const std::string message = ErrorOf([&] { store.ReplaceWhole(path, "new"); });
        EXPECT_FALSE(message.empty());
        EXPECT_TRUE(IsDirectory(path));
        EXPECT_EQ(ReadBytes(path + "\\inside.txt"), old);
        EXPECT_EQ(NamesIn(folder.Path()), std::vector<std::string>{"list.csv"});
    }
}

TEST(PlatformFileStore, RemoveDeletesAFileAndIgnoresAMissingOne) {
    TWinFileStore store;
    const TTempFolder folder;
    WriteBytes(folder / "settings.ini", "[Settings]\r\n");
    WriteBytes(folder / "list.csv", "x\r\n");
    store.Remove(folder / "settings.ini");
    EXPECT_EQ(NamesIn(folder.Path()), std::vector<std::string>{"list.csv"});
    EXPECT_NO_THROW(store.Remove(folder / "settings.ini"));
    EXPECT_NO_THROW(store.Remove(folder / "missing\\list.csv"));
    EXPECT_EQ(NamesIn(folder.Path()), std::vector<std::string>{"list.csv"});
}

TEST(PlatformFileStore, LeftoversOfCutOffSavesAreRemovedAndNothingElse) {
    TWinFileStore store;
    const TTempFolder folder;
    WriteBytes(folder / "list.csv", "a\r\n");
    WriteBytes(folder / "list.csv.bak", "kept copy");
    WriteBytes(folder / "list.csv.4242.1000.0.tmp", std::string(4096, 'x'));
    WriteBytes(folder / "LIST.CSV.1.2.3.TMP", "x");
    WriteBytes(folder / "list.csv.mine.tmp", "someone else's");
    WriteBytes(folder / "notes.tmp", "someone else's");
    store.RemoveLeftoverTemporaries(folder / "list.csv");
    EXPECT_EQ(NamesIn(folder.Path()),
              (std::vector<std::string>{"list.csv", "list.csv.bak", "list.csv.mine.tmp", "notes.tmp"}));
}

// --- Changes in the data folder ---

TEST(PlatformFolderWatch, TellsOfAChangeInTheFolderOnceAndNothingAfterStop) {
    const TTempFolder folder;
    std::mutex mutex;
    std::condition_variable told;
    int changes = 0;
    TWinFolderWatch watch;
    watch.Watch(folder.Path(), [&] {
        const std::lock_guard lock(mutex);
        ++changes;
        told.notify_all();
    });
    // Written in several steps, as an editor does: one burst, told once.
    WriteBytes(folder / "list.csv", "a.exe;C:\\a.exe;\r\n");
    WriteBytes(folder / "list.csv", "a.exe;C:\\a.exe;\r\nb.exe;C:\\b.exe;\r\n");
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(told.wait_for(lock, std::chrono::seconds(10), [&] { return changes > 0; }));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    {
        const std::lock_guard lock(mutex);
        EXPECT_EQ(changes, 1);
    }
    watch.Stop();
    WriteBytes(folder / "list.csv", "c.exe;C:\\c.exe;\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const std::lock_guard lock(mutex);
    EXPECT_EQ(changes, 1);
}

TEST(PlatformFolderWatch, AFolderThatIsNotThereIsNotWatched) {
    TWinFolderWatch watch;
    bool told = false;
    watch.Watch("C:\\no\\such\\folder\\here", [&] { told = true; });
    watch.Stop();
    EXPECT_FALSE(told);
}

// --- The profile functions for the settings file ---

TEST(PlatformProfile, ReadingAMissingFileGivesTheDefaultAndCreatesNothing) {
    TWinProfile profile;
    const TTempFolder folder;
    EXPECT_EQ(profile.ReadString(folder / "settings.ini", "Settings", "Period", "60"), "60");
    EXPECT_EQ(profile.ReadString(folder / "settings.ini", "Settings", "AutoCheck", ""), "");
    EXPECT_EQ(profile.ReadString(folder / "missing\\settings.ini", "Settings", "Period", "60"), "60");
    EXPECT_EQ(NamesIn(folder.Path()), std::vector<std::string>{});
}

TEST(PlatformProfile, ReadingAMissingSectionOrKeyGivesTheDefault) {
    TWinProfile profile;
    const TTempFolder folder;
    const std::string file = folder / "settings.ini";
    WriteBytes(file, "[Other]\r\nPeriod=5\r\n[Settings]\r\nAutoCheck=OFF\r\n");
    EXPECT_EQ(profile.ReadString(file, "Settings", "Period", "60"), "60");
    EXPECT_EQ(profile.ReadString(file, "Settings", "AutoCheck", ""), "OFF");
    EXPECT_EQ(profile.ReadString(file, "Missing", "AutoCheck", "ON"), "ON");
    EXPECT_EQ(ReadBytes(file), "[Other]\r\nPeriod=5\r\n[Settings]\r\nAutoCheck=OFF\r\n");
}

TEST(PlatformProfile, TheFirstWriteCreatesTheFileAndTheSection) {
    TWinProfile profile;
    const TTempFolder folder;
    const std::string file = folder / "settings.ini";
    profile.WriteString(file, "Settings", "MinimizeToSystemTray", "ON");
    EXPECT_EQ(NamesIn(folder.Path()), std::vector<std::string>{"settings.ini"});
    EXPECT_EQ(profile.ReadString(file, "Settings", "MinimizeToSystemTray", ""), "ON");

    // Any standard reader finds the section and the key in the file's text.
    std::string bytes = ReadBytes(file);
    std::string text;
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
        std::wstring wide((bytes.size() - 2) / 2, L'\0');
        std::copy_n(bytes.data() + 2, wide.size() * 2, reinterpret_cast<char*>(wide.data()));
        text = Narrow(wide);
    } else {
        text = bytes;
    }
    EXPECT_NE(text.find("[Settings]"), std::string::npos) << text;
    EXPECT_NE(text.find("MinimizeToSystemTray=ON"), std::string::npos) << text;
}

TEST(PlatformProfile, AWriteReplacesTheKeysValueAndKeepsTheOthers) {
    TWinProfile profile;
    const TTempFolder folder;
    const std::string file = folder / "settings.ini";
    profile.WriteString(file, "Settings", "MinimizeToSystemTray", "ON");
    profile.WriteString(file, "Settings", "Period", "120");
    profile.WriteString(file, "Settings", "MinimizeToSystemTray", "OFF");
    EXPECT_EQ(profile.ReadString(file, "Settings", "MinimizeToSystemTray", ""), "OFF");
    EXPECT_EQ(profile.ReadString(file, "Settings", "Period", ""), "120");
}

TEST(PlatformProfile, WritingExistingAnsiFileKeepsItReadable) {
    // A file made by hand or by an older version, without byte order mark.
    TWinProfile profile;
    const TTempFolder folder;
    const std::string file = folder / "settings.ini";
    WriteBytes(file, "[Settings]\r\nPeriod=30\r\n");
    profile.WriteString(file, "Settings", "AutoCheck", "OFF");
    EXPECT_EQ(profile.ReadString(file, "Settings", "Period", ""), "30");
    EXPECT_EQ(profile.ReadString(file, "Settings", "AutoCheck", ""), "OFF");
}

TEST(PlatformProfile, AFailedWriteRaisesUnableToWrite) {
    TWinProfile profile;
    const TTempFolder folder;
    const std::string file = folder / "missing\\settings.ini";
    EXPECT_EQ(ErrorOf([&] { profile.WriteString(file, "Settings", "Period", "60"); }),
              "Unable to write to " + file);
    EXPECT_EQ(NamesIn(folder.Path()), std::vector<std::string>{});
}

TEST(PlatformProfile, AWriteToAFileHeldWithoutSharingRaisesAndKeepsTheOldValue) {
    TWinProfile profile;
    const TTempFolder folder;
    const std::string file = folder / "settings.ini";
    profile.WriteString(file, "Settings", "AutoCheck", "ON");
    {
        const TFileHandle holder = HoldOpen(file, GENERIC_READ, 0);
        ASSERT_TRUE(holder);
        EXPECT_EQ(ErrorOf([&] { profile.WriteString(file, "Settings", "AutoCheck", "OFF"); }),
                  "Unable to write to " + file);
    }
    EXPECT_EQ(profile.ReadString(file, "Settings", "AutoCheck", ""), "ON");
}

TEST(PlatformProfile, ValuesOfAnyLengthReadBackAsWritten) {
    TWinProfile profile;
    const TTempFolder folder("perdurix Größe");
    const std::string file = folder / "settings.ini";
    const std::vector<std::string> values = {
        "",
        "C:\\Programme\\Größe\\app.exe",
        std::string(254, 'a'),
        std::string(255, 'b'),
        std::string(256, 'c'),
        std::string(511, 'd'),
        std::string(5000, 'e') + "ü",
    };
    for (size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(values[i].size());
        const std::string key = "Key" + std::to_string(i);
        profile.WriteString(file, "Settings", key, values[i]);
        EXPECT_EQ(profile.ReadString(file, "Settings", key, "default"), values[i]);
    }
    // Read again after all writes, so that no write disturbed an earlier key.
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(profile.ReadString(file, "Settings", "Key" + std::to_string(i), "default"), values[i]);
    }
}

// --- The ANSI code page for the list file ---

// Text and its bytes in the code pages these tests know; on a system with another ANSI code
// page only the parts that hold for every code page run.
struct TCodePageSample {
    UINT codePage;
    const char* utf8;
    const char* ansi;
    std::vector<const char*> outside;  // characters the code page cannot hold
};

const std::vector<TCodePageSample>& Samples() {
    static const std::vector<TCodePageSample> samples = {
        {1252,
         "Café, Größe, naïve € …",
         "Caf\xE9, Gr\xF6\xDF"
         "e, na\xEF"
         "ve \x80 \x85",
         // Cyrillic, CJK, and two characters with a best-fit look-alike ("A" and "8").
         {"Привет", "漢字", "\xC4\x80", "\xE2\x88\x9E"}},
        {1250,
         "Łódź, Čeština",
         "\xA3\xF3"
         "d\x9F, \xC8"
         "e\x9Atina",
         {"Привет", "漢字", "\xC3\xA6"}},
        {1251, "Привет, мир", "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0", {"漢字", "\xC3\xA9"}},
    };
    return samples;
}

const TCodePageSample* SampleForThisSystem() {
    for (const TCodePageSample& sample : Samples()) {
        if (sample.codePage == ::GetACP()) {
            return &sample;
        }
    }
    return nullptr;
}

TEST(PlatformCodePage, AsciiPassesUnchangedBothWays) {
    TWinCodePage codePage;
    const std::string ascii = "notepad.exe;\"C:\\Program Files\\App\\app.exe\" /x ?;C:\\Work\r\n";
    EXPECT_EQ(codePage.FromUtf8(ascii), ascii);  // a literal "?" is no sign of a lost character
    EXPECT_EQ(codePage.ToUtf8(ascii), ascii);
    EXPECT_EQ(codePage.FromUtf8(""), std::string());
    EXPECT_EQ(codePage.ToUtf8(""), "");
}

TEST(PlatformCodePage, TextOfTheCodePageConvertsToItsBytesAndBack) {
    const TCodePageSample* sample = SampleForThisSystem();
    if (sample == nullptr) {
        GTEST_SKIP() << "no sample text for ANSI code page " << ::GetACP();
    }
    TWinCodePage codePage;
    EXPECT_EQ(codePage.FromUtf8(sample->utf8), std::string(sample->ansi));
    EXPECT_EQ(codePage.ToUtf8(sample->ansi), sample->utf8);
}

TEST(PlatformCodePage, TextOutsideTheCodePageHasNoForm) {
    const TCodePageSample* sample = SampleForThisSystem();
    if (sample == nullptr) {
        GTEST_SKIP() << "no sample text for ANSI code page " << ::GetACP();
    }
    TWinCodePage codePage;
    for (const char* outside : sample->outside) {
        SCOPED_TRACE(outside);
        EXPECT_EQ(codePage.FromUtf8(outside), std::nullopt);
        // One such character anywhere spoils the whole text.
        EXPECT_EQ(codePage.FromUtf8(std::string("C:\\Tools\\") + outside + "\\app.exe"), std::nullopt);
    }
}

}  // namespace
}  // namespace perdurix::win
