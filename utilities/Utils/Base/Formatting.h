#pragma once

// Text forms of durations, times and byte sizes for logs and replies
// (narrow UTF-8).

#include <cstdint>
#include <optional>
#include <string>

#include "Utils/Base/Time.h"

// Days, hours, minutes and seconds, e.g. "1h 30m", "3h 25m 45.6789s",
// "1e-06s", "0s", "-1.5s"; "inf" and "-inf" for the infinities.
std::string FormatTimeDelta(Base::TimeDelta delta);

// UTC, e.g. "2024-05-17T14:03:22.045Z". A time outside the calendar years
// 1400-9999 is written as its distance from 1601-01-01 followed by
// " since Windows Epoch"; the infinities as "inf" and "-inf".
std::string FormatTime(const Base::Time& time);

// Local date and time, e.g. "2024-05-17 16:03:22"; nothing when the time
// cannot be placed on the local calendar.
std::optional<std::string> FormatLocalDateTime(const Base::Time& time);

// The largest unit (bytes, kB, MB, GB, TB; steps of 1024) in which the
// truncated value is at most 1024, e.g. "1 kB" for 1025 bytes.
std::string FormatByteSize(std::uint64_t bytes);
