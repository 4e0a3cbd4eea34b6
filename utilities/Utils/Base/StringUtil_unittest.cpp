/*
 * Checks the string helpers for prefixes and suffixes, ASCII case mapping, trimming, splitting and
 * replacing, on narrow and wide strings. The tests share one fixture type whose recorder collects
 * assertion reports, so a test can check both the returned value and whether bad input was
 * reported. Odd enum values are made with static_cast to reach the fallback paths, where the
 * helpers must still return a usable result.
 */
#include "Utils/Base/StringUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AssertRecorder.h"

namespace {

class StringOperationsTest : public ::testing::Test {
protected:
    const std::vector<TestSupport::AssertRecorder::Report>& Reports() const { return m_asserts.Reports(); }

private:
    // gtest builds a new fixture object for each test, so report counts and indexes start afresh
    // in every test body.
    TestSupport::AssertRecorder m_asserts;
};

TEST_F(StringOperationsTest, PrefixAndSuffixTests)
{
    EXPECT_TRUE(StartsWith(std::string("Hello"), "hE", CompareCase::INSENSITIVE));
    EXPECT_FALSE(StartsWith(std::string("Hello"), "hE", CompareCase::SENSITIVE));
    EXPECT_TRUE(StartsWith(std::wstring(L"Hello"), L"hE", CompareCase::INSENSITIVE));
    EXPECT_FALSE(StartsWith(std::string("He"), "Hello", CompareCase::SENSITIVE));
    EXPECT_TRUE(StartsWith(std::string("Hello"), "", CompareCase::SENSITIVE));
    // The value 7 falls back to an exact comparison, since ignoring case would accept "h" for "H".
    // The Reports() check at the end covers this call too: StartsWith stays silent where
    // ReplaceChars reports an unknown value.
    EXPECT_FALSE(StartsWith(std::string("Hello"), "h", static_cast<CompareCase>(7)));

    EXPECT_TRUE(EndsWith(std::string("file.ZIP"), ".zip", CompareCase::INSENSITIVE));
    EXPECT_FALSE(EndsWith(std::string("file.ZIP"), ".zip", CompareCase::SENSITIVE));
    EXPECT_TRUE(EndsWith(std::wstring(L"file.zip"), L".zip", CompareCase::SENSITIVE));
    // The suffix is one character longer than the text, so the answer is false whatever the
    // characters are.
    EXPECT_FALSE(EndsWith(std::wstring(L"zip"), L".zip", CompareCase::INSENSITIVE));
    EXPECT_TRUE(Reports().empty());
}

TEST_F(StringOperationsTest, CaseMappingIsAsciiOnly)
{
    // The bytes C3 84 form one UTF-8 letter and must pass through untouched. Lowering them one by
    // one as Latin-1 would turn C3 into E3 and change the text.
    EXPECT_EQ(ToLower(std::string("AbC-\xC3\x84")), "abc-\xC3\x84");
    EXPECT_EQ(ToUpper(std::string("aBc-\xC3\xA4")), "ABC-\xC3\xA4");
    EXPECT_EQ(ToLower(std::wstring(L"AbC\u00C4")), L"abc\u00C4");
    EXPECT_EQ(ToUpper(std::wstring(L"aBc\u00E4")), L"ABC\u00E4");

    EXPECT_TRUE(EqualsCaseInsensitive(std::string("Content-Type"), std::string("content-type")));
    EXPECT_TRUE(EqualsCaseInsensitive(std::wstring(L"Content-Type"), std::wstring(L"CONTENT-TYPE")));
    EXPECT_FALSE(EqualsCaseInsensitive(std::wstring(L"\u00C4"), std::wstring(L"\u00E4")));
    EXPECT_FALSE(EqualsCaseInsensitive(std::string("ab"), std::string("abc")));
}

TEST_F(StringOperationsTest, TrimWhitespaceTrimsOnlyAsciiSpace)
{
    EXPECT_EQ(TrimWhitespace(std::string(" \ta b\r\n"), TRIM_ALL), "a b");
    EXPECT_EQ(TrimWhitespace(std::wstring(L" \ta b\r\n\v\f"), TRIM_ALL), L"a b");
    EXPECT_EQ(TrimWhitespace(std::wstring(L"\u00A0a\u00A0"), TRIM_ALL), L"\u00A0a\u00A0");
    // The literal is in two pieces because "a" is a hex digit and would otherwise be read as part
    // of the \xA0 escape.
    EXPECT_EQ(TrimWhitespace(std::string("\xC2\xA0"
                                         "a "),
                  TRIM_ALL),
        "\xC2\xA0"
        "a");
    EXPECT_EQ(TrimWhitespace(std::string(" a "), TRIM_LEADING), "a ");
    EXPECT_EQ(TrimWhitespace(std::string(" a "), TRIM_TRAILING), " a");
    EXPECT_EQ(TrimWhitespace(std::string("   "), TRIM_ALL), "");
    EXPECT_TRUE(Reports().empty());
}

TEST_F(StringOperationsTest, TrimStringUsesTheCharactersAsASet)
{
    EXPECT_EQ(TrimString(std::string("xxaxx"), "x", TRIM_LEADING), "axx");
    // Order and repeats in "yxy" mean nothing: x and y go from the front, y and x from the back,
    // leaving "a". Taken as one whole string, "yxy" would match at neither end.
    EXPECT_EQ(TrimString(std::string("xyaxy"), "yxy", TRIM_ALL), "a");
    EXPECT_EQ(TrimString(std::wstring(L"\"v\""), L"\"", TRIM_ALL), L"v");
    EXPECT_EQ(TrimString(std::string("xax"), "", TRIM_ALL), "xax");
    // Only the two low bits count.
    EXPECT_EQ(TrimString(std::string("xax"), "x", static_cast<TrimPositions>(6)), "xa");
    // Unlike the value 4 in the next test, TRIM_NONE is a proper request to trim nothing and
    // raises no report.
    EXPECT_EQ(TrimString(std::string("xax"), "x", TRIM_NONE), "xax");
    EXPECT_TRUE(Reports().empty());
}

TEST_F(StringOperationsTest, TrimPositionsWithoutLowBitsReportAndReturnInput)
{
    // In binary 4 is 100, so both low bits are clear although the value differs from TRIM_NONE.
    const auto four = static_cast<TrimPositions>(4);
    EXPECT_EQ(TrimString(std::string("xxaxx"), "x", four), "xxaxx");
    EXPECT_EQ(TrimWhitespace(std::wstring(L" a "), four), L" a ");
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_EQ(Reports()[0].expression, "positions == TRIM_NONE");
    EXPECT_EQ(Reports()[0].function, "TrimString");
    EXPECT_EQ(Reports()[1].function, "TrimWhitespace");
}

TEST_F(StringOperationsTest, SplitKeepsEveryEmptyItem)
{
    using Items = std::vector<std::string>;
    // Three separators give four items, the last one empty because the text ends in a separator.
    EXPECT_EQ(Split(std::string("a,,b,"), ","), (Items{"a", "", "b", ""}));
    EXPECT_EQ(Split(std::string(",a"), ","), (Items{"", "a"}));
    EXPECT_EQ(Split(std::string(""), ","), (Items{""}));
    EXPECT_EQ(Split(std::string("a,b"), ""), (Items{"a,b"}));
    EXPECT_EQ(Split(std::string("a;b,c"), ",;"), (Items{"a", "b", "c"}));
    EXPECT_EQ(Split(std::wstring(L"a\u00E4b"), L"\u00E4"), (std::vector<std::wstring>{L"a", L"b"}));
}

TEST_F(StringOperationsTest, SplitRegexCutsAtEveryMatch)
{
    using Items = std::vector<std::string>;
    // The pattern takes an optional space and an optional quote along with the dashes. In "--a
    // --b" the match at the start leaves an empty first item, and " --" is cut out whole, so "a"
    // keeps no trailing space.
    const auto cases = std::vector<std::pair<std::string, Items>>{
        {"--a --b", {"", "a", "b"}},
        {"a \"--b --", {"a", "b", ""}},
        {"abc", {"abc"}},
        {"", {""}},
    };
    for (const auto& [text, items] : cases) {
        SCOPED_TRACE(text);
        const auto result = SplitRegex(text, " ?\"?--");
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result.get_value(), items);
    }
    // The greedy \d+ takes "22" as one separator, so no empty item appears between "y" and "z".
    const auto wide = SplitRegex(std::wstring(L"x1y22z"), std::wstring(L"\\d+"));
    ASSERT_TRUE(wide.has_value());
    EXPECT_EQ(wide.get_value(), (std::vector<std::wstring>{L"x", L"y", L"z"}));
}

