#pragma once

// A runtime version that is not fully fixed: up to four places, each an exact
// number, a wildcard "*" or, after a leading ">=", a lower bound. "20" is
// 20.*.*.*, "20.*.5" has stars anywhere, ">=20.1" bounds every given place.
// Text that does not parse, and a version whose every place is exact, is not
// fuzzy. Parsing never throws.

#include <cstdint>
#include <string>

class FuzzyVersionPart {
public:
    enum Kind : std::int32_t { Exact = 0, Wildcard = 1, AtLeast = 2 };

    FuzzyVersionPart() = default;
    FuzzyVersionPart(std::uint32_t value, Kind kind) : m_value(value), m_kind(kind) { }

    std::uint32_t GetValue() const { return m_value; }
    Kind GetKind() const { return m_kind; }
    // Whether a released number may stand in this place.
    bool Accepts(std::uint32_t number) const;

    bool operator==(const FuzzyVersionPart& other) const = default;

private:
    std::uint32_t m_value = 0;
    Kind m_kind = Wildcard;
};

class FuzzyVersion {
public:
    explicit FuzzyVersion(const std::wstring& text);

    bool IsFuzzy() const { return m_isFuzzy; }
    const FuzzyVersionPart& GetMajor() const { return m_major; }
    const FuzzyVersionPart& GetMinor() const { return m_minor; }
    const FuzzyVersionPart& GetBuild() const { return m_build; }
    const FuzzyVersionPart& GetPatch() const { return m_patch; }

private:
    bool m_isFuzzy = false;
    FuzzyVersionPart m_major;
    FuzzyVersionPart m_minor;
    FuzzyVersionPart m_build;
    FuzzyVersionPart m_patch;
};

// Fills the places from the text, at most four "."-separated parts (more are
// ignored; missing ones stay as they are). False for the empty text, a text
// ending in ".", an empty part, or a part that is neither "*" nor a whole
// non-negative decimal number; the places parsed before the failure keep
// their values.
bool ParseFuzzyVersion(const std::wstring& text, FuzzyVersionPart* places[4]);
