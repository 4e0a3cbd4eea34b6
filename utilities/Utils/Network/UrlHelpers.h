#pragma once

// Helpers that the program applies to URL texts: telling a URL from a file
// path, file paths as file URLs, splitting a URL into its parts, form
// encoding, appending query texts and base URLs whose path ends in "/".
// None reports an error: bad input gives false, an empty text or the input
// unchanged. Stateless; any thread. Wide texts are the program's text,
// narrow ones UTF-8.

#include "Utils/MatchPattern/url/GURL.h"

#include <cstdint>
#include <string>

namespace Utils::Network {

enum class UrlSchemeKind : int32_t {
    Http = 0,
    Https = 1,
    File = 2,
    Other = 4,
};

struct UrlComponents {
    std::wstring host;
    std::wstring path;
    // With its leading "?".
    std::wstring query;
    std::wstring user;
    std::wstring password;
    UrlSchemeKind schemeKind = UrlSchemeKind::Http;
    // 0 when the URL names none.
    uint64_t port = 0;
};

// 0, 304 and 200-299.
bool IsSuccessHttpStatus(int32_t status);

// A valid URL of a standard scheme (http, https, file, ...), as opposed to a
// file path.
bool IsValidStandardUrl(const std::wstring& text);

// The absolute file URL of a path (see PlatformUrl).
std::wstring FilePathToFileUrl(const std::wstring& path);

// The file URL of a text that names a file that can be opened for reading;
// otherwise the text itself when it is a valid standard URL; otherwise empty.
std::wstring UrlFromUrlOrFilePath(const std::wstring& text);

// False for an empty text, the record untouched. Otherwise fills the text
// fields the URL has, the scheme kind (Other for a URL without a host) and
// the port, and answers true.
bool ParseUrlComponents(const std::wstring& url, UrlComponents& components);

// Whether "cvn" occurs anywhere in the text (case-sensitive).
bool ContainsCvnText(const std::wstring& text);

// Percent-encodes every byte except A-Z a-z 0-9 - . _ ~ (form bodies).
std::string UrlEncode(const std::string& text);

// Appends the query (one leading "?" dropped) after "?" or "&", before any
// fragment; an empty query leaves the URL unchanged.
std::wstring AppendQueryToUrl(const std::wstring& url, std::wstring query);

// Every "&"-separated part prefixed with "$$": "a=1&b" gives "$$a=1&$$b".
std::wstring PrefixQueryParametersWithDollars(const std::wstring& query);

// The URL when its path ends in "/" or it has none; otherwise the URL with
// "/" added to the path and without query and fragment.
GURL EnsureUrlPathEndsWithSlash(const GURL& url);

}  // namespace Utils::Network
