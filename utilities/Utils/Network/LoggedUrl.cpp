/*
 * Cuts the credentials out of a URL by plain text search, without parsing it, so that malformed
 * text is handled too. One template serves narrow and wide strings.
 */
#include "Utils/Network/LoggedUrl.h"

namespace Utils::Network {

namespace {

template <typename String>
String WithoutCredentials(String url)
{
    using Char = typename String::value_type;
    const Char separator[] = {':', '/', '/', 0};
    const Char authorityEnds[] = {'/', '?', '#', '\\', 0};
    const size_t start = url.find(separator);
    if (start == String::npos) {
        return url;
    }
    const size_t authority = start + 3;
    const size_t end = url.find_first_of(authorityEnds, authority);
    const size_t at = url.rfind(Char('@'), end == String::npos ? String::npos : end);
    if (at == String::npos || at < authority) {
        return url;
    }
    url.erase(authority, at + 1 - authority);
    return url;
}

}  // namespace

std::string UrlForLog(const std::string& url)
{
    return WithoutCredentials(url);
}

std::wstring UrlForLog(const std::wstring& url)
{
    return WithoutCredentials(url);
}

std::string UrlForLog(const GURL& url)
{
    return WithoutCredentials(url.possibly_invalid_spec());
}

}  // namespace Utils::Network
