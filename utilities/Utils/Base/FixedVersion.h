#pragma once

#include <compare>
#include <cstdint>
#include <ostream>
#include <string>

#include "Utils/Base/value_or_error.h"

class Version;

namespace Base {

// A version of exactly four unsigned 32-bit numbers (major, minor, build,
// patch), as runtimes and the program itself are versioned.
//
// Guarantees: parsing is strict and never throws: the text must be four
// parts separated by ".", each an optional "+" and decimal digits up to
// 4294967295, with no white space; anything else is an error text. Ordering
// is lexicographic over the four numbers.
class FixedVersion {
public:
    FixedVersion();
    FixedVersion(uint32_t major, uint32_t minor, uint32_t build, uint32_t patch);

    // Errors: "Expected 4 numbers, got <n>" and "Unable to parse number: '<part>'".
    static util::ValueOrError<FixedVersion> FromString(const std::string& text);
    // Throws std::range_error for text that has no UTF-8 form.
    static util::ValueOrError<FixedVersion> FromString(const std::wstring& text);
    static util::ValueOrError<FixedVersion> FromVersion(const Version& version);

    uint32_t MajorDigit() const;
    uint32_t MinorDigit() const;
    uint32_t BuildDigit() const;
    uint32_t PatchDigit() const;

    bool operator==(const FixedVersion& other) const = default;
    std::strong_ordering operator<=>(const FixedVersion& other) const = default;

    // The four numbers in decimal joined by ".".
    std::string ToString() const;
    std::wstring ToWString() const;
    // Numbers above 2147483647 give an invalid Version.
    Version ToVersion() const;

private:
    uint32_t m_major;
    uint32_t m_minor;
    uint32_t m_build;
    uint32_t m_patch;
};

std::ostream& operator<<(std::ostream& out, const FixedVersion& version);

}  // namespace Base
