#pragma once

// Questions about URLs shared by the custom-protocol code and its neighbours.

#include <string>

#include "Utils/MatchPattern/url/GURL.h"

// Whether a valid URL's host is exactly "localhost" or "127.0.0.1". No other
// spelling or address of the loopback interface counts.
bool IsLocalhost(const GURL& url);

// A query parameter's value in one canonical encoding, whatever escaping it
// arrived with: its percent-escapes decoded as UTF-8, then every byte that is
// not a URI-component character escaped as "%" and two upper-case hex digits.
// Never fails; undecodable bytes become U+FFFD.
std::string ReencodeUriComponent(const std::string& text);
