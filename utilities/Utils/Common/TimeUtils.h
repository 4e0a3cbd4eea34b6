#pragma once

// Wall-clock time as milliseconds since 1970-01-01 00:00:00 UTC, the form in
// which the program stores and sends time stamps, and its text forms. Every
// function reads the system clock itself and keeps no state; any thread may
// call them.

#include <cstdint>
#include <string>

namespace Utils::Common::TimeUtils {

// Milliseconds since 1970-01-01 00:00:00 UTC, truncated.
std::int64_t GetCurrentTimeInMilliseconds();

// true, with out set, when the whole text is an optional sign and decimal
// digits whose value fits in 64 bits; otherwise false and out unchanged
// (white space anywhere, an empty text and overflow all give false).
bool ParseMilliseconds(const std::string& text, std::int64_t& out);
bool ParseMilliseconds(const std::wstring& text, std::int64_t& out);

// The current second, broken down in UTC or local time, written through a
// strftime format.
std::string FormatCurrentTime(const std::string& format, bool utc);

// Now as "2024-05-17T14:03:22.045Z".
std::wstring GetCurrentUtcTimestamp();

// Now as epoch milliseconds in decimal; "0" when the text cannot be made.
std::wstring GetEpochTimeWithMilliseconds();

// The instant of a decimal count of epoch milliseconds (leading white space,
// a sign and digits; reading stops at the first other character) as
// "2024-05-17T14:03:22.045Z" in UTC, or in local time followed by the zone's
// offset from UTC ("2024-05-17T16:03:22.045+02:00"). A count of 0, a text
// without a number or an instant beyond the calendar gives the empty text.
std::wstring FormatEpochMilliseconds(const std::wstring& millis, bool utc);

// The hour (0-23) of the current local time.
int GetCurrentLocalHour();

}  // namespace Utils::Common::TimeUtils
