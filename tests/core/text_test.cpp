#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/text.h"

namespace perdurix {
namespace {

TEST(Text, FoldAsciiChangesOnlyAsciiLetters) {
    EXPECT_EQ(FoldAscii("NotePad.EXE"), "notepad.exe");
    // Non-ASCII letters keep their bytes: "Ä" stays, "İ" is not folded to "i".
    EXPECT_EQ(FoldAscii("\xC3\x84X\xC4\xB0"), "\xC3\x84x\xC4\xB0");
}

// File names compare as Windows compares them (CompareStringOrdinal, case ignored): each UTF-16
// unit through the system's uppercase table, which holds the pairs of letters that map to each
// other and nothing else.
TEST(Text, FoldFileNameComparesAsWindowsDoes) {
    struct Case {
        const char* what;
        std::string a, b;
        bool same;
    };
    const std::vector<Case> cases = {
        {"ASCII", "NotePad.EXE", "notepad.exe", true},
        {"ASCII digits and signs stay", "[x]_1.exe", "[X]_1.EXE", true},
        {"e acute", "h\xC3\xA9lper.exe", "H\xC3\x89LPER.EXE", true},
        {"e acute is not e", "h\xC3\xA9lper.exe", "HELPER.EXE", false},
        {"y diaeresis and its capital far away", "\xC3\xBF", "\xC5\xB8", true},
        {"sharp s has no single capital",
         "stra\xC3\x9F"
         "e",
         "STRASSE", false},
        {"sharp s equals only itself",
         "stra\xC3\x9F"
         "e",
         "STRA\xC3\x9F"
         "E",
         true},
        {"capital sharp s is another letter", "\xC3\x9F", "\xE1\xBA\x9E", false},
        {"Greek", "\xCE\xB1\xCE\xB2\xCE\xB3.exe", "\xCE\x91\xCE\x92\xCE\x93.EXE", true},
        {"Greek sigma", "\xCF\x83", "\xCE\xA3", true},
        {"Greek final sigma stays", "\xCF\x82", "\xCE\xA3", false},
        {"micro sign is not mu", "\xC2\xB5", "\xCE\x9C", false},
        {"Cyrillic", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
         "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2", true},
        {"Cyrillic io", "\xD1\x91", "\xD0\x81", true},
        {"Turkish: i and I", "i", "I", true},
        {"Turkish: dotless i is not I", "\xC4\xB1", "I", false},
        {"Turkish: dotless i is not i", "\xC4\xB1", "i", false},
        {"Turkish: dotted capital I is not i", "\xC4\xB0", "i", false},
        {"Turkish: dotted capital I is not I", "\xC4\xB0", "I", false},
        {"long s is not s", "\xC5\xBF", "S", false},
        {"title-case Dz stays", "\xC7\x85", "\xC7\x84", false},
        {"small dz has the capital", "\xC7\x86", "\xC7\x84", true},
        {"full-width letters", "\xEF\xBD\x81", "\xEF\xBC\xA1", true},
        {"beyond the BMP nothing is folded", "\xF0\x90\x90\xA8", "\xF0\x90\x90\x80", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FoldFileName(c.a) == FoldFileName(c.b), c.same);
    }
    // The upper case can take more bytes than the lower (U+0250 becomes U+2C6F); malformed bytes
    // and characters beyond the BMP keep their bytes.
    EXPECT_EQ(FoldFileName("\xC9\x90x"), "\xE2\xB1\xAFX");
    EXPECT_EQ(FoldFileName("a\xC3"), "A\xC3");
    EXPECT_EQ(FoldFileName("a\xFF\xC3\xA9"), "A\xFF\xC3\x89");
    EXPECT_EQ(FoldFileName("\xC0\xAF"), "\xC0\xAF");
    EXPECT_EQ(FoldFileName("\xF0\x90\x90\xA8"), "\xF0\x90\x90\xA8");
}

TEST(Text, TrimControlRemovesCodesUpTo32) {
    EXPECT_EQ(TrimControl(std::string_view(" \t\r\n\x01 a b \x1F", 11)), "a b");
    EXPECT_EQ(TrimControl("   "), "");
    EXPECT_EQ(TrimControl("\xC2\xA0x"), "\xC2\xA0x");  // a no-break space is text
}

TEST(Text, Utf16RoundTrip) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a, é, €, U+1F600
    const std::u16string units = Utf8ToUtf16(text);
    ASSERT_EQ(units.size(), 5u);
    EXPECT_EQ(units[3], 0xD83D);
    EXPECT_EQ(Utf16ToUtf8(units), text);
}

TEST(Text, MalformedInputBecomesReplacementCharacter) {
    EXPECT_EQ(Utf8ToUtf16("\xC3"), std::u16string(1, u'\xFFFD'));
    EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\xFFFD\xFFFD");  // over-long form
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace perdurix
