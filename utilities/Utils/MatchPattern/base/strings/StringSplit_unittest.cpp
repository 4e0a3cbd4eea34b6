/*
 * Checks splitting at characters, splitting at a delimiter text and the parsing of key and value
 * pairs. The tables feed each row to both the string form and the view form and expect equal
 * pieces, since the two differ only in ownership. Wide and narrow text are both covered, because
 * each has its own set of whitespace. The rows also fix how empty input, neighbouring separators
 * and an empty delimiter behave.
 */
#include "Utils/MatchPattern/base/strings/StringSplit.h"

#include <gtest/gtest.h>

namespace base {
namespace {

using Strings = std::vector<std::string>;
using WStrings = std::vector<std::wstring>;

TEST(StringSplitTest, AtSeparatorCharacters)
{
    // An empty separator set finds nothing, so "a.b" stays whole. In the last row the byte \xA0
    // must survive narrow trimming; it is a literal of its own because the hex escape would
    // otherwise take in the following letter a.
    struct Case {
        const char* input;
        const char* separators;
        WhitespaceHandling whitespace;
        SplitResult result_type;
        Strings expected;
    } cases[] = {
        {"1..2", ".", KEEP_WHITESPACE, SPLIT_WANT_ALL, {"1", "", "2"}},
        {"", ".", KEEP_WHITESPACE, SPLIT_WANT_ALL, {}},
        {".", ".", KEEP_WHITESPACE, SPLIT_WANT_ALL, {"", ""}},
        {"1.2.3.4", ".", KEEP_WHITESPACE, SPLIT_WANT_ALL, {"1", "2", "3", "4"}},
        {" 1 . 2", ".", KEEP_WHITESPACE, SPLIT_WANT_ALL, {" 1 ", " 2"}},
        {"abc", ".", KEEP_WHITESPACE, SPLIT_WANT_ALL, {"abc"}},
        {"a,b;c", ",;", KEEP_WHITESPACE, SPLIT_WANT_ALL, {"a", "b", "c"}},
        {"a.b", "", KEEP_WHITESPACE, SPLIT_WANT_ALL, {"a.b"}},
        {" a , ,b ", ",", TRIM_WHITESPACE, SPLIT_WANT_NONEMPTY, {"a", "b"}},
        {" a , ,b ", ",", TRIM_WHITESPACE, SPLIT_WANT_ALL, {"a", "", "b"}},
        {",,", ",", KEEP_WHITESPACE, SPLIT_WANT_NONEMPTY, {}},
        {"\xA0"
         "a ,b",
            ",", TRIM_WHITESPACE, SPLIT_WANT_ALL,
            {"\xA0"
             "a",
                "b"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitString(c.input, c.separators, c.whitespace, c.result_type), c.expected)
            << "'" << c.input << "' at '" << c.separators << "'";
        const std::vector<StringPiece> pieces = SplitStringPiece(c.input, c.separators, c.whitespace, c.result_type);
        // Copies the views into strings so they can be compared with the same expected list.
        EXPECT_EQ(Strings(pieces.begin(), pieces.end()), c.expected) << c.input;
    }
}

TEST(StringSplitTest, PiecesPointIntoTheInput)
{
    // The text is a named string because the views point into it; views into a temporary would
    // dangle after the statement.
    const std::string input = "ab,cd";
    const std::vector<StringPiece> pieces = SplitStringPiece(input, ",", KEEP_WHITESPACE, SPLIT_WANT_ALL);
    ASSERT_EQ(pieces.size(), 2u);
    // "cd" begins at index 3 of "ab,cd", so equal addresses show that nothing was copied.
    EXPECT_EQ(pieces[1].data(), input.data() + 3);
}

TEST(StringSplitTest, WideTrimmingUsesUnicodeWhitespace)
{
    EXPECT_EQ(SplitString(L"\u00a0a\u3000,b", L",", TRIM_WHITESPACE, SPLIT_WANT_ALL), (WStrings{L"a", L"b"}));
    EXPECT_EQ(SplitString(L"", L",", KEEP_WHITESPACE, SPLIT_WANT_ALL), WStrings{});
    EXPECT_EQ(SplitString(L"1.2", L".", KEEP_WHITESPACE, SPLIT_WANT_ALL), (WStrings{L"1", L"2"}));
}

TEST(StringSplitTest, AtDelimiterText)
{
    // Empty input gives one empty piece here, where splitting at characters gives none, and
    // SPLIT_WANT_NONEMPTY removes it. With an empty delimiter the input comes back untouched, so "
    // x " keeps its spaces and "" remains a piece despite the filter.
    struct Case {
        const wchar_t* input;
        const wchar_t* delimiter;
        WhitespaceHandling whitespace;
        SplitResult result_type;
        WStrings expected;
    } cases[] = {
        {L"ab://cd/e", L"://", KEEP_WHITESPACE, SPLIT_WANT_ALL, {L"ab", L"cd/e"}},
        {L"abc", L"://", KEEP_WHITESPACE, SPLIT_WANT_ALL, {L"abc"}},
        {L"", L"://", KEEP_WHITESPACE, SPLIT_WANT_ALL, {L""}},
        {L"", L"://", KEEP_WHITESPACE, SPLIT_WANT_NONEMPTY, {}},
        {L" x ", L"", TRIM_WHITESPACE, SPLIT_WANT_NONEMPTY, {L" x "}},
        {L"", L"", KEEP_WHITESPACE, SPLIT_WANT_NONEMPTY, {L""}},
        {L"a::b", L"::", KEEP_WHITESPACE, SPLIT_WANT_ALL, {L"a", L"b"}},
        {L"a::::b", L"::", KEEP_WHITESPACE, SPLIT_WANT_ALL, {L"a", L"", L"b"}},
        {L"a:::b", L"::", KEEP_WHITESPACE, SPLIT_WANT_ALL, {L"a", L":b"}},
        {L"::a::", L"::", KEEP_WHITESPACE, SPLIT_WANT_ALL, {L"", L"a", L""}},
        {L" a :: b ", L"::", TRIM_WHITESPACE, SPLIT_WANT_ALL, {L"a", L"b"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitStringUsingSubstr(c.input, c.delimiter, c.whitespace, c.result_type), c.expected)
            << testing::PrintToString(std::wstring(c.input));
        const std::vector<StringPiece16> pieces =
            SplitStringPieceUsingSubstr(c.input, c.delimiter, c.whitespace, c.result_type);
        EXPECT_EQ(WStrings(pieces.begin(), pieces.end()), c.expected);
    }
    // Runs the narrow overload once, since the table above is wide only.
    EXPECT_EQ(SplitStringUsingSubstr("a--b", "--", KEEP_WHITESPACE, SPLIT_WANT_ALL), (Strings{"a", "b"}));
}

TEST(StringSplitTest, KeyValuePairs)
{
    // A piece without a delimiter or without a value makes the result false but keeps its pair, as
    // "c" and "k=" show. The empty piece in "a=1=2,,b=x" is skipped without failing, an empty key
    // as in "=v" is accepted, and empty input succeeds with no pairs.
    struct Case {
        const char* input;
        bool ok;
        StringPairs expected;
    } cases[] = {
        {"a=1, b==2,c", false, {{"a", "1"}, {"b", "2"}, {"", ""}}},
        {"k=", false, {{"k", ""}}},
        {"", true, {}},
        {"a=1=2,,b=x", true, {{"a", "1=2"}, {"b", "x"}}},
        {"=v", true, {{"", "v"}}},
    };
    for (const Case& c : cases) {
        // The leftover entry checks that the output is cleared first, even for empty input.
        StringPairs pairs{{"stale", "stale"}};
        EXPECT_EQ(SplitStringIntoKeyValuePairs(c.input, '=', ',', &pairs), c.ok) << c.input;
        EXPECT_EQ(pairs, c.expected) << c.input;
    }
    StringPairs pairs;
    // Here the delimiter between pairs is two characters long, while key and value are still
    // separated by a single one.
    EXPECT_TRUE(SplitStringIntoKeyValuePairsUsingSubstr("a:1;;b:2", ':', ";;", &pairs));
    EXPECT_EQ(pairs, (StringPairs{{"a", "1"}, {"b", "2"}}));
}

}  // namespace
}  // namespace base
