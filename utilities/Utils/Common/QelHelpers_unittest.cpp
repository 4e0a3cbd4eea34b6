/*
 * Runs the text helpers on literal inputs and compares the exact results, including the log line
 * of the force marker. The cases centre on the edges: empty arguments, partial numbers, values out
 * of range, and text that changes while it is being searched.
 */
#include "Utils/Common/QelHelpers.h"

#include <gtest/gtest.h>

#include <climits>

#include "TestLog.h"

namespace {

namespace QelHelpers = Utils::Common::QelHelpers;

TEST(QelHelpersTest, ParseForceQelLatestURL)
{
    const struct {
        const wchar_t* url;
        bool found;
        const wchar_t* after;
    } cases[] = {
        {L"endpoint/latest force", true, L"endpoint/latest"},
        {L" force", true, L""},
        {L"a forced", true, L"a"},
        {L"x force y force", true, L"x"},
        {L"forcefield", false, L"forcefield"},
        {L"endpoint/latest", false, L"endpoint/latest"},
        {L"force", false, L"force"},
        {L"", false, L""},
    };
    for (const auto& c : cases) {
        // A new log for each case keeps messages of earlier cases out of the comparison.
        TestSupport::TestLog log;
        std::wstring url = c.url;
        EXPECT_EQ(QelHelpers::ParseForceQelLatestURL(url), c.found) << testing::PrintToString(std::wstring(c.url));
        EXPECT_EQ(url, c.after);
        const std::vector<std::string> expected =
            c.found ? std::vector<std::string>{"GENERAL | Force auto update flag found."} : std::vector<std::string>{};
        EXPECT_EQ(log.Messages(), expected);
    }
}

TEST(QelHelpersTest, NumberConversions)
{
    // Leading blanks are skipped and parsing stops at the first character that is no digit.
    EXPECT_EQ(QelHelpers::WStringToLong(L"  42abc"), 42);
    EXPECT_EQ(QelHelpers::WStringToLong(L"-17"), -17);
    EXPECT_EQ(QelHelpers::WStringToLong(L"abc"), 0);
    EXPECT_EQ(QelHelpers::WStringToLong(L""), 0);
    // Twenty digits exceed a 64-bit long, so the result is clamped to the limit on the side of the
    // sign.
    EXPECT_EQ(QelHelpers::WStringToLong(L"99999999999999999999"), LONG_MAX);
    EXPECT_EQ(QelHelpers::WStringToLong(L"-99999999999999999999"), LONG_MIN);

    EXPECT_EQ(QelHelpers::IntToWString(-1234567), L"-1234567");
    EXPECT_EQ(QelHelpers::IntToString(INT_MIN), "-2147483648");
    EXPECT_EQ(QelHelpers::IntToString(0), "0");
}

TEST(QelHelpersTest, ReplaceAllDoesNotSearchInsertedText)
{
    EXPECT_EQ(QelHelpers::ReplaceAll(L"aaa", L"a", L"aa"), L"aaaaaa");
    EXPECT_EQ(QelHelpers::ReplaceAll(L"a-b-c", L"-", L""), L"abc");
    // The first replacement gives "bab"; the search resumes at 1, finds "ab" there and gives "bb".
    // The inserted "b" is not looked at again.
    EXPECT_EQ(QelHelpers::ReplaceAll(L"abab", L"ab", L"b"), L"bb");
    EXPECT_EQ(QelHelpers::ReplaceAll(L"abc", L"", L"x"), L"abc");
    EXPECT_EQ(QelHelpers::ReplaceAll(L"", L"a", L"x"), L"");
}

TEST(QelHelpersTest, EraseAllRemovesOccurrencesFormedByEarlierRemovals)
{
    // The first match is at 1, and cutting it joins the leading '=' to the last two quotes. That
    // forms a new match, which is removed as well.
    std::wstring text = L"==\"\"\"\"";
    QelHelpers::EraseAll(text, L"=\"\"");
    EXPECT_EQ(text, L"");

    text = L"--app=\"\" --x=1";
    QelHelpers::EraseAll(text, L"=\"\"");
    EXPECT_EQ(text, L"--app --x=1");

    text = L"abc";
    QelHelpers::EraseAll(text, L"");
    EXPECT_EQ(text, L"abc");
}

}  // namespace
