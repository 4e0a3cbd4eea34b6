/*
 * Turns microsecond counts since 1601 into calendar fields and rounds durations to multiples of an
 * interval. Explode splits a count into whole seconds and a rest, moves the seconds to the Unix
 * epoch and hands them to ExplodeUtc, which does its own calendar arithmetic, or to ExplodeLocal,
 * which asks the C library. The rounding methods share Remainder and Magnitude and leave
 * saturation to the operators of TimeDelta. Infinities are sorted out before any division, because
 * their counts are markers and not amounts.
 */
#include "Utils/Base/Time.h"

#include <chrono>
#include <ctime>
#include <ostream>

#include "Utils/Base/Formatting.h"
#include "Utils/Base/StringUtil.h"

namespace Base {
namespace {

constexpr std::int64_t kMicrosecondsPerSecond = 1000000;
constexpr std::int64_t kSecondsPerDay = 86400;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kUnixEpochOffsetSeconds = 11644473600;
constexpr std::int32_t kFirstCalendarYear = 1400;
constexpr std::int32_t kLastCalendarYear = 9999;

// Rounds toward minus infinity, where / truncates toward zero. FloorDiv(-1, 86400) has quotient 0
// and remainder -1, so it gives -1: the second before 1970 falls on day -1, and the second of the
// day stays in 0-86399. b must not be zero.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    const std::int64_t quotient = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? quotient - 1 : quotient;
}

struct CivilDate {
    std::int64_t year;
    std::int32_t month;
    std::int32_t day;
};

// The proleptic Gregorian date of a count of days since 1970-01-01.
CivilDate CivilFromDays(std::int64_t days)
{
    // Counts from 0000-03-01 instead, so that a leap day is the last day of its shifted year. For
    // day 0 (1970-01-01) this gives 719468, which is era 4, day of era 135080.
    days += 719468;
    const std::int64_t era = FloorDiv(days, 146097);
    const std::int64_t dayOfEra = days - era * 146097;
    // Takes out the leap days so that 365 divides evenly. Day 135080 gives (135080 - 92 + 3 - 0) /
    // 365 = 369; the last day of an era, 146096, gives 145999 / 365 = 399 and not 400.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March = 0, and five months from March span 153 days. Day of year 306 gives
    // 1532 / 153 = 10, then day 306 - 306 + 1 = 1 and month 10 - 9 = 1.
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    const auto day = static_cast<std::int32_t>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    const auto month = static_cast<std::int32_t>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    // January and February close the shifted year but belong to the next calendar year: 369 + 1600
    // + 1 = 1970.
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Fills in every field but millisecond, or returns false with nothing written. The weekday adds 7
// because days % 7 is negative before 1970: day -1 gives (-1 + 7 + 4) % 7 = 3, a Wednesday.
bool ExplodeUtc(std::int64_t unixSeconds, Time::Exploded* exploded)
{
    const std::int64_t days = FloorDiv(unixSeconds, kSecondsPerDay);
    const std::int64_t secondOfDay = unixSeconds - days * kSecondsPerDay;
    const CivilDate date = CivilFromDays(days);
    if (date.year < kFirstCalendarYear || date.year > kLastCalendarYear) {
        return false;
    }
    exploded->year = static_cast<std::int32_t>(date.year);
    exploded->month = date.month;
    exploded->day_of_month = date.day;
    // 1970-01-01 was a Thursday.
    exploded->day_of_week = static_cast<std::int32_t>((days % 7 + 7 + 4) % 7);
    exploded->hour = static_cast<std::int32_t>(secondOfDay / 3600);
    exploded->minute = static_cast<std::int32_t>(secondOfDay % 3600 / 60);
    exploded->second = static_cast<std::int32_t>(secondOfDay % 60);
    return true;
}

bool ExplodeLocal(std::int64_t unixSeconds, Time::Exploded* exploded)
{
    const auto seconds = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) {
        return false;
    }
    // Widened before the addition, since tm_year is an int and may lie near its limit. The range
    // test uses the local year, so near the calendar's ends local time and UTC can answer
    // differently.
    const std::int64_t year = std::int64_t{local.tm_year} + 1900;
    if (year < kFirstCalendarYear || year > kLastCalendarYear) {
        return false;
    }
    exploded->year = static_cast<std::int32_t>(year);
    exploded->month = local.tm_mon + 1;
    exploded->day_of_month = local.tm_mday;
    exploded->day_of_week = local.tm_wday;
    exploded->hour = local.tm_hour;
    exploded->minute = local.tm_min;
    exploded->second = local.tm_sec;
    return true;
}

// |interval|; plus infinity for either infinity.
TimeDelta Magnitude(TimeDelta interval)
{
    // Must come first: the smallest count has no positive counterpart, so negating it would
    // overflow.
    if (interval.is_inf()) {
        return TimeDelta::Max();
    }
    const std::int64_t us = interval.InMicroseconds();
    return TimeDelta::FromMicroseconds(us < 0 ? -us : us);
}

// The remainder of delta / interval with the sign of delta; delta itself for
// an infinite interval.
TimeDelta Remainder(TimeDelta delta, TimeDelta interval)
{
    // Callers have already turned away a zero interval, which cannot divide, and an infinite
    // delta.
    if (interval.is_inf()) {
        return delta;
    }
    return TimeDelta::FromMicroseconds(delta.InMicroseconds() % interval.InMicroseconds());
}

}  // namespace

