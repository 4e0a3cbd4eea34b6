/*
 * Edits, takes apart and tests URLs and host names as text, without any name lookup. The query
 * editors build a new query string and pass it to WithQuery, which returns a changed copy, so
 * callers must use the result. Reading goes through QueryIterator or the url parsers. The
 * subdomain and provider tests are case-sensitive and expect a lower-case host, while
 * IsLocalHostname lowers the case itself.
 */
#include "Utils/MatchPattern/net/base/UrlUtil.h"

#include "Utils/MatchPattern/base/Check.h"
#include "Utils/MatchPattern/base/strings/StrCat.h"
#include "Utils/MatchPattern/base/strings/StringNumberConversions.h"
#include "Utils/MatchPattern/base/strings/StringUtil.h"
#include "Utils/MatchPattern/base/strings/Unescape.h"
#include "Utils/MatchPattern/base/strings/UtfConversions.h"
#include "Utils/MatchPattern/net/base/Escape.h"
#include "Utils/MatchPattern/net/base/IPAddress.h"
#include "Utils/MatchPattern/net/base/QueryIterator.h"
#include "Utils/MatchPattern/url/CanonOutput.h"
#include "Utils/MatchPattern/url/ComponentCanon.h"
#include "Utils/MatchPattern/url/UrlParse.h"

#include <algorithm>
#include <climits>

