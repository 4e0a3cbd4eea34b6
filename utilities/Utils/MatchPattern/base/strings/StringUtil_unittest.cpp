/*
 * Checks the string helpers on small literals at their edges: bytes above ASCII, empty text,
 * negative wide characters and characters cut short. Where many inputs share a check, a table
 * feeds one loop that streams the failing input into the message. The tests share no state and can
 * run in any order. The UTF-8 validity functions are covered too, as the header under test brings
 * them in.
 */
#include "Utils/MatchPattern/base/strings/StringUtil.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(StringUtilTest, CaseFoldingTouchesOnlyAsciiLetters)
{
    // The literals are split because 'B' and 'C' are hexadecimal digits and would otherwise be
    // read as part of the \x84 escape.
    EXPECT_EQ(ToLowerASCII(StringPiece("\xC3\x84"
                                       "BC")),
        "\xC3\x84"
        "bc");
    EXPECT_EQ(ToUpperASCII(StringPiece("a\xE4z1")), "A\xE4Z1");
    EXPECT_EQ(ToLowerASCII(StringPiece16(L"\u00c4BC")), L"\u00c4bc");
    EXPECT_EQ(ToUpperASCII(StringPiece16(L"\u00e4bc")), L"\u00e4BC");
    EXPECT_TRUE(EqualsCaseInsensitiveASCII(StringPiece("aBc"), StringPiece("AbC")));
    EXPECT_FALSE(EqualsCaseInsensitiveASCII(StringPiece("ab"), StringPiece("abc")));
    EXPECT_FALSE(EqualsCaseInsensitiveASCII(StringPiece16(L"\u00e4"), StringPiece16(L"\u00c4")));
}

TEST(StringUtilTest, CompareCaseInsensitiveASCII)
{
    // The sign comes from the first differing folded character, else from the lengths. "B" against
    // "a" gives 1 because 'b' (98) follows 'a' (97); the case starting with 0xC3 gives -1 because
    // that byte counts as -61.
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"abc", "ABD", -1},
        {"ab", "AB", 0},
        {"ab", "abc", -1},
        {"abc", "ab", 1},
        {"B", "a", 1},
        {"\xC3"
         "a",
            "a", -1},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareCaseInsensitiveASCII(StringPiece(c.a), StringPiece(c.b)), c.expected) << c.a << " vs " << c.b;
    }
    // A value of -5 orders before 'a' only in a signed comparison; read as unsigned it would be
    // very large and give 1.
    const wchar_t negative[] = {static_cast<wchar_t>(-5), 0};
    EXPECT_EQ(CompareCaseInsensitiveASCII(StringPiece16(negative), StringPiece16(L"a")), -1);
}

TEST(StringUtilTest, AsciiEqualityHelpers)
{
    EXPECT_TRUE(LowerCaseEqualsASCII(StringPiece("ABC"), "abc"));
    EXPECT_FALSE(LowerCaseEqualsASCII(StringPiece("AB"), "abc"));
    EXPECT_FALSE(LowerCaseEqualsASCII(StringPiece("ABCD"), "abc"));
    EXPECT_FALSE(LowerCaseEqualsASCII(StringPiece("abc"), "ABC"));
    EXPECT_TRUE(LowerCaseEqualsASCII(StringPiece16(L"ABC"), "abc"));
    EXPECT_TRUE(EqualsASCII(StringPiece16(L"ab"), "ab"));
    EXPECT_FALSE(EqualsASCII(StringPiece16(L"aB"), "ab"));
    // The narrow byte 0xE9 widens to -23 and so differs from the wide character U+00E9.
    EXPECT_FALSE(EqualsASCII(StringPiece16(L"\u00e9"), "\xe9"));
}

TEST(StringUtilTest, StartsAndEndsWith)
{
    EXPECT_TRUE(StartsWith(StringPiece("abc/x"), "ABC", CompareCase::INSENSITIVE_ASCII));
    EXPECT_FALSE(StartsWith(StringPiece("abc/x"), "ABC", CompareCase::SENSITIVE));
    EXPECT_TRUE(StartsWith(StringPiece("abc"), "", CompareCase::SENSITIVE));
    // The value 2 lies outside CompareCase, so PrefixMatches falls through its switch and refuses
    // even identical text.
    EXPECT_FALSE(StartsWith(StringPiece("abc"), "abc", static_cast<CompareCase>(2)));
    EXPECT_FALSE(EndsWith(StringPiece("a"), "ab", CompareCase::SENSITIVE));
    EXPECT_TRUE(EndsWith(StringPiece("x.TXT"), ".txt", CompareCase::INSENSITIVE_ASCII));
    EXPECT_TRUE(EndsWith(StringPiece16(L"x.txt"), L".txt", CompareCase::SENSITIVE));
    EXPECT_TRUE(StartsWith(StringPiece16(L"HTTP://"), L"http", CompareCase::INSENSITIVE_ASCII));
}