TEST_F(StringOperationsTest, SplitRegexReportsBadPattern)
{
    const auto narrow = SplitRegex(std::string("a(b"), std::string("(b"));
    ASSERT_TRUE(narrow.has_error());
    EXPECT_TRUE(narrow.get_error().starts_with("Regex error: ")) << narrow.get_error();
    const auto wide = SplitRegex(std::wstring(L"a"), std::wstring(L"[a"));
    ASSERT_TRUE(wide.has_error());
    EXPECT_TRUE(wide.get_error().starts_with("Regex error: ")) << wide.get_error();
}

TEST_F(StringOperationsTest, ReplaceDoesNotRescanInsertedText)
{
    EXPECT_EQ(ReplaceChars(std::string("aaa"), "aa", "b", CompareCase::SENSITIVE), "ba");
    // Searching the inserted text again would find "x" every time and never end.
    EXPECT_EQ(ReplaceChars(std::string("x"), "x", "xx", CompareCase::SENSITIVE), "xx");
    EXPECT_EQ(ReplaceChars(std::wstring(L"My App Name"), L" ", L"_", CompareCase::SENSITIVE), L"My_App_Name");
    EXPECT_EQ(ReplaceChars(std::string("aXa"), "x", "-", CompareCase::INSENSITIVE), "a-a");
    EXPECT_EQ(ReplaceChars(std::string("abc"), "", "-", CompareCase::SENSITIVE), "abc");
    EXPECT_EQ(ReplaceChars(std::string("abc"), "z", "-", CompareCase::SENSITIVE), "abc");
    EXPECT_EQ(ReplaceFirst(std::string("ABab"), "ab", "-", CompareCase::INSENSITIVE), "-ab");
    EXPECT_EQ(ReplaceFirst(std::wstring(L"ABab"), L"ab", L"-", CompareCase::SENSITIVE), L"AB-");
    EXPECT_TRUE(Reports().empty());
}

TEST_F(StringOperationsTest, UnknownCaseSensitivityReportsAndComparesExactly)
{
    const auto unknown = static_cast<CompareCase>(2);
    // The capital "A" survives, which shows the exact comparison used after the report.
    EXPECT_EQ(ReplaceChars(std::string("aA"), "a", "-", unknown), "-A");
    EXPECT_EQ(ReplaceFirst(std::wstring(L"Aa"), L"a", L"-", unknown), L"A-");
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_EQ(Reports()[0].expression, "case_sensitivity == CompareCase::SENSITIVE");
    EXPECT_EQ(Reports()[0].function, "ReplaceChars");
    EXPECT_EQ(Reports()[1].function, "ReplaceFirst");
}

}  // namespace
