/*
 * Checks the saturating arithmetic, rounding, calendar fields and stream output of Base::TimeDelta
 * and Base::Time, largely through tables of cases with raw microsecond counts. Where an operation
 * is expected to assert, an AssertRecorder collects the reports, and the test compares both the
 * result and the report. Cases cluster at the edges: the two infinities and their finite
 * neighbours, the first and last calendar year, and the moments just before an epoch.
 */
#include "Utils/Base/Time.h"

#include <gtest/gtest.h>

#include <ctime>
#include <sstream>

#include "AssertRecorder.h"
#include "ScopedTimeZone.h"

namespace {

using Base::Time;
using Base::TimeDelta;
using TestSupport::AssertRecorder;

// These two counts are the infinities themselves; kMax - 1 and kMin + 1 are the outermost finite
// values.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kUnixEpoch = 11644473600LL * 1000000;
// 2024-05-17T14:03:22 UTC, a Friday.
constexpr std::int64_t kMay17 = 13360428202LL * 1000000;

TimeDelta Us(std::int64_t us)
{
    return TimeDelta::FromMicroseconds(us);
}

TEST(TimeDeltaTest, ConstructionAndInfinities)
{
    EXPECT_EQ(TimeDelta::FromSeconds(3).InMicroseconds(), 3000000);
    EXPECT_EQ(TimeDelta::FromMinutes(-2).InMicroseconds(), -120000000);
    EXPECT_EQ(TimeDelta::FromMilliseconds(5).InMicroseconds(), 5000);
    // Truncation goes toward zero; rounding down would give -2.
    EXPECT_EQ(Us(-1999).InMilliseconds(), -1);
    EXPECT_TRUE(TimeDelta::Max().is_inf());
    EXPECT_TRUE(TimeDelta::Min().is_inf());
    EXPECT_FALSE(Us(kMax - 1).is_inf());
    EXPECT_LT(TimeDelta::Min(), Us(0));
}

TEST(TimeDeltaTest, ArithmeticSaturatesAtTheInfinities)
{
    // A null assertion means that the operation must stay silent. Only an infinite right operand
    // gets special treatment: kMax - 1 is plain subtraction and yields a finite count, while kMax
    // + kMin takes the right operand and asserts. Unlike infinities may be subtracted silently.
    const struct {
        std::int64_t left;
        char op;
        std::int64_t right;
        std::int64_t expected;
        const char* assertion;
    } cases[] = {
        {5, '+', 7, 12, nullptr},
        {5, '-', 7, -2, nullptr},
        {kMax - 1, '+', 5, kMax, nullptr},
        {kMin + 1, '-', 5, kMin, nullptr},
        {kMin + 1, '+', -5, kMin, nullptr},
        {kMax - 1, '-', -5, kMax, nullptr},
        {kMax, '-', 1, kMax - 1, nullptr},  // an infinite left operand is not special
        {kMin, '+', 1, kMin + 1, nullptr},
        {3, '+', kMax, kMax, nullptr},
        {3, '+', kMin, kMin, nullptr},
        {kMax, '+', kMax, kMax, nullptr},
        {kMax, '+', kMin, kMin, "!is_inf() || (duration_ == other.duration_)"},
        {kMin, '+', kMax, kMax, "!is_inf() || (duration_ == other.duration_)"},
        {3, '-', kMax, kMin, nullptr},
        {3, '-', kMin, kMax, nullptr},
        {kMin, '-', kMax, kMin, nullptr},
        {kMax, '-', kMax, kMin, "int64_t{duration_} != int64_t{other.duration_}"},
        {kMin, '-', kMin, kMax, "int64_t{duration_} != int64_t{other.duration_}"},
    };
    for (const auto& c : cases) {
        // A new recorder for each case, so the reports counted below come from that case alone.
        AssertRecorder asserts;
        const TimeDelta result = c.op == '+' ? Us(c.left) + Us(c.right) : Us(c.left) - Us(c.right);
        EXPECT_EQ(result.InMicroseconds(), c.expected) << c.left << c.op << c.right;
        if (c.assertion == nullptr) {
            EXPECT_TRUE(asserts.Reports().empty()) << c.left << c.op << c.right;
        } else {
            // ASSERT rather than EXPECT, because the next lines read element 0.
            ASSERT_EQ(asserts.Reports().size(), 1u) << c.left << c.op << c.right;
            // The expected text is the asserted expression as spelled in Time.h, so renaming
            // duration_ or rewording the assertion there means changing the table too.
            EXPECT_EQ(asserts.Reports()[0].expression, c.assertion);
            EXPECT_EQ(asserts.Reports()[0].function, c.op == '+' ? "operator+" : "operator-");
        }
    }
}

TEST(TimeDeltaTest, Multiples)
{
    enum Kind { Ceil, Floor, Nearest };
    // Rows with a negative interval show that only its size counts. With an infinite interval the
    // finite duration is its own remainder, so the step toward zero gives 0 and a step away from
    // it gives an infinity: 7 goes up to kMax, -7 goes up to 0. For Nearest, kMax - 1 plus half of
    // 10 saturates, and the infinity is kept.
    const struct {
        Kind kind;
        std::int64_t duration;
        std::int64_t interval;
        std::int64_t expected;
    } cases[] = {
        {Ceil, 7, 5, 10},
        {Ceil, 10, 5, 10},
        {Ceil, -7, 5, -5},
        {Ceil, 7, -5, 10},
        {Ceil, 7, 0, 7},
        {Ceil, kMax, 5, kMax},
        {Ceil, 7, kMax, kMax},
        {Ceil, -7, kMin, 0},
        {Ceil, kMax - 1, 5, kMax},
        {Floor, -7, 5, -10},
        {Floor, 7, 5, 5},
        {Floor, -10, 5, -10},
        {Floor, -7, -5, -10},
        {Floor, -7, 0, -7},
        {Floor, kMin, 5, kMin},
        {Floor, -7, kMax, kMin},
        {Floor, 7, kMax, 0},
        {Nearest, -5, 10, -10},
        {Nearest, 5, 10, 10},
        {Nearest, 4, 10, 0},
        {Nearest, -4, 10, 0},
        {Nearest, 14, -10, 10},
        {Nearest, 15, 10, 20},
        {Nearest, 3, 0, 3},
        {Nearest, 3, kMax, 0},
        {Nearest, kMax - 1, 10, kMax},
        {Nearest, kMin + 1, 10, kMin},
        {Nearest, kMin, 10, kMin},
    };
    for (const auto& c : cases) {
        const TimeDelta d = Us(c.duration);
        const TimeDelta i = Us(c.interval);
        const TimeDelta result = c.kind == Ceil ? d.CeilToMultiple(i)
            : c.kind == Floor                   ? d.FloorToMultiple(i)
                                                : d.ToNearestMultiple(i);
        EXPECT_EQ(result.InMicroseconds(), c.expected) << c.kind << " " << c.duration << " " << c.interval;
    }
}

TEST(TimeTest, DifferenceSaturatesLikeDeltas)
{
    // One recorder serves the whole test: it must be empty after the first four differences, so
    // the single report found later belongs to Max - Max.
    AssertRecorder asserts;
    const Time a = Time::FromMicrosecondsSince1601(100);
    EXPECT_EQ((a - Time::FromMicrosecondsSince1601(30)).InMicroseconds(), 70);
    // Finite operands whose difference lies below the range: kMin + 1 - 5 is clamped to minus
    // infinity.
    EXPECT_EQ(Time::FromMicrosecondsSince1601(kMin + 1) - Time::FromMicrosecondsSince1601(5), TimeDelta::Min());
    EXPECT_EQ(a - Time::Max(), TimeDelta::Min());
    EXPECT_EQ(a - Time::Min(), TimeDelta::Max());
    EXPECT_TRUE(asserts.Reports().empty());

    EXPECT_EQ(Time::Max() - Time::Max(), TimeDelta::Min());
    ASSERT_EQ(asserts.Reports().size(), 1u);
    EXPECT_EQ(asserts.Reports()[0].expression, "int64_t{us_} != int64_t{other.us_}");
    EXPECT_EQ(asserts.Reports()[0].function, "operator-");
}

TEST(TimeTest, NowReadsTheSystemClock)
{
    // time() may read a coarser clock that lags the precise one by a tick, so
    // the upper bound allows one second more.
    const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr));
    const Time now = Time::Now();
    const std::int64_t after = static_cast<std::int64_t>(std::time(nullptr)) + 1;
    // Converts to whole Unix seconds, the unit of time(), so that the three readings compare
    // directly.
    const std::int64_t seconds = (now.MicrosecondsSince1601() - kUnixEpoch) / 1000000;
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
}

