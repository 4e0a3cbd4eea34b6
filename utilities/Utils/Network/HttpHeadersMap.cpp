/*
 * Stores header fields under lower-cased names, so that lookups ignore case, and turns them into a
 * dictionary.
 */
#include "Utils/Network/HttpHeadersMap.h"

#include "Utils/Base/StringUtil.h"
#include "Utils/Log/QelLog.h"
#include "Utils/MatchPattern/base/strings/StringNumberConversions.h"

namespace Utils::Network {

void HttpHeadersMap::Add(const NameType& name, const std::wstring& value)
{
    // try_emplace leaves an existing entry alone and returns its position, so the further value
    // can be appended: "Accept: a" followed by "ACCEPT: b" gives "a, b" under "accept".
    auto [position, inserted] = m_headers.try_emplace(ToLower(name), value);
    if (!inserted) {
        position->second += L", " + value;
    }
}

std::optional<std::wstring> HttpHeadersMap::Get(const NameType& name) const
{
    const auto position = m_headers.find(ToLower(name));
    if (position == m_headers.end()) {
        return std::nullopt;
    }
    return position->second;
}

std::optional<int> HttpHeadersMap::GetAsInt(const NameType& name) const
{
    const std::optional<std::wstring> value = Get(name);
    if (!value) {
        return std::nullopt;
    }
    int number = 0;
    // The parsed number is used only when the conversion succeeds; otherwise the caller gets no
    // result, never a partial number.
    if (base::StringToInt(base::StringPiece16(*value), &number)) {
        return number;
    }
    QEL_LOG(WARNING, "NETWORK") << "Unable to parse header '" << name << "' as int: '" << *value << "'.";
    return std::nullopt;
}

Base::QelValue::Dict HeadersToDict(const HttpHeadersMap& headers)
{
    Base::QelValue::Dict dict;
    for (const auto& [name, value] : headers) {
        dict.Set(name, Base::QelValue(value));
    }
    return dict;
}

}  // namespace Utils::Network
