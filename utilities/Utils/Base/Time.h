#pragma once

// Points in time and durations, each one signed 64-bit count of
// microseconds. The largest and smallest counts stand for plus and minus
// infinity. Arithmetic never overflows: a result beyond the range becomes the
// infinity of its sign, and an infinite right operand makes an infinite
// result. Subtracting an infinity from itself (or adding opposite
// infinities) is reported as an assertion and still gives the stated result.

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <limits>

#include "Utils/Assert/QelAsserts.h"

namespace Base {

namespace time_internal {

inline constexpr std::int64_t kPlusInfinity = std::numeric_limits<std::int64_t>::max();
inline constexpr std::int64_t kMinusInfinity = std::numeric_limits<std::int64_t>::min();

constexpr bool IsInfinite(std::int64_t value)
{
    return value == kPlusInfinity || value == kMinusInfinity;
}

// a + b clamped to the 64-bit range.
constexpr std::int64_t ClampedAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? kPlusInfinity : kMinusInfinity;
    }
    return sum;
}

// a - b clamped to the 64-bit range.
constexpr std::int64_t ClampedSub(std::int64_t a, std::int64_t b)
{
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference)) {
        return b < 0 ? kPlusInfinity : kMinusInfinity;
    }
    return difference;
}

}  // namespace time_internal

class TimeDelta {
public:
    constexpr TimeDelta() = default;

    static constexpr TimeDelta FromMicroseconds(std::int64_t us) { return TimeDelta(us); }
    static constexpr TimeDelta FromMilliseconds(std::int64_t ms) { return TimeDelta(ms * 1000); }
    static constexpr TimeDelta FromSeconds(std::int64_t seconds) { return TimeDelta(seconds * 1000000); }
    static constexpr TimeDelta FromMinutes(std::int64_t minutes) { return TimeDelta(minutes * 60000000); }
    static constexpr TimeDelta Max() { return TimeDelta(time_internal::kPlusInfinity); }
    static constexpr TimeDelta Min() { return TimeDelta(time_internal::kMinusInfinity); }

    constexpr std::int64_t InMicroseconds() const { return duration_; }
    // Truncated toward zero; an infinity keeps the extreme count.
    constexpr std::int64_t InMilliseconds() const { return is_inf() ? duration_ : duration_ / 1000; }
    constexpr bool is_inf() const { return time_internal::IsInfinite(duration_); }

    TimeDelta operator+(TimeDelta other) const
    {
        if (!other.is_inf()) {
            return TimeDelta(time_internal::ClampedAdd(duration_, other.duration_));
        }
        QEL_ASSERT(!is_inf() || (duration_ == other.duration_));
        return other;
    }

    TimeDelta operator-(TimeDelta other) const
    {
        if (!other.is_inf()) {
            return TimeDelta(time_internal::ClampedSub(duration_, other.duration_));
        }
        QEL_ASSERT(int64_t{duration_} != int64_t{other.duration_});
        return other.duration_ > 0 ? Min() : Max();
    }

    // The duration moved to a whole multiple of interval: up, down, or to
    // the nearest one (halfway goes away from zero). An infinite duration or
    // a zero interval is returned unchanged.
    TimeDelta CeilToMultiple(TimeDelta interval) const;
    TimeDelta FloorToMultiple(TimeDelta interval) const;
    TimeDelta ToNearestMultiple(TimeDelta interval) const;

    constexpr auto operator<=>(const TimeDelta&) const = default;

private:
    explicit constexpr TimeDelta(std::int64_t us) : duration_(us) { }

    std::int64_t duration_ = 0;
};

// Microseconds since 1601-01-01 00:00:00 UTC (proleptic Gregorian).
class Time {
public:
    // Calendar fields; all zero for a time outside the years 1400-9999.
    struct Exploded {
        std::int32_t year = 0;
        std::int32_t month = 0;  // 1-12
        std::int32_t day_of_week = 0;  // 0 (Sunday) - 6
        std::int32_t day_of_month = 0;  // 1-31
        std::int32_t hour = 0;  // 0-23
        std::int32_t minute = 0;  // 0-59
        std::int32_t second = 0;  // 0-60
        std::int32_t millisecond = 0;  // 0-999

        // Every field but year lies in its range.
        bool HasValidValues() const;
        // day_of_week is not compared.
        bool operator==(const Exploded& other) const;
    };

    constexpr Time() = default;

    static Time Now();
    static constexpr Time FromMicrosecondsSince1601(std::int64_t us) { return Time(us); }
    static constexpr Time Max() { return Time(time_internal::kPlusInfinity); }
    static constexpr Time Min() { return Time(time_internal::kMinusInfinity); }

    constexpr std::int64_t MicrosecondsSince1601() const { return us_; }
    constexpr bool is_inf() const { return time_internal::IsInfinite(us_); }

    // The elapsed time from other to this.
    TimeDelta operator-(Time other) const
    {
        if (!other.is_inf()) {
            return TimeDelta::FromMicroseconds(time_internal::ClampedSub(us_, other.us_));
        }
        QEL_ASSERT(int64_t{us_} != int64_t{other.us_});
        return other.us_ > 0 ? TimeDelta::Min() : TimeDelta::Max();
    }

    // Calendar fields in local time (the process's time zone) or UTC.
    void Explode(bool is_local, Exploded* exploded) const;

    constexpr auto operator<=>(const Time&) const = default;

private:
    explicit constexpr Time(std::int64_t us) : us_(us) { }

    std::int64_t us_ = 0;
};

// FormatTimeDelta and FormatTime forms; wide streams get the same text.
std::ostream& operator<<(std::ostream& out, TimeDelta delta);
std::ostream& operator<<(std::ostream& out, const Time& time);
std::wostream& operator<<(std::wostream& out, TimeDelta delta);
std::wostream& operator<<(std::wostream& out, const Time& time);

}  // namespace Base
