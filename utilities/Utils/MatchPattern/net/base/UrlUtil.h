#pragma once

// Small operations on URL values and host texts: canonical hosts, query
// parameters, host-and-port texts, domain and localhost tests, scheme
// rewrites and the identity in a URL. Stateless; any thread.

#include "Utils/MatchPattern/base/strings/StringPiece.h"
#include "Utils/MatchPattern/url/GURL.h"
#include "Utils/MatchPattern/url/IpAddressCanon.h"

#include <string>

namespace net {

// The canonical form of a host name or IP literal, or empty when it has
// none; host_info receives the canonicaliser's report.
std::string CanonicalizeHost(base::StringPiece host, url::CanonHostInfo* host_info);

// Name and value are escaped as query values with blanks as "+".
GURL AppendQueryParameter(const GURL& url, const std::string& name, const std::string& value);
// Replaces the first pair whose raw key is the escaped name, or appends.
GURL AppendOrReplaceQueryParameter(const GURL& url, const std::string& name, const std::string& value);
// The unescaped value of the first pair whose raw key equals key.
bool GetValueForKeyInQuery(const GURL& url, base::StringPiece search_key, std::string* out_value);

// "host[:port]" without user information; port -1 when absent. An IPv6
// literal keeps its brackets.
bool ParseHostAndPort(base::StringPiece input, std::string* host, int* port);
// Host, ":" and the effective port.
std::string GetHostAndPort(const GURL& url);
// Host, and ":" with the port only when the URL names one.
std::string GetHostAndOptionalPort(const GURL& url);

std::string TrimEndingDot(base::StringPiece host);
std::string GetHostOrSpecFromURL(const GURL& url);
// The text after the first ".", or empty.
std::string GetSuperdomain(base::StringPiece domain);
bool IsSubdomainOf(base::StringPiece subdomain, base::StringPiece superdomain);
// Lower-case labels of letters, digits, "-" and "_", the last one starting
// with a letter or a digit.
bool IsCanonicalizedHostCompliant(const std::string& host);

bool IsLocalhost(const GURL& url);
// A loopback IP literal or a local host name.
bool HostStringIsLocalhost(base::StringPiece host);
// "localhost", "localhost.localdomain", "*.localhost", "localhost6" and
// "localhost6.localdomain6" in any ASCII case, with or without one trailing
// ".". is_local6, when given, tells whether it was one of the last two.
bool IsLocalHostname(base::StringPiece host, bool* is_local6);

// Without user name, password and fragment.
GURL SimplifyUrlForRequest(const GURL& url);
// "wss" becomes "https", anything else "http".
GURL ChangeWebSocketSchemeToHttpScheme(const GURL& url);

void GetIdentityFromURL(const GURL& url, std::wstring* username, std::wstring* password);
// Unescaped and decoded from UTF-8; the escaped text itself when either
// step fails.
std::wstring UnescapeIdentityString(base::StringPiece escaped);

// Hosts of one outside web-service provider, by fixed suffix lists.
bool IsProviderHost(base::StringPiece host);
bool HasProviderHost(const GURL& url);
bool IsProviderMailHost(base::StringPiece host);

}  // namespace net
