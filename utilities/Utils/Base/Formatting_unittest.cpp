/*
 * Checks the formatters against tables and fixed instants, mostly at the borders where a unit, a
 * rounding or a fallback changes the text. Instants are given in microseconds since 1601, and
 * local time is tested by switching the zone for one block.
 */
#include "Utils/Base/Formatting.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ScopedTimeZone.h"

namespace {

using Base::Time;
using Base::TimeDelta;

constexpr std::int64_t kSecond = 1000000;
// 2024-05-17T14:03:22 UTC.
constexpr std::int64_t kMay17 = 13360428202LL * kSecond;

TEST(FormattingTest, FormatTimeDelta)
{
    // 59999999 microseconds is below one minute, so no "m" part is made, and the remaining
    // 59.999999 seconds round to "60s" at the stream's six significant digits.
    const struct {
        TimeDelta delta;
        const char* text;
    } cases[] = {
        {TimeDelta(), "0s"},
        {TimeDelta::FromMicroseconds(1), "1e-06s"},
        {TimeDelta::FromMilliseconds(1500), "1.5s"},
        {TimeDelta::FromMilliseconds(-1500), "-1.5s"},
        {TimeDelta::FromMicroseconds(59999999), "60s"},
        {TimeDelta::FromSeconds(61), "1m 1s"},
        {TimeDelta::FromMinutes(60), "1h"},
        {TimeDelta::FromMinutes(90), "1h 30m"},
        {TimeDelta::FromSeconds(86400) + TimeDelta::FromMicroseconds(1), "1d 1e-06s"},
        {TimeDelta::FromSeconds(3 * 3600 + 25 * 60 + 45) + TimeDelta::FromMicroseconds(678901), "3h 25m 45.6789s"},
        {TimeDelta::FromSeconds(-(2 * 86400 + 60)), "-2d 1m"},
        {TimeDelta::Max(), "inf"},
        {TimeDelta::Min(), "-inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatTimeDelta(c.delta), c.text) << c.delta.InMicroseconds();
    }
}

TEST(FormattingTest, FormatByteSize)
{
    const std::uint64_t MB = 1ULL << 20;
    // A unit gives way at 1025, not 1024: 1049600 is 1025 * 1024. The last row is 2^64 - 1, where
    // the shift by 40 leaves 2^24 - 1.
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},
        {1024, "1024 bytes"},
        {1025, "1 kB"},
        {1049600 - 1, "1024 kB"},
        {1049600, "1 MB"},
        {1025 * MB, "1 GB"},
        {1025 * (MB << 10), "1 TB"},
        {1025 * (MB << 20), "1025 TB"},
        {~0ULL, "16777215 TB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatByteSize(c.bytes), c.text) << c.bytes;
    }
}

TEST(FormattingTest, FormatTime)
{
    EXPECT_EQ(FormatTime(Time::FromMicrosecondsSince1601(kMay17 + 5000)), "2024-05-17T14:03:22.005Z");
    EXPECT_EQ(FormatTime(Time::FromMicrosecondsSince1601(0)), "1601-01-01T00:00:00.000Z");
    EXPECT_EQ(FormatTime(Time::Max()), "inf");
    EXPECT_EQ(FormatTime(Time::Min()), "-inf");

    // 1300-06-01, before the calendar range.
    const std::string old = FormatTime(Time::FromMicrosecondsSince1601(-9485596800LL * kSecond));
    // 9485596800 seconds are exactly 109787 days of 86400, so no smaller part follows.
    EXPECT_EQ(old, "-109787d since Windows Epoch");
}

TEST(FormattingTest, FormatLocalDateTimeInTwoZones)
{
    const Time may17 = Time::FromMicrosecondsSince1601(kMay17 + 999999);
    // No zone is set here, so the expected text holds only when the process runs at UTC. The
    // 999999 microseconds are dropped, not rounded up to :23.
    EXPECT_EQ(FormatLocalDateTime(may17), "2024-05-17 14:03:22");

    std::optional<std::string> summer;
    std::optional<std::string> winter;
    {
        // Central European rules in POSIX form: UTC+1, written as -1, and UTC+2 from the last
        // Sunday of March to the last Sunday of October.
        TestSupport::ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
        summer = FormatLocalDateTime(may17);
        winter = FormatLocalDateTime(Time::FromMicrosecondsSince1601(kMay17 - 180LL * 86400 * kSecond));
    }
    EXPECT_EQ(summer, "2024-05-17 16:03:22");
    EXPECT_EQ(winter, "2023-11-19 15:03:22");

    EXPECT_EQ(FormatLocalDateTime(Time::Max()), std::nullopt);
    EXPECT_EQ(FormatLocalDateTime(Time::FromMicrosecondsSince1601(-9485596800LL * kSecond)), std::nullopt);
}

}  // namespace