// Arguments follow the declaration order of Exploded, in which the day of the week stands between
// the month and the day of the month.
Time::Exploded Fields(int year, int month, int dayOfWeek, int day, int hour, int minute, int second, int ms)
{
    return {year, month, dayOfWeek, day, hour, minute, second, ms};
}

void ExpectExploded(const Time::Exploded& actual, const Time::Exploded& expected)
{
    // The equality operator leaves out day_of_week, so it needs a check of its own.
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(actual.day_of_week, expected.day_of_week);
}

TEST(TimeTest, ExplodeInUtc)
{
    // The count just below kUnixEpoch must land on the last millisecond of 1969, which fails if
    // division truncates toward zero. 45999 microseconds give 45 milliseconds, cut and not
    // rounded. The rows for 1400 and 9999 come in pairs: the outermost microsecond inside the
    // calendar, and its neighbour outside, which clears the fields.
    const struct {
        std::int64_t us;
        Time::Exploded expected;
    } cases[] = {
        {0, Fields(1601, 1, 1, 1, 0, 0, 0, 0)},
        {kUnixEpoch, Fields(1970, 1, 4, 1, 0, 0, 0, 0)},
        {kUnixEpoch - 1, Fields(1969, 12, 3, 31, 23, 59, 59, 999)},
        {kMay17 + 45999, Fields(2024, 5, 5, 17, 14, 3, 22, 45)},
        {-6342969600LL * 1000000, Fields(1400, 1, 3, 1, 0, 0, 0, 0)},
        {-6342969600LL * 1000000 - 1, Fields(0, 0, 0, 0, 0, 0, 0, 0)},
        {265046774399LL * 1000000 + 999999, Fields(9999, 12, 5, 31, 23, 59, 59, 999)},
        {265046774400LL * 1000000, Fields(0, 0, 0, 0, 0, 0, 0, 0)},
        {kMax, Fields(0, 0, 0, 0, 0, 0, 0, 0)},
        {kMin, Fields(0, 0, 0, 0, 0, 0, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.us);
        // Starts from ones, so that the rows of zeros prove that Explode clears the fields and
        // does not merely leave them alone.
        Time::Exploded exploded = Fields(1, 1, 1, 1, 1, 1, 1, 1);
        Time::FromMicrosecondsSince1601(c.us).Explode(false, &exploded);
        ExpectExploded(exploded, c.expected);
    }
}

TEST(TimeTest, ExplodeInLocalTime)
{
    const Time may17 = Time::FromMicrosecondsSince1601(kMay17 + 45999);
    Time::Exploded exploded;
    // No zone is set yet, so this expectation holds only when the process runs at UTC's offset.
    may17.Explode(true, &exploded);
    ExpectExploded(exploded, Fields(2024, 5, 5, 17, 14, 3, 22, 45));

    {
        // In this POSIX notation the number is what must be added to local time to get UTC, so
        // -5:30 lies ahead of UTC: 14:03 becomes 19:33.
        TestSupport::ScopedTimeZone zone("IST-5:30");
        may17.Explode(true, &exploded);
        ExpectExploded(exploded, Fields(2024, 5, 5, 17, 19, 33, 22, 45));
    }
    {
        // Ten hours behind UTC, so midnight on 1 January 1970 is 14:00 on the day before, and the
        // weekday, month and year change with it.
        TestSupport::ScopedTimeZone zone("XYZ+10");
        Time::FromMicrosecondsSince1601(kUnixEpoch + 5000).Explode(true, &exploded);
        ExpectExploded(exploded, Fields(1969, 12, 3, 31, 14, 0, 0, 5));
    }
    // exploded still holds the valid fields of 1969, so the check fails unless they are cleared.
    Time::Max().Explode(true, &exploded);
    EXPECT_FALSE(exploded.HasValidValues());
}

TEST(TimeTest, ExplodedValidityAndEquality)
{
    // The year is not checked, hence -5, and second 60 is allowed as a leap second. The other
    // fields stand at the top of their ranges.
    const Time::Exploded valid = Fields(-5, 12, 6, 31, 23, 59, 60, 999);
    EXPECT_TRUE(valid.HasValidValues());
    const struct {
        std::int32_t Time::Exploded::*field;
        std::int32_t value;
    } invalid[] = {
        {&Time::Exploded::month, 0},
        {&Time::Exploded::month, 13},
        {&Time::Exploded::day_of_week, 7},
        {&Time::Exploded::day_of_week, -1},
        {&Time::Exploded::day_of_month, 0},
        {&Time::Exploded::day_of_month, 32},
        {&Time::Exploded::hour, 24},
        {&Time::Exploded::minute, 60},
        {&Time::Exploded::second, 61},
        {&Time::Exploded::millisecond, 1000},
        {&Time::Exploded::millisecond, -1},
    };
    // Changes one field at a time from the valid set, so a failure points to that field's bound.
    for (const auto& c : invalid) {
        Time::Exploded fields = valid;
        fields.*c.field = c.value;
        EXPECT_FALSE(fields.HasValidValues()) << c.value;
        // Each of these changes breaks equality, except one to day_of_week, which the operator
        // ignores.
        EXPECT_EQ(fields == valid, c.field == &Time::Exploded::day_of_week) << c.value;
    }

    Time::Exploded otherDay = valid;
    otherDay.day_of_week = 2;
    EXPECT_TRUE(otherDay == valid);
}

TEST(TimeTest, StreamOutputUsesTheTextForms)
{
    std::ostringstream narrow;
    // 61 seconds split into minutes and seconds, and 5000 microseconds appear as three padded
    // digits, .005.
    narrow << Base::TimeDelta::FromSeconds(61) << " " << Time::FromMicrosecondsSince1601(kMay17 + 5000);
    EXPECT_EQ(narrow.str(), "1m 1s 2024-05-17T14:03:22.005Z");
    std::wostringstream wide;
    wide << Base::TimeDelta::Min() << L" " << Time::Max();
    EXPECT_EQ(wide.str(), L"-inf inf");
}

}  // namespace
