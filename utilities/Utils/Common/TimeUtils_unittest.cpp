/*
 * Checks the clock readers by taking readings before and after each call, and the parser and
 * formatter against fixed tables. Where an offset other than UTC is expected, a ScopedTimeZone
 * sets the zone until the end of the test, so it has to be built before the calls it is meant to
 * affect. Those zones are POSIX strings, whose sign runs opposite to the printed offset:
 * "IST-5:30" is the zone that %z writes as +0530.
 */
#include "Utils/Common/TimeUtils.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>

#include "ScopedTimeZone.h"

namespace {

namespace TimeUtils = Utils::Common::TimeUtils;

TEST(TimeUtilsTest, CurrentTimeComesFromTheSystemClock)
{
    // time() may read a coarser clock that lags the precise one by a tick, so
    // the bounds allow a second either way.
    const std::int64_t before = (static_cast<std::int64_t>(std::time(nullptr)) - 1) * 1000;
    const std::int64_t now = TimeUtils::GetCurrentTimeInMilliseconds();
    const std::wstring epochText = TimeUtils::GetEpochTimeWithMilliseconds();
    // One of the two added seconds makes up for the fraction that time() drops, the other is the
    // slack: a reading of 100 gives the bound 102000, above the 100999 the precise clock may show.
    const std::int64_t after = (static_cast<std::int64_t>(std::time(nullptr)) + 2) * 1000;
    EXPECT_GE(now, before);
    EXPECT_LT(now, after);
    const std::int64_t fromText = std::stoll(epochText);
    // The text is made after now is read, so it may be equal but not smaller.
    EXPECT_GE(fromText, now);
    EXPECT_LT(fromText, after);
}

TEST(TimeUtilsTest, CurrentUtcTimestampHasMilliseconds)
{
    const std::int64_t before = TimeUtils::GetCurrentTimeInMilliseconds();
    const std::wstring stamp = TimeUtils::GetCurrentUtcTimestamp();
    const std::int64_t after = TimeUtils::GetCurrentTimeInMilliseconds();
    EXPECT_TRUE(std::regex_match(stamp, std::wregex(LR"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
        << testing::PrintToString(stamp);
    const std::wstring first = TimeUtils::FormatEpochMilliseconds(std::to_wstring(before), true);
    const std::wstring last = TimeUtils::FormatEpochMilliseconds(std::to_wstring(after), true);
    // The stamps have a fixed width with the largest unit first, so comparing them as text
    // compares them as times. Equality is allowed because all three readings may fall in one
    // millisecond.
    EXPECT_LE(first, stamp);
    EXPECT_LE(stamp, last);
}

TEST(TimeUtilsTest, ParseMillisecondsAcceptsOnlyAWholeNumberInRange)
{
    // Both ends of the 64-bit range must parse, and one past the upper end must not. Failing rows
    // expect 7, the value the output holds before the call.
    const struct {
        const char* text;
        bool parsed;
        std::int64_t value;
    } cases[] = {
        {"42", true, 42},
        {"-42", true, -42},
        {"+42", true, 42},
        {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775808", true, INT64_MIN},
        {"9223372036854775808", false, 7},
        {"12345678901234567890", false, 7},
        {" 42", false, 7},
        {"42 ", false, 7},
        {"4x2", false, 7},
        {"", false, 7},
        {"-", false, 7},
    };
    for (const auto& c : cases) {
        std::int64_t narrow = 7;
        EXPECT_EQ(TimeUtils::ParseMilliseconds(std::string(c.text), narrow), c.parsed) << c.text;
        EXPECT_EQ(narrow, c.value) << c.text;
        std::int64_t wide = 7;
        // The texts are ASCII, so widening them char by char gives the wide overload the same
        // text.
        const std::string text = c.text;
        EXPECT_EQ(TimeUtils::ParseMilliseconds(std::wstring(text.begin(), text.end()), wide), c.parsed) << c.text;
        EXPECT_EQ(wide, c.value) << c.text;
    }
}

TEST(TimeUtilsTest, FormatEpochMilliseconds)
{
    // The "-1" row needs seconds rounded down rather than toward zero: it is second -1 plus 999
    // ms, hence 23:59:59.999. The row in local time runs before this test sets a zone, so it needs
    // a process whose local time is UTC.
    const struct {
        const wchar_t* millis;
        bool utc;
        const wchar_t* text;
    } cases[] = {
        {L"1715954602045", true, L"2024-05-17T14:03:22.045Z"},
        {L"1715954602000", true, L"2024-05-17T14:03:22.000Z"},
        {L"  +1715954602045 ms", true, L"2024-05-17T14:03:22.045Z"},
        {L"-1", true, L"1969-12-31T23:59:59.999Z"},
        {L"1", true, L"1970-01-01T00:00:00.001Z"},
        {L"1715954602045", false, L"2024-05-17T14:03:22.045+00:00"},
        {L"0", true, L""},
        {L"abc", true, L""},
        {L"", true, L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TimeUtils::FormatEpochMilliseconds(c.millis, c.utc), c.text)
            << testing::PrintToString(std::wstring(c.millis));
    }

    // One hour ahead of UTC, and two from the last Sunday of March to the last Sunday of October.
    // The same 14:03:22 UTC is therefore 16:03:22 in May and 15:03:22 in November, while a UTC
    // request ignores the zone.
    TestSupport::ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(TimeUtils::FormatEpochMilliseconds(L"1715954602045", false), L"2024-05-17T16:03:22.045+02:00");
    EXPECT_EQ(TimeUtils::FormatEpochMilliseconds(L"1700402602045", false), L"2023-11-19T15:03:22.045+01:00");
    EXPECT_EQ(TimeUtils::FormatEpochMilliseconds(L"1715954602045", true), L"2024-05-17T14:03:22.045Z");
}

TEST(TimeUtilsTest, FormatCurrentTimeInUtcAndLocalTime)
{
    EXPECT_TRUE(std::regex_match(TimeUtils::FormatCurrentTime("[%Y-%m-%d]-[%H-%M-%S]", false),
        std::regex(R"(\[\d{4}-\d\d-\d\d\]-\[\d\d-\d\d-\d\d\])")));
    // strftime returns 0 both for an empty result and for a buffer that is too small; the empty
    // format and the 300 characters cover one case each.
    EXPECT_EQ(TimeUtils::FormatCurrentTime("", true), "");
    EXPECT_EQ(TimeUtils::FormatCurrentTime(std::string(300, 'x'), true), std::string(300, 'x'));

    TestSupport::ScopedTimeZone zone("IST-5:30");
    EXPECT_EQ(TimeUtils::FormatCurrentTime("%z", false), "+0530");
    EXPECT_EQ(TimeUtils::FormatCurrentTime("%z", true), "+0000");

    std::tm before{};
    std::tm after{};
    const std::time_t start = std::time(nullptr);
    localtime_r(&start, &before);
    const int hour = TimeUtils::GetCurrentLocalHour();
    // time() may lag the precise clock by a tick.
    const std::time_t end = std::time(nullptr) + 1;
    localtime_r(&end, &after);
    // Either hour is accepted, so the test also passes when the hour changes between the two
    // readings.
    EXPECT_TRUE(hour == before.tm_hour || hour == after.tm_hour) << hour;
}

}  // namespace
