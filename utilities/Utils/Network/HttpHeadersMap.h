#pragma once

// Header fields of a request or response, keyed by lower-case name.
//
// Guarantees: every stored name is lower case (names are lower-cased on the
// way in and on every lookup, so access is case-insensitive); a name occurs
// once, a further value for it being joined to the stored one with ", ".
// Iteration is in ascending order of the names' code points.

#include <map>
#include <optional>
#include <string>

#include "Utils/Base/QelValue.h"

namespace Utils::Network {

class HttpHeadersMap {
public:
    using NameType = std::wstring;
    using Storage = std::map<NameType, std::wstring>;
    using const_iterator = Storage::const_iterator;

    void Add(const NameType& name, const std::wstring& value);
    std::optional<std::wstring> Get(const NameType& name) const;
    // The whole value as a decimal int; a value that is not one logs a
    // WARNING and gives no result, as does a missing header (silently).
    std::optional<int> GetAsInt(const NameType& name) const;

    const_iterator begin() const { return m_headers.begin(); }
    const_iterator end() const { return m_headers.end(); }
    bool empty() const { return m_headers.empty(); }
    size_t size() const { return m_headers.size(); }

    bool operator==(const HttpHeadersMap& other) const = default;

private:
    Storage m_headers;
};

// One string entry per header, keyed by the lower-case name.
Base::QelValue::Dict HeadersToDict(const HttpHeadersMap& headers);

}  // namespace Utils::Network