namespace net {
namespace {

// Components count in int, so longer text is cut at INT_MAX; a plain cast could turn the length
// negative.
int Length(base::StringPiece text)
{
    return static_cast<int>(std::min<size_t>(text.size(), INT_MAX));
}

// The replacement gets a pointer into query, which therefore has to stay alive until
// ReplaceComponents returns.
GURL WithQuery(const GURL& url, const std::string& query)
{
    GURL::Replacements replacements;
    replacements.SetQuery(query.c_str(), url::Component(0, Length(query)));
    return url.ReplaceComponents(replacements);
}

bool IsHostCharAlphanumeric(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

// host_info must not be null: it is read here and also tells the caller the address family. An
// empty result means that the host was empty or broken.
std::string CanonicalizeHost(base::StringPiece host, url::CanonHostInfo* host_info)
{
    std::string canon_host;
    url::StdStringCanonOutput output(&canon_host);
    url::CanonicalizeHostVerbose(host.data(), url::Component(0, Length(host)), &output, host_info);
    if (host_info->out_host.len < 1 || host_info->family == url::CanonHostInfo::BROKEN) {
        return std::string();
    }
    // The string behind the output is only final after Complete, so its size must not be read
    // earlier.
    output.Complete();
    URL_CHECK_MSG(
        host_info->out_host.len == static_cast<int>(canon_host.size()), "the canonical host is not the whole output");
    return canon_host;
}

// Pairs already present are kept, even with the same name: adding a with value 2 to "a=1" gives
// "a=1&a=2".
GURL AppendQueryParameter(const GURL& url, const std::string& name, const std::string& value)
{
    std::string query = url.query();
    if (!query.empty()) {
        query += "&";
    }
    base::StrAppend(&query, {EscapeQueryParamValue(name, true), "=", EscapeQueryParamValue(value, true)});
    return WithQuery(url, query);
}

// Rebuilds the query pair by pair. Only the first pair with this name is replaced and later ones
// stay: setting a to 9 in "a=1&b=2&a=3" gives "a=9&b=2&a=3". Without a match the pair goes at the
// end.
GURL AppendOrReplaceQueryParameter(const GURL& url, const std::string& name, const std::string& value)
{
    const std::string param_name = EscapeQueryParamValue(name, true);
    const std::string param_value = EscapeQueryParamValue(value, true);
    const std::string& spec = url.possibly_invalid_spec();
    url::Component cursor = url.parsed_for_possibly_invalid_spec().query;
    url::Component key;
    url::Component key_value;
    std::string new_query;
    bool replaced = false;
    while (url::ExtractQueryKeyValue(spec.c_str(), &cursor, &key, &key_value)) {
        const base::StringPiece key_text(spec.data() + key.begin, static_cast<size_t>(key.len));
        std::string pair;
        // The key is compared as written in the URL, so the name has to be escaped first.
        if (!replaced && key_text == base::StringPiece(param_name)) {
            replaced = true;
            pair = base::StrCat({param_name, "=", param_value});
        } else {
            // Copying from the start of the key to the end of the value keeps the original escapes
            // and the "=", if there was one.
            pair = spec.substr(static_cast<size_t>(key.begin), static_cast<size_t>(key_value.end() - key.begin));
        }
        if (!new_query.empty()) {
            new_query += "&";
        }
        new_query += pair;
    }
    if (!replaced) {
        if (!new_query.empty()) {
            new_query += "&";
        }
        base::StrAppend(&new_query, {param_name, "=", param_value});
    }
    return WithQuery(url, new_query);
}

// The first matching key wins. Keys are compared still escaped, whereas the value is returned
// decoded. Without a match out_value is not touched.
bool GetValueForKeyInQuery(const GURL& url, base::StringPiece search_key, std::string* out_value)
{
    for (QueryIterator it(url); !it.IsAtEnd(); it.Advance()) {
        if (it.GetKey() == search_key.as_string()) {
            *out_value = it.GetUnescapedValue();
            return true;
        }
    }
    return false;
}

// Both outputs are written only after every check has passed. "example.com:80" gives the host and
// 80, and "example.com" gives PORT_UNSPECIFIED. "example.com:" fails, since a colon needs a port
// after it, and so does anything with a user name or password.
bool ParseHostAndPort(base::StringPiece input, std::string* host, int* port)
{
    if (input.empty()) {
        return false;
    }
    url::Component username;
    url::Component password;
    url::Component hostname;
    url::Component port_component;
    url::ParseAuthority(
        input.data(), url::Component(0, Length(input)), &username, &password, &hostname, &port_component);
    if (username.is_valid() || password.is_valid() || !hostname.is_nonempty()) {
        return false;
    }
    int parsed_port = url::PORT_UNSPECIFIED;
    if (port_component.is_valid()) {
        if (port_component.len == 0) {
            return false;
        }
        parsed_port = url::ParsePort(input.data(), port_component);
        if (parsed_port < 0) {
            return false;
        }
    }
    *host = input.substr(static_cast<size_t>(hostname.begin), static_cast<size_t>(hostname.len)).as_string();
    *port = parsed_port;
    return true;
}

std::string GetHostAndPort(const GURL& url)
{
    return base::StrCat({url.host(), ":", base::internal::IntToStringT<std::string>(url.EffectiveIntPort())});
}

std::string GetHostAndOptionalPort(const GURL& url)
{
    if (url.has_port()) {
        return base::StrCat({url.host(), ":", url.port()});
    }
    return url.host();
}

// Removes a single dot. The size test keeps a host that is just "." from becoming empty.
std::string TrimEndingDot(base::StringPiece host)
{
    if (host.size() >= 2 && host.back() == '.') {
        host.remove_suffix(1);
    }
    return host.as_string();
}

std::string GetHostOrSpecFromURL(const GURL& url)
{
    return url.has_host() ? TrimEndingDot(url.host_piece()) : url.spec();
}

std::string GetSuperdomain(base::StringPiece domain)
{
    const size_t dot = domain.find('.');
    if (dot == base::StringPiece::npos) {
        return std::string();
    }
    return domain.substr(dot + 1).as_string();
}

// A domain counts as a subdomain of itself.
bool IsSubdomainOf(base::StringPiece subdomain, base::StringPiece superdomain)
{
    if (subdomain == superdomain) {
        return true;
    }
    if (subdomain.size() <= superdomain.size() ||
        !base::EndsWith(subdomain, superdomain, base::CompareCase::SENSITIVE)) {
        return false;
    }
    // The suffix must begin at a label border, which keeps "badexample.com" out of "example.com".
    // The index cannot wrap, as subdomain is strictly longer here: for "a.example.com" it is 13 -
    // 11 - 1 = 1, the dot.
    return subdomain[subdomain.size() - superdomain.size() - 1] == '.';
}

// Walks the labels with one flag for being inside a label. An empty label fails, as in "a..b",
// because a dot cannot start one. The last label must start with a letter or digit, so "-a.b"
// passes and "a.-b" does not. One final dot is accepted, since it opens no new label.
bool IsCanonicalizedHostCompliant(const std::string& host)
{
    if (host.empty()) {
        return false;
    }
    bool in_label = false;
    bool last_label_started_alphanumeric = false;
    for (char c : host) {
        if (!in_label) {
            last_label_started_alphanumeric = IsHostCharAlphanumeric(c);
            if (!last_label_started_alphanumeric && c != '-' && c != '_') {
                return false;
            }
            in_label = true;
        } else if (c == '.') {
            in_label = false;
        } else if (!IsHostCharAlphanumeric(c) && c != '-' && c != '_') {
            return false;
        }
    }
    return last_label_started_alphanumeric;
}

// The brackets have to go, because the literal parser refuses "[::1]".
bool IsLocalhost(const GURL& url)
{
    return HostStringIsLocalhost(url.HostNoBracketsPiece());
}

// An IP literal is settled by its address alone; only other text is tried as a name.
bool HostStringIsLocalhost(base::StringPiece host)
{
    IPAddress ip_address;
    if (ip_address.AssignFromIPLiteral(host)) {
        return ip_address.IsLoopback();
    }
    return IsLocalHostname(host, nullptr);
}

// is_local6 may be null; otherwise it is written on every path, also when the result is false. One
// final dot is ignored. The dot in ".localhost" lets "a.localhost" match but not "mylocalhost".
bool IsLocalHostname(base::StringPiece host, bool* is_local6)
{
    std::string normalized_host = base::ToLowerASCII(host);
    if (!normalized_host.empty() && normalized_host.back() == '.') {
        normalized_host.pop_back();
    }
    if (normalized_host == "localhost6" || normalized_host == "localhost6.localdomain6") {
        if (is_local6 != nullptr) {
            *is_local6 = true;
        }
        return true;
    }
    if (is_local6 != nullptr) {
        *is_local6 = false;
    }
    return normalized_host == "localhost" || normalized_host == "localhost.localdomain" ||
        base::EndsWith(normalized_host, ".localhost", base::CompareCase::SENSITIVE);
}

GURL SimplifyUrlForRequest(const GURL& url)
{
    URL_CHECK(url.is_valid());
    if (!url.has_username() && !url.has_password() && !url.has_ref()) {
        return url;
    }
    GURL::Replacements replacements;
    replacements.ClearUsername();
    replacements.ClearPassword();
    replacements.ClearRef();
    return url.ReplaceComponents(replacements);
}

GURL ChangeWebSocketSchemeToHttpScheme(const GURL& url)
{
    URL_CHECK(url.SchemeIsWSOrWSS());
    const char* new_scheme = url.SchemeIs("wss") ? "https" : "http";
    GURL::Replacements replacements;
    replacements.SetScheme(new_scheme, url::Component(0, Length(new_scheme)));
    return url.ReplaceComponents(replacements);
}

void GetIdentityFromURL(const GURL& url, std::wstring* username, std::wstring* password)
{
    *username = UnescapeIdentityString(url.username());
    *password = UnescapeIdentityString(url.password());
}

// Both steps must succeed, otherwise the text comes back still escaped. "%FF" unescapes to a byte
// that is not valid UTF-8, so the result is "%FF" itself.
std::wstring UnescapeIdentityString(base::StringPiece escaped)
{
    std::string unescaped;
    std::wstring decoded;
    if (base::UnescapeBinaryURLComponentSafe(escaped, false, &unescaped) &&
        base::UTF8ToWide(unescaped.data(), unescaped.size(), &decoded)) {
        return decoded;
    }
    return base::UTF8ToWide(std::string_view(escaped.data(), escaped.size()));
}

bool IsProviderHost(base::StringPiece host)
{
    static constexpr const char* kProviderHostSuffixes[] = {".provider.example", ".providermail.example",
        ".providervideo.example", ".providerstatic.example", ".providerusercontent.example",
        ".provideradservices.example", ".providersyndication.example", ".provideranalytics.example",
        ".providerapis.example", ".providertagmanager.example", ".providerimages.example",
        ".providervideo-nocookie.example"};
    return std::any_of(std::begin(kProviderHostSuffixes), std::end(kProviderHostSuffixes),
        [&](const char* suffix) { return base::EndsWith(host, suffix, base::CompareCase::SENSITIVE); });
}

bool HasProviderHost(const GURL& url)
{
    return IsProviderHost(url.host_piece());
}

// Here the whole host must be equal, so a subdomain of a listed host does not match.
bool IsProviderMailHost(base::StringPiece host)
{
    static constexpr const char* kProviderMailHosts[] = {
        "mail.provider.example", "inbox.provider.example", "mail.providermail.example"};
    return std::any_of(std::begin(kProviderMailHosts), std::end(kProviderMailHosts),
        [&](const char* mail_host) { return host == base::StringPiece(mail_host); });
}

}  // namespace net
