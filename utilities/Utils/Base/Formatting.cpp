/*
 * Turns durations, points in time and byte counts into short text. Durations are split as a double
 * of milliseconds, from days down to seconds. Times are first exploded into calendar fields; when
 * those are not valid, FormatTime falls back to the duration format, while FormatLocalDateTime
 * returns nothing.
 */
#include "Utils/Base/Formatting.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <vector>

#include "Utils/Assert/QelAsserts.h"

namespace {

constexpr double kMillisecondsPerDay = 86400000.0;
constexpr double kMillisecondsPerHour = 3600000.0;
constexpr double kMillisecondsPerMinute = 60000.0;

// Max and Min stand for the infinities and must be caught before the division, which would turn
// them into large finite numbers.
double InMillisecondsAsDouble(Base::TimeDelta delta)
{
    if (delta == Base::TimeDelta::Max()) {
        return std::numeric_limits<double>::infinity();
    }
    if (delta == Base::TimeDelta::Min()) {
        return -std::numeric_limits<double>::infinity();
    }
    return static_cast<double>(delta.InMicroseconds()) / 1000.0;
}

// Appends "<count><suffix>" when rest holds at least one whole unit and
// takes the units off rest.
void AppendWholeUnits(std::vector<std::string>& parts, double& rest, double unit, const char* suffix)
{
    // The cast to unsigned needs rest to be zero or more, which is why the caller passes the
    // absolute value.
    const auto count = static_cast<std::uint64_t>(std::floor(rest / unit));
    if (count != 0) {
        parts.push_back(std::to_string(count) + suffix);
        rest -= static_cast<double>(count) * unit;
    }
}

}  // namespace

std::string FormatTimeDelta(Base::TimeDelta delta)
{
    const double ms = InMillisecondsAsDouble(delta);
    if (std::isinf(ms)) {
        return ms > 0 ? "inf" : "-inf";
    }
    double rest = std::fabs(ms);
    std::vector<std::string> parts;
    // Larger units go first, as each call leaves only the remainder: 5400000 ms gives no day, 1h
    // with 1800000 left, then 30m with 0 left.
    AppendWholeUnits(parts, rest, kMillisecondsPerDay, "d");
    AppendWholeUnits(parts, rest, kMillisecondsPerHour, "h");
    AppendWholeUnits(parts, rest, kMillisecondsPerMinute, "m");
    const double seconds = rest / 1000.0;
    // Zero seconds are left out after a larger unit, but a zero duration still needs "0s".
    if (seconds > 0 || parts.empty()) {
        std::ostringstream text;
        text << seconds << 's';
        parts.push_back(text.str());
    }

    std::string result;
    for (const std::string& part : parts) {
        if (!result.empty()) {
            result += ' ';
        }
        result += part;
    }
    QEL_ASSERT(!result.empty());
    // One sign covers the whole text: "-2d 1m" is minus the sum of two days and one minute.
    return ms < 0 ? "-" + result : result;
}

std::string FormatTime(const Base::Time& time)
{
    Base::Time::Exploded exploded;
    time.Explode(false, &exploded);
    if (!exploded.HasValidValues()) {
        // The infinities have no valid calendar fields either, so they are picked out before the
        // distance is written.
        if (time == Base::Time::Min()) {
            return "-inf";
        }
        if (time == Base::Time::Max()) {
            return "inf";
        }
        return FormatTimeDelta(Base::TimeDelta::FromMicroseconds(time.MicrosecondsSince1601())) +
            " since Windows Epoch";
    }
    char text[64];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", exploded.year, exploded.month,
        exploded.day_of_month, exploded.hour, exploded.minute, exploded.second, exploded.millisecond);
    return text;
}

std::optional<std::string> FormatLocalDateTime(const Base::Time& time)
{
    Base::Time::Exploded exploded;
    time.Explode(true, &exploded);
    if (!exploded.HasValidValues()) {
        return std::nullopt;
    }
    char text[64];
    std::snprintf(text, sizeof(text), "%d-%02d-%02d %02d:%02d:%02d", exploded.year, exploded.month,
        exploded.day_of_month, exploded.hour, exploded.minute, exploded.second);
    return std::string(text);
}

std::string FormatByteSize(std::uint64_t bytes)
{
    static const char* const kUnits[] = {"bytes", "kB", "MB", "GB", "TB"};
    constexpr std::size_t kLastUnit = std::size(kUnits) - 1;
    std::size_t unit = 0;
    std::uint64_t value = bytes;
    // A value of exactly 1024 stays in its unit: 1049599 >> 10 is 1024 and gives "1024 kB", while
    // 1049600 >> 10 is 1025 and moves on to "1 MB". TB is the last unit, so there the number just
    // grows.
    while (value > 1024 && unit < kLastUnit) {
        ++unit;
        value = bytes >> (10 * unit);
    }
    return std::to_string(value) + " " + kUnits[unit];
}