TEST(StringUtilTest, ContainsOnlyChars)
{
    EXPECT_TRUE(ContainsOnlyChars(StringPiece(""), ""));
    EXPECT_FALSE(ContainsOnlyChars(StringPiece("a"), ""));
    EXPECT_TRUE(ContainsOnlyChars(StringPiece("0101"), "01"));
    EXPECT_FALSE(ContainsOnlyChars(StringPiece16(L"012"), L"01"));
}

TEST(StringUtilTest, TrimWhitespaceASCII)
{
    struct Case {
        const char* input;
        TrimPositions positions;
        const char* output;
        // The ends reported as trimmed can be fewer than requested: "ab" with TRIM_ALL gives
        // TRIM_NONE. Text of only white space gives back the requested ends.
        TrimPositions result;
    } cases[] = {
        {"  ab \n", TRIM_ALL, "ab", TRIM_ALL},
        {" \t ", TRIM_ALL, "", TRIM_ALL},
        {"", TRIM_ALL, "", TRIM_NONE},
        {" ab ", TRIM_LEADING, "ab ", TRIM_LEADING},
        {" ab ", TRIM_TRAILING, " ab", TRIM_TRAILING},
        {"ab", TRIM_ALL, "ab", TRIM_NONE},
        {"  ", TRIM_TRAILING, "", TRIM_TRAILING},
        {"\xA0"
         "ab",
            TRIM_ALL,
            "\xA0"
            "ab",
            TRIM_NONE},
    };
    for (const Case& c : cases) {
        // Filled in advance so that a call that leaves its output unwritten shows up, above all
        // where an empty string is expected.
        std::string output = "stale";
        EXPECT_EQ(TrimWhitespaceASCII(c.input, c.positions, &output), c.result) << c.input;
        EXPECT_EQ(output, c.output) << c.input;
        EXPECT_EQ(TrimWhitespaceASCII(c.input, c.positions), c.output) << c.input;
    }
}

TEST(StringUtilTest, WideTrimmingUsesUnicodeWhitespace)
{
    std::wstring output;
    EXPECT_EQ(TrimWhitespace(L"\u3000\u00a0ab\u2029", TRIM_ALL, &output), TRIM_ALL);
    EXPECT_EQ(output, L"ab");
    EXPECT_EQ(TrimWhitespace(L"\u0085a\u00a0", TRIM_LEADING), L"a\u00a0");
    // Both sizes are measured up to the first zero, so a zero inside a table or a lost element
    // changes them.
    EXPECT_EQ(std::wstring(kWhitespaceWide).size(), 25u);
    EXPECT_EQ(std::string(kWhitespaceASCII).size(), 6u);
    EXPECT_TRUE(IsUnicodeWhitespace(L'\u205f'));
    EXPECT_FALSE(IsUnicodeWhitespace(L'\0'));
    EXPECT_FALSE(IsUnicodeWhitespace(L'\u200b'));
}

TEST(StringUtilTest, TrimStringForms)
{
    std::string output;
    EXPECT_TRUE(TrimString("xxaxx", "x", &output));
    EXPECT_EQ(output, "a");
    // Removing the whole input counts as a trim, whereas the empty input below has nothing to
    // remove.
    EXPECT_TRUE(TrimString("xx", "x", &output));
    EXPECT_EQ(output, "");
    EXPECT_FALSE(TrimString("", "x", &output));
    EXPECT_FALSE(TrimString("a", "x", &output));
    EXPECT_EQ(output, "a");
    EXPECT_EQ(TrimString(StringPiece("/a/"), "/", TRIM_TRAILING), "/a");
    EXPECT_TRUE(TrimString(StringPiece("//"), "/", TRIM_ALL).empty());
    std::wstring wide;
    EXPECT_TRUE(TrimString(StringPiece16(L"-a-"), StringPiece16(L"-"), &wide));
    EXPECT_EQ(wide, L"a");
}

TEST(StringUtilTest, CollapseWhitespace)
{
    EXPECT_EQ(CollapseWhitespace(StringPiece("  a   b  "), false), "a b");
    EXPECT_EQ(CollapseWhitespace(StringPiece("a \r\n b"), true), "ab");
    EXPECT_EQ(CollapseWhitespace(StringPiece("a \r\n b"), false), "a b");
    // The line break comes before any space has been written, so there must be none to take back.
    EXPECT_EQ(CollapseWhitespace(StringPiece("\n a"), true), "a");
    EXPECT_EQ(CollapseWhitespace(StringPiece(""), true), "");
    // In narrow text the byte 0xA0 is content and stays. The wide form below treats U+00A0 as
    // white space and merges it with U+3000 into one space.
    EXPECT_EQ(CollapseWhitespace(StringPiece("a\xA0 b"), false), "a\xA0 b");
    EXPECT_EQ(CollapseWhitespace(StringPiece16(L"a\u3000\u00a0b "), false), L"a b");
}

