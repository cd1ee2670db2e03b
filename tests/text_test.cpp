// The text floor: each conversion on what is no valid text (lone and stray bytes, cut
// sequences, overlong forms, surrogates), and the escapes that keep outside text on one line.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "text/quoted_text.h"
#include "text/unicode_text.h"
#include "text/wrapped_text.h"

namespace tessarin {
namespace {

struct Utf8Case {
    const char* name;
    std::string_view utf8;
    std::u16string_view utf16;
};

// Each invalid byte becomes one U+FFFD and the reading goes on with the next byte.
constexpr Utf8Case kUtf8Cases[] = {
    {"ascii", "Ab0", u"Ab0"},
    {"two_three_and_four_bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"\u00E9\u20AC\U0001F600"},
    {"lone_continuation_byte", "a\x80z", u"a\uFFFDz"},
    {"lead_byte_cut_by_the_end", "a\xE2\x82", u"a\uFFFD\uFFFD"},
    {"lead_byte_before_ascii", "\xC3z", u"\uFFFDz"},
    {"overlong_slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
    {"overlong_three_bytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
    {"encoded_surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
    {"past_10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"no_lead_byte_of_five", "\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"highest_point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    {"nul_is_text", std::string_view("a\0b", 3), std::u16string_view(u"a\0b", 3)},
};

TEST(Utf16FromUtf8, EachInvalidByteIsOneReplacement) {
    for (const Utf8Case& c : kUtf8Cases) EXPECT_EQ(Utf16FromUtf8(c.utf8), c.utf16) << c.name;
}

TEST(Utf8FromUtf16, ValidTextComesBackAsItWent) {
    for (const Utf8Case& c : kUtf8Cases) {
        if (c.utf16.find(u'\uFFFD') == std::u16string_view::npos) {
            EXPECT_EQ(Utf8FromUtf16(c.utf16), c.utf8) << c.name;
        }
    }
}

TEST(Utf8FromUtf16, UnpairedSurrogatesBecomeReplacements) {
    const std::string replacement = "\xEF\xBF\xBD";
    EXPECT_EQ(Utf8FromUtf16(u"\xD83D"), replacement) << "a high one at the end";
    EXPECT_EQ(Utf8FromUtf16(u"\xDE00z"), replacement + "z") << "a low one alone";
    EXPECT_EQ(Utf8FromUtf16(u"\xD83Dz"), replacement + "z") << "a high one before no low one";
    EXPECT_EQ(Utf8FromUtf16(u"\xDE00\xD83D"), replacement + replacement) << "in the wrong order";
    EXPECT_EQ(Utf8FromUtf16(u"\xD83D\xDE00"), "\xF0\x9F\x98\x80") << "a pair";
}

#ifdef _WIN32
TEST(WideText, IsUtf16AndTheAnsiCodePageKeepsAscii) {
    EXPECT_EQ(WideFromUtf8("\xC3\xA9\x80"), L"\u00E9\uFFFD");
    EXPECT_EQ(Utf8FromWide(L"\u00E9\xD800"), "\xC3\xA9\xEF\xBF\xBD");
    EXPECT_EQ(AnsiFromWide(WideFromAnsi("C:\\keyboards\\a.log")), "C:\\keyboards\\a.log");
    EXPECT_EQ(WideFromAnsi(""), L"");
    EXPECT_EQ(AnsiFromWide(L""), "");
}
#endif

TEST(PathFromUtf8, NamesTheSameFileAsItsText) {
    const std::u8string name = PathFromUtf8("dir/\xC3\xA9.log").filename().u8string();
    EXPECT_EQ(std::string(name.begin(), name.end()), "\xC3\xA9.log");
}

TEST(QuotedText, ControlBytesQuotesAndHighBytesAreEscapedAndALongTextIsCut) {
    EXPECT_EQ(QuotedText("a\"b\\c\n\t\r\x01\x7F\xC3\xA9"), R"("a\"b\\c\n\t\r\u0001\u007F\xC3\xA9")");
    EXPECT_EQ(QuotedText("it's", '\''), R"('it\'s')");
    EXPECT_EQ(QuotedText("abcdef", '"', 3), R"("abc"... (6 bytes))");
    EXPECT_EQ(EscapedText("C:\\dir\n"), "C:\\dir\\n") << "a backslash stays bare";
}

TEST(ShellQuoted, BareSingleQuotedOrDollarQuoted) {
    EXPECT_EQ(ShellQuoted("--model=ZL-A1"), "--model=ZL-A1");
    EXPECT_EQ(ShellQuoted("\xC3\xA9t\xC3\xA9"), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(ShellQuoted(""), "''");
    EXPECT_EQ(ShellQuoted("a b's"), R"('a b'\''s')");
    EXPECT_EQ(ShellQuoted("line\nbreak'\\"), R"($'line\x0Abreak\'\\')");
}

TEST(WrappedText, FillsEachLineToItsWidthAndKeepsALongWordWhole) {
    EXPECT_EQ(WrappedText("aa bb cc", 5, 0), "aa bb\ncc\n") << "a line exactly full";
    EXPECT_EQ(WrappedText("aa bb cc", 4, 2), "aa\n  bb\n  cc\n") << "later lines indented";
    EXPECT_EQ(WrappedText("aa bb", 6, 3, 3), "aa\n   bb\n") << "the first line goes on from column 3";
    EXPECT_EQ(WrappedText("a longword b", 5, 1), "a\n longword\n b\n");
    EXPECT_EQ(WrappedText("", 5, 2), "\n");
}

}  // namespace
}  // namespace tessarin
