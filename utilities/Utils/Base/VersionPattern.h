#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Utils/Base/FixedVersion.h"
#include "Utils/Base/value_or_error.h"

namespace Base {

// Four places, each a number or the wildcard "*", such as "20.1.*.*".
//
// Guarantees: a pattern from FromString has a number in its first place and
// no number after a wildcard (the numbers form a prefix); parsing never
// throws. A version matches when it equals every given number.
class VersionPattern {
public:
    // An empty place is a wildcard. Only FromString makes patterns; another
    // count than four is reported and evened out with wildcards.
    explicit VersionPattern(std::vector<std::optional<uint32_t>> numbers);

    // Errors: "Expected 4 numbers, got <n>", "Unable to parse number:
    // '<part>'" (only a lone "*" is a wildcard), "First number can't be a
    // wildcard" and "Number '<n>' follows a wildcard".
    static util::ValueOrError<VersionPattern> FromString(const std::string& text);
    // Throws std::range_error for text that has no UTF-8 form.
    static util::ValueOrError<VersionPattern> FromString(const std::wstring& text);

    bool Matches(const FixedVersion& version) const;
    uint32_t MajorDigit() const;
    // 0 when the version matches, 1 when it is newer than every version the
    // pattern matches, -1 when it is older.
    int Compare(const FixedVersion& version) const;
    // Each place as its number or "*", joined by ".".
    std::string ToString() const;

private:
    std::vector<std::optional<uint32_t>> numbers_;
};

std::ostream& operator<<(std::ostream& out, const VersionPattern& pattern);

}  // namespace Base
