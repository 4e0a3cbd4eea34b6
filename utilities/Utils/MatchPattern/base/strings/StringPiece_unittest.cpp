/*
 * Exercises string views over narrow and wide text: construction, element access, shrinking,
 * comparison, searching and stream output. The expectations pin down the edge cases callers depend
 * on, such as the position an empty needle yields and what a call returns after a violated
 * precondition. Most cases build a view, act on it and compare the result. The precondition case
 * also collects the failed checks as text, so it can compare both the fallback values and the
 * order of the reports.
 */
#include "Utils/MatchPattern/base/strings/StringPiece.h"

#include "CheckReports.h"

#include <gtest/gtest.h>

#include <sstream>

namespace base {
namespace {

constexpr size_t npos = StringPiece::npos;

TEST(StringPieceTest, ConstructionForms)
{
    const std::string abc = "abc";
    // An empty iterator range yields a null data pointer, not a pointer into abc, so data() cannot
    // tell where an empty range lay.
    const StringPiece empty_range(abc.begin(), abc.begin());
    EXPECT_EQ(empty_range.data(), nullptr);
    EXPECT_EQ(empty_range.size(), 0u);
    EXPECT_EQ(empty_range.as_string(), "");

    const StringPiece range(abc.begin() + 1, abc.end());
    EXPECT_EQ(range.as_string(), "bc");
    EXPECT_EQ(StringPiece(static_cast<const char*>(nullptr)).size(), 0u);
    // The explicit length makes the embedded null count as a character.
    EXPECT_EQ(StringPiece("a\0b", 3).size(), 3u);
    EXPECT_EQ(StringPiece16(L"wide").size(), 4u);
    EXPECT_EQ(StringPiece().data(), nullptr);
}

TEST(StringPieceTest, AccessAndShrinking)
{
    StringPiece piece("abcdef");
    EXPECT_EQ(piece.front(), 'a');
    EXPECT_EQ(piece.back(), 'f');
    EXPECT_EQ(piece[2], 'c');
    // Dropping "ab" and then "f" leaves "cde", the view that the remaining checks on piece rely
    // on.
    piece.remove_prefix(2);
    piece.remove_suffix(1);
    EXPECT_EQ(piece, "cde");
    EXPECT_EQ(std::string(piece.rbegin(), piece.rend()), "edc");

    // The zero fill supplies the terminator that the string comparison needs, whether or not copy
    // writes one. Five characters are requested from position 1, but "cde" has only two left
    // there, so "de" is copied and 2 returned.
    char buffer[8] = {};
    EXPECT_EQ(piece.copy(buffer, 5, 1), 2u);
    EXPECT_STREQ(buffer, "de");

    EXPECT_EQ(StringPiece("abc").substr(1), "bc");
    // A start equal to the size is valid and gives an empty view.
    EXPECT_TRUE(StringPiece("abc").substr(3).empty());
    EXPECT_EQ(StringPiece("abcdef").substr(1, 2), "bc");
}

TEST(StringPieceTest, ViolatedPreconditionsAreReportedAndStayInside)
{
    // Constructed before the first violation, so all six reports below land in it.
    TestSupport::CheckReports reports;
    const std::string abc = "abc";
    const StringPiece swapped(abc.end(), abc.begin());
    EXPECT_TRUE(swapped.empty());

    StringPiece piece("ab");
    EXPECT_EQ(piece[2], '\0');
    // Removing more than the view holds must empty it, not wrap the length round. The front, back
    // and remove_suffix calls that follow depend on the view being empty.
    piece.remove_prefix(5);
    EXPECT_TRUE(piece.empty());
    EXPECT_EQ(piece.front(), '\0');
    EXPECT_EQ(piece.back(), '\0');
    piece.remove_suffix(1);
    EXPECT_TRUE(piece.empty());

    // The reports appear in call order: swapped range, index 2 of 2, removing 5 from 2, front and
    // back of an empty view, removing 1 from 0. Each text contains the condition as spelled in the
    // check, so rewording a check changes the expected strings.
    EXPECT_EQ(reports.Messages(),
        (std::vector<std::string>{"Check failed: [begin <= end] StringPiece iterators swapped or invalid.",
            "Check failed: [i < length_] ", "Check failed: [n <= length_] ", "Check failed: [0UL != length_] ",
            "Check failed: [0UL != length_] ", "Check failed: [n <= length_] "}));
}

TEST(StringPieceTest, Compare)
{
    EXPECT_LT(StringPiece("ab").compare("abc"), 0);
    EXPECT_GT(StringPiece("b").compare("abc"), 0);
    EXPECT_EQ(StringPiece("abc").compare("abc"), 0);
    // Narrow characters order as unsigned bytes: 0x80 is 128 and sorts above 0x7f, although a
    // signed char would make it negative.
    EXPECT_GT(StringPiece("\x80").compare("\x7f"), 0);
    EXPECT_GT(StringPiece("a\x80").compare("az"), 0);
    // Wide runs order as signed values.
    const wchar_t negative[] = {static_cast<wchar_t>(-1), 0};
    EXPECT_LT(StringPiece16(negative).compare(L"a"), 0);
    EXPECT_TRUE(StringPiece("abc").equals(std::string("abc")));
    EXPECT_FALSE(StringPiece("abc").equals("ab"));
}

TEST(StringPieceTest, SearchTable)
{
    const StringPiece abc("abc");
    // Serves as the empty needle, the empty character set and the empty text in the rows below.
    const StringPiece none;
    struct Case {
        const char* what;
        size_t got;
        size_t expected;
    };
    // The searches run while the table is built, and the loop only compares. An empty needle
    // matches up to and including the size, so 3 succeeds in "abc" and 4 does not. For rfind the
    // position is the last allowed start: "ab" in "abab" limited to 1 gives 0.
    const Case cases[] = {
        {"find empty at 3", abc.find(none, 3), 3},
        {"find empty at 4", abc.find(none, 4), npos},
        {"find bc", abc.find("bc"), 1},
        {"find bc from 2", abc.find("bc", 2), npos},
        {"find longer", abc.find("abcd"), npos},
        {"find char past end", abc.find('c', 3), npos},
        {"rfind empty npos", abc.rfind(none, npos), 3},
        {"rfind empty at 1", abc.rfind(none, 1), 1},
        {"rfind a in abab", StringPiece("abab").rfind("ab"), 2},
        {"rfind ab at 1", StringPiece("abab").rfind("ab", 1), 0},
        {"rfind longer", abc.rfind("abcd"), npos},
        {"rfind char", StringPiece("abca").rfind('a'), 3},
        {"rfind char at 2", StringPiece("abca").rfind('a', 2), 0},
        {"rfind char in empty", none.rfind('a'), npos},
        {"first_of empty set", abc.find_first_of(none), npos},
        {"first_of set", abc.find_first_of("cb"), 1},
        {"first_of high byte", StringPiece("a\xff").find_first_of("\xfe\xff"), 1},
        {"first_of from end", abc.find_first_of("ab", 3), npos},
        {"first_not_of empty set at 2", StringPiece("abcd").find_first_not_of(none, 2), 2},
        {"first_not_of empty set at 4", StringPiece("abcd").find_first_not_of(none, 4), npos},
        {"first_not_of set", abc.find_first_not_of("ba"), 2},
        {"first_not_of all in set", abc.find_first_not_of("cba"), npos},
        {"first_not_of char", StringPiece("aab").find_first_not_of('a'), 2},
        {"last_of set", StringPiece("abcab").find_last_of("ca"), 3},
        {"last_of set at 0", StringPiece("abcab").find_last_of("cb", 0), npos},
        {"last_of empty view", none.find_last_of("ab"), npos},
        {"last_not_of empty set", abc.find_last_not_of(none, npos), 2},
        {"last_not_of empty set on empty", none.find_last_not_of(none), npos},
        {"last_not_of set", StringPiece("abcc").find_last_not_of("c"), 1},
        {"last_not_of none", StringPiece("cc").find_last_not_of('c'), npos},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.expected) << c.what;
    }
}

TEST(StringPieceTest, WideSearchMatchesNarrow)
{
    const StringPiece16 text(L"a\u00e9b\u00e9");
    EXPECT_EQ(text.find(L"\u00e9b"), 1u);
    EXPECT_EQ(text.rfind(L'\u00e9'), 3u);
    EXPECT_EQ(text.find_first_of(L"b\u00e9"), 1u);
    EXPECT_EQ(text.find_last_not_of(L"\u00e9"), 2u);
    EXPECT_EQ(text.find_first_not_of(L"a\u00e9"), 2u);
}

TEST(StringPieceTest, StreamWritesUnformatted)
{
    std::ostringstream out;
    // Formatted output would pad three characters to ten with stars. The expected text has only
    // the three characters, embedded null included.
    out.width(10);
    out.fill('*');
    out << StringPiece("a\0b", 3);
    EXPECT_EQ(out.str(), std::string("a\0b", 3));
}

}  // namespace
}  // namespace base