TEST(StringUtilTest, IsStringASCII)
{
    std::string long_ascii(1000, 'a');
    EXPECT_TRUE(IsStringASCII(StringPiece(long_ascii)));
    // A non-ASCII byte at every position, with every alignment of the start.
    for (size_t start = 0; start < 8; ++start) {
        // Beginning at start keeps the changed byte inside the view. At least 286 bytes follow the
        // prologue, enough for two 128-byte blocks with single words left over.
        for (size_t at = start; at < 300; at += 7) {
            std::string text = long_ascii;
            text[at] = '\x80';
            EXPECT_FALSE(IsStringASCII(StringPiece(text.data() + start, 300 - start))) << start << " " << at;
        }
    }
    EXPECT_TRUE(IsStringASCII(StringPiece()));
    EXPECT_TRUE(IsStringASCII(StringPiece16(L"abc\x7f")));
    EXPECT_FALSE(IsStringASCII(StringPiece16(L"ab\x80")));
    const wchar_t negative[] = {L'a', static_cast<wchar_t>(-1), 0};
    EXPECT_FALSE(IsStringASCII(StringPiece16(negative)));
}

TEST(StringUtilTest, IsStringUTF8)
{
    struct Case {
        // Held as std::string because one case contains a zero byte, where a plain C string would
        // end.
        std::string bytes;
        bool utf8;
        // Differs from utf8 only for well-formed noncharacters such as U+FFFE, written EF BF BE;
        // malformed bytes fail both.
        bool allowing_noncharacters;
    } cases[] = {
        {"", true, true},
        {"abc", true, true},
        {"\xC3\xA9", true, true},
        {"\xC0\x80", false, false},
        {"\xC1\xBF", false, false},
        {"\xE0\x9F\xBF", false, false},
        {"\xED\xA0\x80", false, false},
        {"\xF4\x90\x80\x80", false, false},
        {"\xF5\x80\x80\x80", false, false},
        {"\xEF\xBF\xBE", false, true},
        {"\xEF\xB7\x90", false, true},
        {"\xF4\x8F\xBF\xBD", true, true},
        {"\xF4\x8F\xBF\xBF", false, true},
        {"\xE2\x82", false, false},
        {"\x80", false, false},
        {std::string("a\0b", 3), true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsStringUTF8(c.bytes), c.utf8) << testing::PrintToString(c.bytes);
        EXPECT_EQ(IsStringUTF8AllowingNoncharacters(c.bytes), c.allowing_noncharacters)
            << testing::PrintToString(c.bytes);
    }
}

TEST(StringUtilTest, TruncateUTF8ToByteSize)
{
    // "a\xC3\xA9" loses its half character at size 2, fits exactly at 3 and is copied whole at 10.
    // The noncharacter U+FFFE leaves nothing, because IsValidCharacter rejects it and its later
    // bytes start no character.
    struct Case {
        std::string input;
        size_t size;
        std::string expected;
    } cases[] = {
        {"a\xC3\xA9", 2, "a"},
        {"a\xC3\xA9", 3, "a\xC3\xA9"},
        {"a\xC3\xA9", 10, "a\xC3\xA9"},
        {"a\xC3\xA9", 0, ""},
        {"\xC3\xA9", 1, ""},
        {"ab\xFF", 3, "ab"},
        {"\xEF\xBF\xBEx", 3, ""},
        {"\xF0\x9F\x98\x80z", 4, "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        std::string output = "stale";
        TruncateUTF8ToByteSize(c.input, c.size, &output);
        EXPECT_EQ(output, c.expected) << testing::PrintToString(c.input) << " to " << c.size;
    }
}

TEST(StringUtilTest, SmallFunctions)
{
    EXPECT_EQ(HexDigitToInt(L'f'), 15);
    EXPECT_EQ(HexDigitToInt(L'A'), 10);
    EXPECT_EQ(HexDigitToInt(L'9'), 9);
    EXPECT_EQ(HexDigitToInt(L'g'), 0);
    EXPECT_TRUE(EmptyString().empty());
    // Compares addresses, not contents: each call must hand out the same object.
    EXPECT_EQ(&EmptyString(), &EmptyString());
    EXPECT_TRUE(EmptyString16().empty());

    EXPECT_TRUE(IsWprintfFormatPortable(L"%ls %d %%"));
    // The format ends right after '%', so the scan must stop at the terminator and accept it.
    EXPECT_TRUE(IsWprintfFormatPortable(L"abc %"));
    EXPECT_TRUE(IsWprintfFormatPortable(L"%lc %5.2f"));
    EXPECT_FALSE(IsWprintfFormatPortable(L"%s"));
    EXPECT_FALSE(IsWprintfFormatPortable(L"%S"));
    EXPECT_FALSE(IsWprintfFormatPortable(L"%d %c"));
    EXPECT_FALSE(IsWprintfFormatPortable(L"%ld %s"));
}

}  // namespace
}  // namespace base
