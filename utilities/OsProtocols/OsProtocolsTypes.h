#pragma once

// Questions about URLs shared by the custom-protocol code and its neighbours.

#include <string>

#include "Utils/Base/value_or_error.h"
#include "Utils/MatchPattern/url/GURL.h"

// Whether a valid URL's host is exactly "localhost" or "127.0.0.1". No other
// spelling or address of the loopback interface counts.
bool IsLocalhost(const GURL& url);

// A query parameter's value in one canonical encoding, whatever escaping it
// arrived with: its percent-escapes decoded as UTF-8, then every byte that is
// not a URI-component character escaped as "%" and two upper-case hex digits.
// Never fails; undecodable bytes become U+FFFD.
std::string ReencodeUriComponent(const std::string& text);

namespace OsProtocols {

// A custom protocol name: a URL scheme without its ":", as UTF-8 text.
using ProtocolName = std::string;

// Whether a name may be registered as a custom protocol. The first failing
// rule decides: the program's own schemes ("cvn", "cvns", "corvane"), then a
// scheme registered with IANA, then any character other than an ASCII
// letter, digit, "_" or "-". The first two compare exactly, so "CVN" passes.
util::VoidOrError ValidateProtocolName(const ProtocolName& name);

// Whether the name is exactly one of the URI schemes registered with IANA.
bool IsIanaRegisteredScheme(const ProtocolName& name);

}  // namespace OsProtocols
