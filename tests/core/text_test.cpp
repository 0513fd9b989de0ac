#include <gtest/gtest.h>

#include "core/text/text.h"

namespace perdurix {
namespace {

TEST(Text, FoldAsciiChangesOnlyAsciiLetters) {
    EXPECT_EQ(FoldAscii("NotePad.EXE"), "notepad.exe");
    // Non-ASCII letters keep their bytes: "Ä" stays, "İ" is not folded to "i".
    EXPECT_EQ(FoldAscii("\xC3\x84X\xC4\xB0"), "\xC3\x84x\xC4\xB0");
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
