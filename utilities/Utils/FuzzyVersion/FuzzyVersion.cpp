/*
 * Turns version text into four places and tests released numbers against them. The FuzzyVersion
 * constructor lends its own members to ParseFuzzyVersion, which strips a leading ">=", splits the
 * rest at the dots and stores each part as soon as it is read. The fuzzy flag is then worked out
 * from the resulting kinds.
 */
#include "Utils/FuzzyVersion/FuzzyVersion.h"

#include <cerrno>
#include <cwchar>
#include <limits>
#include <vector>

#include <boost/regex.hpp>

namespace {

// A whole decimal number as std::stoi reads it (leading white space and a
// sign allowed, within int), not negative. Channel names such as "stable"
// come through here on every launch, so it reports failure without throwing.
bool ParseNumber(const std::wstring& part, std::uint32_t* value)
{
    const wchar_t* begin = part.c_str();
    wchar_t* end = nullptr;
    errno = 0;
    const long number = std::wcstol(begin, &end, 10);
    // The end pointer must reach the full size, so "20x", where wcstol stops after "20", fails.
    // The int limit catches 2147483648 where long has 64 bits and ERANGE is not set.
    if (end == begin || end != begin + part.size() || errno == ERANGE || number < 0 ||
        number > std::numeric_limits<int>::max()) {
        return false;
    }
    *value = static_cast<std::uint32_t>(number);
    return true;
}

}  // namespace

bool FuzzyVersionPart::Accepts(std::uint32_t number) const
{
    switch (m_kind) {
    case Exact:
        return number == m_value;
    case Wildcard:
        return true;
    case AtLeast:
        return number >= m_value;
    }
    return false;
}

bool ParseFuzzyVersion(const std::wstring& text, FuzzyVersionPart* places[4])
{
    // The token iterator yields no empty last token, so without this test "20." would pass as
    // "20".
    if (text.empty() || text.back() == L'.') {
        return false;
    }
    const bool atLeast = text.starts_with(L">=");
    const FuzzyVersionPart::Kind kind = atLeast ? FuzzyVersionPart::AtLeast : FuzzyVersionPart::Exact;
    const std::wstring rest = atLeast ? text.substr(2) : text;

    static const boost::wregex separator(L"\\.");
    std::vector<std::wstring> parts(
        boost::wsregex_token_iterator(rest.begin(), rest.end(), separator, -1), boost::wsregex_token_iterator());
    // A bare ">=" leaves nothing to split; the empty part added here makes the loop refuse it.
    if (parts.empty()) {
        parts.emplace_back();
    }

    for (std::size_t index = 0; index < 4 && index < parts.size(); ++index) {
        const std::wstring& part = parts[index];
        if (part == L"*") {
            *places[index] = FuzzyVersionPart(0, FuzzyVersionPart::Wildcard);
            continue;
        }
        std::uint32_t value = 0;
        if (part.empty() || !ParseNumber(part, &value)) {
            return false;
        }
        *places[index] = FuzzyVersionPart(value, kind);
    }
    return true;
}

FuzzyVersion::FuzzyVersion(const std::wstring& text)
{
    FuzzyVersionPart* places[4] = {&m_major, &m_minor, &m_build, &m_patch};
    // Unset places default to wildcards, so going on after a failure would mark "stable" as fuzzy.
    if (!ParseFuzzyVersion(text, places)) {
        return;
    }
    for (const FuzzyVersionPart* place : places) {
        if (place->GetKind() != FuzzyVersionPart::Exact) {
            m_isFuzzy = true;
        }
    }
}