TimeDelta TimeDelta::CeilToMultiple(TimeDelta interval) const
{
    if (is_inf() || interval.duration_ == 0) {
        return *this;
    }
    const TimeDelta remainder = Remainder(*this, interval);
    // The remainder has the sign of the duration, so subtracting it moves toward zero. That is
    // already up for negative values (-7 by 5 gives -5); positive ones need one interval more (7
    // by 5 gives 5, then 10).
    if (duration_ < 0 || remainder.duration_ == 0) {
        return *this - remainder;
    }
    return *this - remainder + Magnitude(interval);
}

TimeDelta TimeDelta::FloorToMultiple(TimeDelta interval) const
{
    if (is_inf() || interval.duration_ == 0) {
        return *this;
    }
    const TimeDelta remainder = Remainder(*this, interval);
    // Mirror image of CeilToMultiple: moving toward zero is already down for positive values,
    // while -7 by 5 first gives -5 and then -10.
    if (duration_ >= 0 || remainder.duration_ == 0) {
        return *this - remainder;
    }
    return *this - remainder - Magnitude(interval);
}

TimeDelta TimeDelta::ToNearestMultiple(TimeDelta interval) const
{
    if (is_inf() || interval.duration_ == 0) {
        return *this;
    }
    if (interval.is_inf()) {
        return TimeDelta();
    }
    // Moves half an interval away from zero and then cuts back toward it: 15 by 10 becomes 20 and
    // stays, 14 becomes 19 and then 10.
    const TimeDelta half(Magnitude(interval).duration_ / 2);
    const TimeDelta shifted = duration_ < 0 ? *this - half : *this + half;
    // The shift can saturate; a remainder taken from an infinity would turn it back into a finite
    // count.
    if (shifted.is_inf()) {
        return shifted;
    }
    return shifted - Remainder(shifted, interval);
}

bool Time::Exploded::HasValidValues() const
{
    // The cast turns negative values into very large ones, so one comparison checks both ends. In
    // fromOneTo, 0 - 1 wraps around to 4294967295 and fails. The cleared fields that Explode
    // leaves on failure are therefore invalid, as their month is 0.
    const auto below = [](std::int32_t value, std::uint32_t bound) {
        return static_cast<std::uint32_t>(value) < bound;
    };
    const auto fromOneTo = [](std::int32_t value, std::uint32_t last) {
        return static_cast<std::uint32_t>(value) - 1u < last;
    };
    return fromOneTo(month, 12) && below(day_of_week, 7) && fromOneTo(day_of_month, 31) && below(hour, 24) &&
        below(minute, 60) && below(second, 61) && below(millisecond, 1000);
}

bool Time::Exploded::operator==(const Exploded& other) const
{
    return year == other.year && month == other.month && day_of_month == other.day_of_month && hour == other.hour &&
        minute == other.minute && second == other.second && millisecond == other.millisecond;
}

Time Time::Now()
{
    const auto sinceUnixEpoch =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
    return Time(sinceUnixEpoch.count() + kUnixEpochOffsetSeconds * kMicrosecondsPerSecond);
}

void Time::Explode(bool is_local, Exploded* exploded) const
{
    *exploded = Exploded();
    if (is_inf()) {
        return;
    }
    // Floored so that the rest lies in 0-999999 for times before 1601 too.
    const std::int64_t seconds = FloorDiv(us_, kMicrosecondsPerSecond);
    const std::int64_t microsecondOfSecond = us_ - seconds * kMicrosecondsPerSecond;
    const std::int64_t unixSeconds = seconds - kUnixEpochOffsetSeconds;
    const bool inCalendar = is_local ? ExplodeLocal(unixSeconds, exploded) : ExplodeUtc(unixSeconds, exploded);
    if (!inCalendar) {
        *exploded = Exploded();
        return;
    }
    // Set last, as neither helper writes it. It is truncated, so 999999 gives 999 and never
    // carries into the seconds.
    exploded->millisecond = static_cast<std::int32_t>(microsecondOfSecond / 1000);
}

std::ostream& operator<<(std::ostream& out, TimeDelta delta)
{
    return out << FormatTimeDelta(delta);
}

std::ostream& operator<<(std::ostream& out, const Time& time)
{
    return out << FormatTime(time);
}

std::wostream& operator<<(std::wostream& out, TimeDelta delta)
{
    return out << UTF8ToWide(FormatTimeDelta(delta));
}

std::wostream& operator<<(std::wostream& out, const Time& time)
{
    return out << UTF8ToWide(FormatTime(time));
}

}  // namespace Base
