/*
 * Reads the system clock, converts between epoch milliseconds and text, and formats instants in
 * UTC or local time. Calendar fields come from BreakDown and the text from Strftime;
 * FormatTimestamp joins both with the milliseconds and the zone for the time-stamp functions. A
 * time that cannot be broken down ends as empty text, or as 0 for the hour.
 */
#include "Utils/Common/TimeUtils.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <cwchar>
#include <exception>
#include <optional>

#include "Utils/Base/StringUtil.h"
#include "Utils/Log/QelLog.h"
#include "Utils/MatchPattern/base/strings/StringNumberConversions.h"

namespace Utils::Common::TimeUtils {
namespace {

constexpr const char* kUtcSecondFormat = "%Y-%m-%dT%H:%M:%S";

// The _r forms fill the caller's own structure, so threads do not share a result. They return null
// when the year does not fit the structure.
std::optional<std::tm> BreakDown(std::time_t seconds, bool utc)
{
    std::tm fields{};
    if ((utc ? gmtime_r(&seconds, &fields) : localtime_r(&seconds, &fields)) == nullptr) {
        return std::nullopt;
    }
    return fields;
}

// Tries buffers of 128, 512, 2048, 8192 and 32768 bytes, then gives up with empty text.
std::string Strftime(const std::string& format, const std::tm& fields)
{
    if (format.empty()) {
        return {};
    }
    // strftime gives 0 both for a buffer that is too small and for an empty
    // result; stop growing at a size no sensible format needs.
    for (std::size_t size = 128; size <= 65536; size *= 4) {
        std::string buffer(size, '\0');
        const std::size_t written = std::strftime(buffer.data(), buffer.size(), format.c_str(), &fields);
        if (written > 0) {
            buffer.resize(written);
            return buffer;
        }
    }
    return {};
}

// "+hh:mm" or "-hh:mm" of the broken-down local time.
std::string UtcOffset(const std::tm& local)
{
    const long offset = local.tm_gmtoff;
    const long magnitude = offset < 0 ? -offset : offset;
    char text[32];
    // Working on the magnitude keeps the sign out of both numbers: -12600 seconds gives 3 hours
    // and 30 minutes, hence "-03:30".
    std::snprintf(text, sizeof(text), "%c%02ld:%02ld", offset < 0 ? '-' : '+', magnitude / 3600, magnitude % 3600 / 60);
    return text;
}

// The time-stamp form of an instant given in epoch milliseconds; nothing
// when the instant cannot be broken down.
std::optional<std::string> FormatTimestamp(std::int64_t millis, bool utc)
{
    std::int64_t seconds = millis / 1000;
    std::int64_t milliseconds = millis % 1000;
    // Division rounds toward zero, so instants before 1970 need a borrow: -1 ms gives 0 s and -1
    // ms, which becomes -1 s and 999 ms, shown as 23:59:59.999 of the day before.
    if (milliseconds < 0) {
        seconds -= 1;
        milliseconds += 1000;
    }
    const std::optional<std::tm> fields = BreakDown(static_cast<std::time_t>(seconds), utc);
    if (!fields) {
        return std::nullopt;
    }
    char fraction[8];
    std::snprintf(fraction, sizeof(fraction), ".%03d", static_cast<int>(milliseconds));
    return Strftime(kUtcSecondFormat, *fields) + fraction + (utc ? std::string("Z") : UtcOffset(*fields));
}

template <typename Text>
bool ParseMillisecondsText(const Text& text, std::int64_t& out)
{
    std::int64_t value = 0;
    if (!base::StringToInt64(text, &value)) {
        return false;
    }
    // Assigned only after a successful parse, so the caller's value survives a failure.
    out = value;
    return true;
}

}  // namespace

std::int64_t GetCurrentTimeInMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool ParseMilliseconds(const std::string& text, std::int64_t& out)
{
    return ParseMillisecondsText(text, out);
}

bool ParseMilliseconds(const std::wstring& text, std::int64_t& out)
{
    return ParseMillisecondsText(text, out);
}

std::string FormatCurrentTime(const std::string& format, bool utc)
{
    const std::optional<std::tm> fields = BreakDown(std::time(nullptr), utc);
    return fields ? Strftime(format, *fields) : std::string();
}

std::wstring GetCurrentUtcTimestamp()
{
    return UTF8ToWide(FormatTimestamp(GetCurrentTimeInMilliseconds(), true).value_or(""));
}

std::wstring GetEpochTimeWithMilliseconds()
{
    try {
        return std::to_wstring(GetCurrentTimeInMilliseconds());
    } catch (const std::exception&) {
        QEL_LOG(ERROR, "VERBOSE") << "Could not get current time in epoch";
        return L"0";
    }
}

std::wstring FormatEpochMilliseconds(const std::wstring& millis, bool utc)
{
    const long long count = std::wcstoll(millis.c_str(), nullptr, 10);
    // Text without a leading number parses as 0 and gives empty text; so does "0" itself, the
    // epoch.
    if (count == 0) {
        return {};
    }
    return UTF8ToWide(FormatTimestamp(count, utc).value_or(""));
}

int GetCurrentLocalHour()
{
    const std::optional<std::tm> fields = BreakDown(std::time(nullptr), false);
    // A result of 0 means either the hour after midnight or a failed conversion.
    return fields ? fields->tm_hour : 0;
}

}  // namespace Utils::Common::TimeUtils
