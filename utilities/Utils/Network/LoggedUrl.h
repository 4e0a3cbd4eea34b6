#pragma once

// URL text for the log: the text as given with any user name and password
// removed from its authority ("https://user:pw@host/a" is logged as
// "https://host/a"), also when the URL is not valid.

#include <string>

#include "Utils/MatchPattern/url/GURL.h"

namespace Utils::Network {

std::string UrlForLog(const std::string& url);
std::wstring UrlForLog(const std::wstring& url);
// The URL's text as held (possibly_invalid_spec), without credentials.
std::string UrlForLog(const GURL& url);

}  // namespace Utils::Network
