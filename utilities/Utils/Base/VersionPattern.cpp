/*
 * Parses version patterns and compares them with versions, place by place from the major number
 * down. FromString lets VersionText split the text and read the numbers, then enforces that the
 * numbers form a prefix. Matches and Compare build on that rule: Matches skips wildcards and
 * Compare stops at the first one, and both reach the same verdict because no number can follow.
 */
#include "Utils/Base/VersionPattern.h"

#include <array>

#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/StringUtil.h"
#include "Utils/Base/VersionText.h"

namespace Base {

namespace {

constexpr size_t kPlaceCount = 4;

// The order here must be that of the pattern's places, since both are compared by index.
std::array<uint32_t, kPlaceCount> NumbersOf(const FixedVersion& version)
{
    return {version.MajorDigit(), version.MinorDigit(), version.BuildDigit(), version.PatchDigit()};
}

}  // namespace

VersionPattern::VersionPattern(std::vector<std::optional<uint32_t>> numbers) : numbers_(std::move(numbers))
{
    QEL_ASSERT(numbers_.size() == 4u);
    // Matches and Compare index four places without checking, so the count must be right from here
    // on. {20, 1} becomes 20.1.*.*, and places beyond the fourth are dropped.
    numbers_.resize(kPlaceCount);
}

util::ValueOrError<VersionPattern> VersionPattern::FromString(const std::string& text)
{
    const auto parts = VersionText::SplitIntoFourParts(text);
    if (parts.has_error()) {
        return util::MakeError(parts.get_error());
    }
    std::vector<std::optional<uint32_t>> numbers;
    for (const std::string& part : parts.get_value()) {
        // Only a part that is exactly "*" becomes an empty place; "**" or " *" goes on to the
        // number parser and fails there.
        if (part == "*") {
            numbers.emplace_back();
            continue;
        }
        const auto number = VersionText::ParseNumber(part);
        if (number.has_error()) {
            return util::MakeError(number.get_error());
        }
        numbers.emplace_back(number.get_value());
    }
    // Checked before the prefix rule, so "*.1.2.3" is reported for its first place and not for the
    // 1 after the wildcard.
    if (!numbers.front().has_value()) {
        return util::MakeError("First number can't be a wildcard");
    }
    bool afterWildcard = false;
    for (const auto& number : numbers) {
        if (number.has_value() && afterWildcard) {
            // Prints the parsed number, not the text: "007" appears as '7'.
            return util::MakeError("Number '" + std::to_string(*number) + "' follows a wildcard");
        }
        afterWildcard = afterWildcard || !number.has_value();
    }
    return VersionPattern(std::move(numbers));
}

util::ValueOrError<VersionPattern> VersionPattern::FromString(const std::wstring& text)
{
    return FromString(WideToUTF8(text));
}

bool VersionPattern::Matches(const FixedVersion& version) const
{
    // Without this check a pattern of wildcards alone would match every version.
    if (!numbers_.at(0).has_value()) {
        QEL_ASSERT(numbers_.at(0).has_value());
        return false;
    }
    const auto versionNumbers = NumbersOf(version);
    for (size_t i = 0; i < kPlaceCount; ++i) {
        if (numbers_[i].has_value() && *numbers_[i] != versionNumbers[i]) {
            return false;
        }
    }
    return true;
}

uint32_t VersionPattern::MajorDigit() const
{
    QEL_ASSERT(numbers_.at(0));
    return numbers_.at(0).value_or(0);
}

int VersionPattern::Compare(const FixedVersion& version) const
{
    const auto versionNumbers = NumbersOf(version);
    for (size_t i = 0; i < kPlaceCount; ++i) {
        if (!numbers_[i].has_value()) {
            return 0;
        }
        if (*numbers_[i] != versionNumbers[i]) {
            return *numbers_[i] < versionNumbers[i] ? 1 : -1;
        }
    }
    return 0;
}

std::string VersionPattern::ToString() const
{
    std::string text;
    for (size_t i = 0; i < numbers_.size(); ++i) {
        if (i > 0) {
            text += '.';
        }
        text += numbers_[i].has_value() ? std::to_string(*numbers_[i]) : std::string("*");
    }
    return text;
}

std::ostream& operator<<(std::ostream& out, const VersionPattern& pattern)
{
    return out << pattern.ToString();
}

}  // namespace Base
