/*
 * Converts property-list dates between fixed-width text and seconds since 1970, and builds and
 * compares values. Both directions go through a day count: parsing checks digits and ranges before
 * DaysFromCivil, and writing splits off the time of day before CivilFromDays.
 */
#include "platform/PropertyList/PlistValue.h"

#include <charconv>
#include <cstdio>

namespace Platform {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day)
{
    // Years are counted from March, so the leap day comes last and one formula fits the month
    // lengths: 1 January 1970 has dayOfYear 306 in year 1969.
    year -= month <= 2 ? 1 : 0;
    // Rounds down for negative years too, keeping yearOfEra within 0 to 399: year -1 gives era -1
    // and yearOfEra 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 400 years have 146097 days; 719468 is the count from 1 March of year 0 to 1 January 1970.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

CivilDate CivilFromDays(std::int64_t days)
{
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Takes out the leap days before dividing by 365; without the last term, day 146096, the era's
    // final one, would give 400 instead of 399.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const unsigned month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const std::int64_t year = static_cast<std::int64_t>(yearOfEra) + era * 400;
    return {month <= 2 ? year + 1 : year, month, day};
}

bool IsLeapYear(std::int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned DaysInMonth(std::int64_t year, unsigned month)
{
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Reads exactly `width` decimal digits at `position`.
std::optional<unsigned> ReadDigits(std::string_view text, std::size_t position, std::size_t width)
{
    unsigned value = 0;
    const char* begin = text.data() + position;
    const auto [end, error] = std::from_chars(begin, begin + width, value);
    // A sign, space or other non-digit stops from_chars early, so "1-" fails although 1 was
    // parsed.
    if (error != std::errc() || end != begin + width) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<PlistDate> PlistDate::FromText(std::string_view text)
{
    // 0123456789012345678901
    // YYYY-MM-DDTHH:MM:SSZ
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z') {
        return std::nullopt;
    }
    const auto year = ReadDigits(text, 0, 4);
    const auto month = ReadDigits(text, 5, 2);
    const auto day = ReadDigits(text, 8, 2);
    const auto hour = ReadDigits(text, 11, 2);
    const auto minute = ReadDigits(text, 14, 2);
    const auto second = ReadDigits(text, 17, 2);
    // The month is checked before DaysInMonth uses it as an index; second 60 is refused.
    if (!year || !month || !day || !hour || !minute || !second || *month < 1 || *month > 12 || *day < 1 ||
        *day > DaysInMonth(*year, *month) || *hour > 23 || *minute > 59 || *second > 59) {
        return std::nullopt;
    }
    const std::int64_t days = DaysFromCivil(*year, *month, *day);
    return PlistDate{days * kSecondsPerDay + *hour * 3600 + *minute * 60 + *second};
}

std::string PlistDate::ToText() const
{
    std::int64_t days = secondsSinceUnixEpoch / kSecondsPerDay;
    std::int64_t secondOfDay = secondsSinceUnixEpoch % kSecondsPerDay;
    // Division truncates toward zero, so times before 1970 need a shift: -1 becomes day -1, second
    // 86399, written 1969-12-31T23:59:59Z.
    if (secondOfDay < 0) {
        secondOfDay += kSecondsPerDay;
        --days;
    }
    const CivilDate date = CivilFromDays(days);
    char text[64];
    std::snprintf(text, sizeof(text), "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<long long>(date.year),
        date.month, date.day, static_cast<long long>(secondOfDay / 3600), static_cast<long long>(secondOfDay / 60 % 60),
        static_cast<long long>(secondOfDay % 60));
    return text;
}

PlistValue::PlistValue() : m_value(Dict{}) { }

PlistValue::PlistValue(Storage value) : m_value(std::move(value)) { }

// The kinds must match first, so integer 1 differs from real 1.0; dictionaries are equal only with
// entries in the same order.
bool PlistValue::operator==(const PlistValue& other) const
{
    return m_value == other.m_value;
}

}  // namespace Platform
