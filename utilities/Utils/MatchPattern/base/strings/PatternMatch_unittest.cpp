/*
 * Tests MatchPattern with one table that runs through both the narrow and the wide form, then with
 * characters of several bytes or units and with ill-formed input, and last with a long repetitive
 * text. A new row in the table must be valid UTF-8, since it is converted for the wide run.
 */
#include "Utils/MatchPattern/base/strings/PatternMatch.h"

#include "Utils/MatchPattern/base/strings/UtfConversions.h"

#include <gtest/gtest.h>

namespace base {
namespace {

struct Case {
    std::string text;
    std::string pattern;
    bool matches;
};

const Case kCases[] = {
    {"", "", true},
    {"a", "", false},
    {"", "*", true},
    {"anything", "*", true},
    {"ac", "a?c", true},
    {"abc", "a?c", true},
    {"abbc", "a?c", false},
    {"", "??", true},
    {"a", "??", true},
    {"ab", "??", true},
    {"abc", "??", false},
    {"a", "a?", true},
    {"ab", "a?", true},
    {"abc", "a?", false},
    {"file.txt", "*.txt", true},
    {".txt", "*.txt", true},
    {"file.txt2", "*.txt", false},
    {"abc", "a*b*c", true},
    {"aXbYc", "a*b*c", true},
    {"abbbc", "a*b*c", true},
    {"acb", "a*b*c", false},
    {"*", "\\*", true},
    {"a", "\\*", false},
    {"?", "\\?", true},
    {"", "\\?", false},
    {"a", "\\a", true},
    {"\\", "\\\\", true},
    {"ab", "ab\\", true},
    {"abc", "ab\\", false},
    {"ab\\", "ab\\", false},
    {"x\\", "*\\\\", true},
    // A trailing lone backslash stands for nothing, also after a failed attempt.
    {"x\\", "*\\", true},
    {"A", "a", false},
    {"/a*b/", "/a\\*b/", true},
    {"/axb/", "/a\\*b/", false},
    {"aaab", "*ab", true},
    {"ab", "*?b", true},
    {"b", "?b", true},
    {"xyzab", "??ab", false},
};

TEST(PatternMatchTest, NarrowAndWideAgree)
{
    for (const Case& c : kCases) {
        EXPECT_EQ(MatchPattern(c.text, c.pattern), c.matches) << "'" << c.text << "' ~ '" << c.pattern << "'";
        EXPECT_EQ(MatchPattern(UTF8ToWide(c.text), UTF8ToWide(c.pattern)), c.matches)
            << "wide '" << c.text << "' ~ '" << c.pattern << "'";
    }
}

TEST(PatternMatchTest, WildcardsMatchWholeCharacters)
{
    EXPECT_TRUE(MatchPattern("\xC3\xA9", "?"));
    EXPECT_TRUE(MatchPattern("\xF0\x9F\x98\x80", "?"));
    // The two bytes before '?' are an unfinished sequence, which counts as one invalid pattern
    // character; '?' does not stand for the missing bytes.
    EXPECT_FALSE(MatchPattern("\xF0\x9F\x98\x80", "\xF0\x9F?"));
    EXPECT_TRUE(MatchPattern("a\xC3\xA9z", "a*z"));
    // Ill-formed text still counts as a character that a wildcard can match, although the same
    // byte as a literal in the pattern matches nothing, as two of the checks below show.
    EXPECT_TRUE(MatchPattern("\xFF", "?"));
    EXPECT_TRUE(MatchPattern("x\xFFy", "x*y"));
    EXPECT_FALSE(MatchPattern("\xFF", "\xFF"));
    EXPECT_FALSE(MatchPattern("a\xE2\x82", "a\xE2\x82"));

    const std::wstring pair{wchar_t(0xD83D), wchar_t(0xDE00)};
    EXPECT_TRUE(MatchPattern(pair, L"?"));
    EXPECT_TRUE(MatchPattern(pair, pair));
    EXPECT_FALSE(MatchPattern(pair, L"??a"));
    // With a 32-bit wchar_t this unit reads as 0xFFFFFFFF, the very value that marks an invalid
    // character, so it cannot match itself.
    const std::wstring invalid(1, static_cast<wchar_t>(-1));
    EXPECT_FALSE(MatchPattern(invalid, invalid));
    EXPECT_TRUE(MatchPattern(invalid, L"?"));
}

TEST(PatternMatchTest, LongRunsStayBounded)
{
    // This is close to the worst case: about 4,950 starts each compare 50 equal letters before
    // failing at the b, roughly 250,000 comparisons in all.
    const std::string text(5000, 'a');
    EXPECT_FALSE(MatchPattern(text, "*" + std::string(50, 'a') + "b"));
    EXPECT_TRUE(MatchPattern(text + "b", "*" + std::string(50, 'a') + "b"));
}

}  // namespace
}  // namespace base
