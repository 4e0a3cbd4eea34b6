/*
 * Splits match pattern text into a scheme, host, port and path, and tests URLs and other patterns
 * against those parts. Parse stores the port and path through the public setters; MatchesURL then
 * checks scheme, host, port and path in turn. The scheme mask gates each scheme test, so one text
 * can match different URLs under different masks. GetAsString rebuilds the text from the parts and
 * caches it, so a method that changes a printed part has to clear the cache. Comparison works on
 * that text, and CreateIntersection may compose new text and send it back through Parse.
 */
#include "Utils/MatchPattern/extensions/common/URLPattern.h"

#include "Utils/MatchPattern/base/strings/PatternMatch.h"
#include "Utils/MatchPattern/base/strings/StrCat.h"
#include "Utils/MatchPattern/base/strings/StringNumberConversions.h"
#include "Utils/MatchPattern/base/strings/StringReplace.h"
#include "Utils/MatchPattern/base/strings/StringUtil.h"
#include "Utils/MatchPattern/net/base/UrlUtil.h"
#include "Utils/MatchPattern/url/IpAddressCanon.h"
#include "Utils/MatchPattern/url/Parsed.h"
#include "Utils/MatchPattern/url/SchemeRegistry.h"
#include "Utils/MatchPattern/url/StandardUrlCanon.h"

#include <algorithm>
#include <climits>
#include <ostream>

namespace {

// Ties a scheme's text to its mask bit. Names are compared exactly, so they have to stay in lower
// case for "http" to match while "HTTP" does not.
struct KnownScheme {
    const char* name;
    int bit;
};

// In the order in which a pattern's schemes are listed.
constexpr KnownScheme kKnownSchemes[] = {
    {"http", URLPattern::SCHEME_HTTP},
    {"https", URLPattern::SCHEME_HTTPS},
    {"file", URLPattern::SCHEME_FILE},
    {"ftp", URLPattern::SCHEME_FTP},
    {"filesystem", URLPattern::SCHEME_FILESYSTEM},
    {"ws", URLPattern::SCHEME_WS},
    {"wss", URLPattern::SCHEME_WSS},
    {"data", URLPattern::SCHEME_DATA},
};

constexpr char kAllUrlsPattern[] = "<all_urls>";
constexpr char kStandardSchemeSeparator[] = "://";

// A Component holds int offsets, so the length is clamped to INT_MAX instead of wrapping to a
// negative value for oversized text.
url::Component WholeText(base::StringPiece text)
{
    return url::Component(0, static_cast<int>(std::min<size_t>(text.size(), INT_MAX)));
}

// "*" counts as standard: it stands for http and https.
bool IsStandardScheme(base::StringPiece scheme)
{
    return scheme == "*" || url::IsStandard(scheme.data(), WholeText(scheme));
}

bool HasDefaultPort(base::StringPiece scheme)
{
    return url::DefaultPortForScheme(scheme.data(), WholeText(scheme).len) != url::PORT_UNSPECIFIED;
}

// Drops one dot at most: "a.host." becomes "a.host", while "a.host.." keeps one. MatchesHost
// applies it to both sides, so the dot may stand on either.
base::StringPiece WithoutTrailingDot(base::StringPiece host)
{
    if (!host.empty() && host.back() == '.') {
        host.remove_suffix(1);
    }
    return host;
}

base::StringPiece WithoutTrailingWildcard(base::StringPiece path)
{
    if (!path.empty() && path.back() == '*') {
        path.remove_suffix(1);
    }
    return path;
}

// The pattern the text gives under the scheme mask; none when the text does
// not parse under it (the mask refuses its scheme): no URL can match then.
std::optional<URLPattern> ParsedWithSchemes(int valid_schemes, base::StringPiece text)
{
    URLPattern pattern(valid_schemes);
    if (pattern.Parse(text) != URLPattern::ParseResult::kSuccess) {
        return std::nullopt;
    }
    return pattern;
}

// The narrower of two parts of one kind: the part the other pattern's own
// part matches; null when neither matches the other.
const std::string* Narrower(
    const std::string& own, const std::string& other, bool own_matches_other, bool other_matches_own)
{
    // When both flags are set, the other pattern's part is returned. For ports "*" and "8443", the
    // "*" side matches "8443", so "8443" is chosen whichever side owns it.
    if (own_matches_other) {
        return &other;
    }
    if (other_matches_own) {
        return &own;
    }
    return nullptr;
}

}  // namespace

const char* URLPattern::GetParseResultMessage(ParseResult result)
{
    // There is no default label, so compilers that check enum switches can report an enumerator
    // added without a message. The empty string after the switch covers values outside the enum.
    switch (result) {
    case ParseResult::kSuccess:
        return "Success.";
    case ParseResult::kMissingSchemeSeparator:
        return "Missing scheme separator.";
    case ParseResult::kInvalidScheme:
        return "Invalid scheme.";
    case ParseResult::kWrongSchemeType:
        return "Wrong scheme type.";
    case ParseResult::kEmptyHost:
        return "Host can not be empty.";
    case ParseResult::kInvalidHostWildcard:
        return "Invalid host wildcard.";
    case ParseResult::kEmptyPath:
        return "Empty path.";
    case ParseResult::kInvalidPort:
        return "Invalid port.";
    case ParseResult::kInvalidHost:
        return "Invalid host.";
    }
    return "";
}

bool URLPattern::IsKnownSchemeName(base::StringPiece scheme)
{
    return std::any_of(std::begin(kKnownSchemes), std::end(kKnownSchemes),
        [&](const KnownScheme& known) { return scheme == known.name; });
}

// Ors the table's bits together: 1 + 2 + 4 + 8 + 64 + 128 + 256 + 512 = 975. Unlike SCHEME_ALL,
// this mask refuses names outside the table.
int URLPattern::GetKnownSchemeMask()
{
    int mask = 0;
    for (const KnownScheme& known : kKnownSchemes) {
        mask |= known.bit;
    }
    return mask;
}

// An empty mask makes IsValidScheme refuse every name, so the pattern matches no URL until
// SetValidSchemes widens it.
URLPattern::URLPattern() : URLPattern(SCHEME_NONE) { }

URLPattern::URLPattern(int valid_schemes) : valid_schemes_(valid_schemes) { }

URLPattern::URLPattern(int valid_schemes, base::StringPiece pattern) : URLPattern(valid_schemes)
{
    Parse(pattern);
}

// Works from left to right, because later steps need earlier results: SetPort looks at scheme_,
// and the host can only be cut out once the port separator is known. Parts are stored as they are
// read, so a failure may leave some of them already replaced.
URLPattern::ParseResult URLPattern::Parse(base::StringPiece pattern)
{
    text_cache_.clear();
    match_all_urls_ = false;
    // The code below only ever turns this flag on, and calls SetPort only when a port is written.
    // Without these resets, a second parse would inherit the wildcard or port of the first.
    match_subdomains_ = false;
    port_ = "*";

    if (pattern == kAllUrlsPattern) {
        SetMatchAllURLs(true);
        return ParseResult::kSuccess;
    }

    bool has_standard_scheme_separator = true;
    // "://" is looked for first; a lone ":" is the fallback for schemes such as data, as in
    // "data:text/plain,*".
    size_t scheme_end_pos = pattern.find(kStandardSchemeSeparator);
    if (scheme_end_pos == base::StringPiece::npos) {
        has_standard_scheme_separator = false;
        scheme_end_pos = pattern.find(':');
        if (scheme_end_pos == base::StringPiece::npos) {
            return ParseResult::kMissingSchemeSeparator;
        }
    }

    scheme_ = pattern.substr(0, scheme_end_pos).as_string();
    if (scheme_ == "*") {
        // "*" means http or https only, so the other bits are removed from the mask. With http,
        // https and file allowed (7), the mask becomes 3.
        valid_schemes_ &= (SCHEME_HTTP | SCHEME_HTTPS);
        if (!has_standard_scheme_separator) {
            return ParseResult::kWrongSchemeType;
        }
    } else {
        if (!IsValidScheme(scheme_)) {
            return ParseResult::kInvalidScheme;
        }
        if (IsStandardScheme(scheme_) != has_standard_scheme_separator) {
            return ParseResult::kWrongSchemeType;
        }
    }

    size_t path_start_pos = 0;
    if (!has_standard_scheme_separator) {
        // Without "://" there is no host or port, and all the text after the colon is the path.
        // For "data:" the path would start at 5, which is the text's size, so it is refused.
        path_start_pos = scheme_end_pos + 1;
        if (path_start_pos >= pattern.size()) {
            return ParseResult::kEmptyHost;
        }
    } else {
        const size_t host_start_pos = scheme_end_pos + std::char_traits<char>::length(kStandardSchemeSeparator);
        if (host_start_pos >= pattern.size()) {
            return ParseResult::kEmptyHost;
        }
        if (scheme_ == "file") {
            // A file pattern has no host or port: whatever stands before the
            // path is ignored.
            path_start_pos = pattern.find('/', host_start_pos);
            if (path_start_pos == base::StringPiece::npos) {
                path_start_pos = host_start_pos - 1;
            }
        } else {
            const size_t host_end_pos = pattern.find('/', host_start_pos);
            if (host_end_pos == host_start_pos) {
                return ParseResult::kEmptyHost;
            }
            if (host_end_pos == base::StringPiece::npos) {
                return ParseResult::kEmptyPath;
            }
            path_start_pos = host_end_pos;

            const base::StringPiece host_and_port = pattern.substr(host_start_pos, host_end_pos - host_start_pos);
            size_t port_separator_pos = base::StringPiece::npos;
            // An IPv6 literal contains colons, so the port separator may only be sought after the
            // closing bracket. In "[::1]:8080" the bracket is at 4, the separator at 5 and the
            // port is "8080".
            if (host_and_port.front() == '[') {
                const size_t close_bracket_pos = host_and_port.find(']');
                if (close_bracket_pos == base::StringPiece::npos) {
                    return ParseResult::kInvalidHost;
                }
                if (close_bracket_pos == 1) {
                    return ParseResult::kEmptyHost;
                }
                if (close_bracket_pos != host_and_port.size() - 1) {
                    if (host_and_port[close_bracket_pos + 1] != ':') {
                        return ParseResult::kInvalidHost;
                    }
                    port_separator_pos = close_bracket_pos + 1;
                }
            } else {
                port_separator_pos = host_and_port.find(':');
            }

            base::StringPiece host_piece = host_and_port;
            if (port_separator_pos != base::StringPiece::npos) {
                // scheme_ is already set here, and SetPort relies on it to decide whether a number
                // is allowed. An empty port, as in "host:", is refused as well.
                if (!SetPort(host_and_port.substr(port_separator_pos + 1))) {
                    return ParseResult::kInvalidPort;
                }
                host_piece = host_and_port.substr(0, port_separator_pos);
            }

            if (host_piece.empty()) {
                return ParseResult::kEmptyHost;
            }
            // A bare "*" is stored as an empty host with match_subdomains_ set, which MatchesHost
            // reads as every host. "*.example.com" is stored as "example.com" with the same flag.
            if (host_piece == "*") {
                match_subdomains_ = true;
                host_piece = base::StringPiece();
            } else if (base::StartsWith(host_piece, "*.", base::CompareCase::SENSITIVE)) {
                if (host_piece.size() == 2) {
                    return ParseResult::kEmptyHost;
                }
                match_subdomains_ = true;
                host_piece.remove_prefix(2);
            }
            host_ = host_piece.as_string();
        }
    }

    SetPath(pattern.substr(path_start_pos));

    // The leading wildcard has been stripped by now, so a "*" still present stands in an
    // unsupported place, as in "a*b" or "*.a*".
    if (host_.find('*') != std::string::npos) {
        return ParseResult::kInvalidHostWildcard;
    }
    if (!host_.empty()) {
        url::CanonHostInfo host_info;
        host_ = net::CanonicalizeHost(host_, &host_info);
        if (host_.empty()) {
            return ParseResult::kInvalidHost;
        }
    }
    if (host_.find('\0') != std::string::npos) {
        return ParseResult::kInvalidHost;
    }
    return ParseResult::kSuccess;
}

void URLPattern::SetValidSchemes(int valid_schemes)
{
    text_cache_.clear();
    valid_schemes_ = valid_schemes;
}

// A false result does not undo the change: the refused scheme is stored, and MatchesScheme then
// fails for it until the mask allows it.
bool URLPattern::SetScheme(base::StringPiece scheme)
{
    text_cache_.clear();
    scheme_ = scheme.as_string();
    if (scheme_ == "*") {
        valid_schemes_ &= (SCHEME_HTTP | SCHEME_HTTPS);
        return true;
    }
    return IsValidScheme(scheme_);
}

void URLPattern::SetHost(base::StringPiece host)
{
    text_cache_.clear();
    host_ = host.as_string();
}

void URLPattern::SetMatchSubdomains(bool val)
{
    text_cache_.clear();
    match_subdomains_ = val;
}

void URLPattern::SetMatchAllURLs(bool val)
{
    text_cache_.clear();
    match_all_urls_ = val;
    if (val) {
        match_subdomains_ = true;
        scheme_ = "*";
        host_.clear();
        SetPath("/*");
    }
}

bool URLPattern::SetPort(base::StringPiece port)
{
    text_cache_.clear();
    if (port == "*") {
        port_ = "*";
        return true;
    }
    int parsed_port = 0;
    // The cast to unsigned makes one comparison cover both ends: -1 becomes a huge number and
    // fails like 65536. The text is kept as written, so "0443" is accepted and stored with its
    // zero.
    if (HasDefaultPort(scheme_) && base::StringToInt(port, &parsed_port) &&
        static_cast<unsigned>(parsed_port) <= 65535u) {
        port_ = port.as_string();
        return true;
    }
    return false;
}

// path_ keeps the text for printing, while path_glob_ is the form given to MatchPattern. There "?"
// would be a wildcard and "\" an escape, so both are escaped and only "*" keeps a special meaning:
// "/a?b" becomes "/a\?b".
void URLPattern::SetPath(base::StringPiece path)
{
    text_cache_.clear();
    path_ = path.as_string();
    path_glob_ = path_;
    // Backslashes must be doubled first. In the reverse order, the backslash just added before a
    // "?" would be doubled too and would no longer escape it.
    base::ReplaceSubstringsAfterOffset(&path_glob_, 0, "\\", "\\\\");
    base::ReplaceSubstringsAfterOffset(&path_glob_, 0, "?", "\\?");
}

bool URLPattern::IsValidScheme(base::StringPiece scheme) const
{
    // SCHEME_ALL has to be tested as a whole value, since a name outside the table has no bit to
    // look up.
    if (valid_schemes_ == SCHEME_ALL) {
        return true;
    }
    return std::any_of(std::begin(kKnownSchemes), std::end(kKnownSchemes),
        [&](const KnownScheme& known) { return scheme == known.name && (valid_schemes_ & known.bit) != 0; });
}

// A filesystem URL is judged by the scheme, host and port of its inner URL. For an all-URLs
// pattern the scheme test decides alone, so the mask still limits what it matches.
bool URLPattern::MatchesURL(const GURL& test) const
{
    if (!test.is_valid()) {
        return false;
    }
    const GURL* test_url = &test;
    const bool has_inner_url = test.inner_url() != nullptr;
    if (has_inner_url) {
        if (!test.SchemeIsFileSystem()) {
            return false;
        }
        test_url = test.inner_url();
    }
    if (!MatchesScheme(test_url->scheme_piece())) {
        return false;
    }
    if (match_all_urls_) {
        return true;
    }
    // PathForRequest works on the path component, so a URL without one is turned away first.
    if (!test.parsed_for_possibly_invalid_spec().path.is_valid()) {
        return false;
    }
    // The request path includes the query but not the fragment: "/a#frag" is tested as "/a", while
    // "/?q=1" does not match the pattern path "/".
    std::string path_for_request = test.PathForRequest();
    if (has_inner_url) {
        path_for_request = base::StrCat({test_url->path_piece(), path_for_request});
    }
    return MatchesHostAndPort(*test_url) && MatchesPath(path_for_request);
}

// Applies the scheme, host and port tests of MatchesURL and leaves the path out, so a pattern for
// "/only/this" accepts other paths on the same host.
bool URLPattern::MatchesOrigin(const GURL& test) const
{
    const GURL* test_url = &test;
    if (test.inner_url() != nullptr) {
        if (!test.SchemeIsFileSystem()) {
            return false;
        }
        test_url = test.inner_url();
    }
    if (!MatchesScheme(test_url->scheme_piece())) {
        return false;
    }
    if (match_all_urls_) {
        return true;
    }
    return MatchesHostAndPort(*test_url);
}

bool URLPattern::MatchesScheme(base::StringPiece scheme) const
{
    if (!IsValidScheme(scheme)) {
        return false;
    }
    return scheme_ == "*" || scheme == base::StringPiece(scheme_);
}

bool URLPattern::MatchesHost(base::StringPiece host) const
{
    // Going through a URL canonicalises the text, so "A.HOST" is compared as "a.host" and IP
    // addresses are recognised. The http scheme is only a carrier and is not matched.
    return MatchesHost(GURL(base::StrCat({"http://", host, "/"})));
}

// Equal hosts match with or without the wildcard, so "*.example.com" covers "example.com" itself.
// Otherwise the host must end in the pattern's host with a dot before it, which keeps
// "evil-example.com" out.
bool URLPattern::MatchesHost(const GURL& test) const
{
    const base::StringPiece test_host = WithoutTrailingDot(test.host_piece());
    const base::StringPiece pattern_host = WithoutTrailingDot(host_);
    if (test_host == pattern_host) {
        return true;
    }
    if (!match_subdomains_) {
        return false;
    }
    if (pattern_host.empty()) {
        return true;
    }
    if (test.HostIsIPAddress() || test_host.size() <= pattern_host.size() + 1) {
        return false;
    }
    return base::EndsWith(test_host, pattern_host, base::CompareCase::SENSITIVE) &&
        test_host[test_host.size() - pattern_host.size() - 1] == '.';
}

bool URLPattern::MatchesPort(base::StringPiece port) const
{
    return port_ == "*" || port == base::StringPiece(port_);
}

bool URLPattern::MatchesPath(base::StringPiece path) const
{
    if (path_glob_ == base::StrCat({path, "/*"})) {
        return true;
    }
    return base::MatchPattern(path, path_glob_);
}

bool URLPattern::MatchesAnyScheme(const std::vector<std::string>& schemes) const
{
    return std::any_of(
        schemes.begin(), schemes.end(), [this](const std::string& scheme) { return MatchesScheme(scheme); });
}

// An empty list gives true here and false in MatchesAnyScheme.
bool URLPattern::MatchesAllSchemes(const std::vector<std::string>& schemes) const
{
    return std::all_of(
        schemes.begin(), schemes.end(), [this](const std::string& scheme) { return MatchesScheme(scheme); });
}

bool URLPattern::MatchesHostAndPort(const GURL& test) const
{
    // File patterns are parsed without a host, so the host of a file URL is not compared.
    if (scheme_ != "file" && !MatchesHost(test)) {
        return false;
    }
    return port_ == "*" || port_ == base::internal::IntToStringT<std::string>(test.EffectiveIntPort());
}

// An empty cache means "not built yet". That is unambiguous, because a built text contains at
// least a colon. The returned reference points at the cache and changes with the next setter that
// clears it.
const std::string& URLPattern::GetAsString() const
{
    if (!text_cache_.empty()) {
        return text_cache_;
    }
    if (match_all_urls_) {
        text_cache_ = kAllUrlsPattern;
        return text_cache_;
    }
    const bool standard_scheme = IsStandardScheme(scheme_);
    std::string spec = base::StrCat({scheme_, standard_scheme ? kStandardSchemeSeparator : ":"});
    if (standard_scheme && scheme_ != "file") {
        if (match_subdomains_) {
            // An empty host prints as "*" alone; otherwise the wildcard needs its dot, as in
            // "*.host".
            spec += host_.empty() ? "*" : "*.";
        }
        spec += host_;
        if (port_ != "*") {
            base::StrAppend(&spec, {":", port_});
        }
    }
    spec += path_;
    text_cache_ = spec;
    return text_cache_;
}

// A single allowed scheme is returned directly, so under SCHEME_ALL a name outside the table is
// listed too. Wildcard schemes are found by trying each table entry, and a refused scheme yields
// an empty list.
std::vector<std::string> URLPattern::ListMatchedSchemes() const
{
    if (scheme_ != "*" && !match_all_urls_ && IsValidScheme(scheme_)) {
        return {scheme_};
    }
    std::vector<std::string> schemes;
    for (const KnownScheme& known : kKnownSchemes) {
        if (MatchesScheme(known.name)) {
            schemes.emplace_back(known.name);
        }
    }
    return schemes;
}

std::vector<URLPattern> URLPattern::ExpandToSchemePatterns() const
{
    std::vector<URLPattern> patterns;
    for (const std::string& scheme : ListMatchedSchemes()) {
        URLPattern pattern = *this;
        pattern.SetScheme(scheme);
        pattern.SetMatchAllURLs(false);
        patterns.push_back(pattern);
    }
    return patterns;
}

// A parsed "<all_urls>" gives false as well, because SetMatchAllURLs sets the scheme to "*".
bool URLPattern::IsSingleOrigin() const
{
    return scheme_ != "*" && !match_subdomains_;
}

bool URLPattern::OverlapsWith(const URLPattern& other) const
{
    if (match_all_urls_ || other.match_all_urls_) {
        return true;
    }
    return (MatchesAnyScheme(other.ListMatchedSchemes()) || other.MatchesAnyScheme(ListMatchedSchemes())) &&
        (MatchesHost(other.host_) || other.MatchesHost(host_)) &&
        (MatchesPort(other.port_) || other.MatchesPort(port_)) &&
        (MatchesPath(WithoutTrailingWildcard(other.path_)) || other.MatchesPath(WithoutTrailingWildcard(path_)));
}

bool URLPattern::Contains(const URLPattern& other) const
{
    // This shortcut needs the other mask to lie within this one. If it does not, the tests below
    // can still succeed on the scheme the other pattern actually names.
    if (match_all_urls_ && (other.valid_schemes_ & ~valid_schemes_) == 0) {
        return true;
    }
    return MatchesAllSchemes(other.ListMatchedSchemes()) && MatchesHost(other.host_) &&
        (!other.match_subdomains_ || match_subdomains_) && MatchesPort(other.port_) &&
        MatchesPath(WithoutTrailingWildcard(other.path_));
}

std::optional<URLPattern> URLPattern::CreateIntersection(const URLPattern& other) const
{
    const int intersection_schemes = valid_schemes_ & other.valid_schemes_;
    if (intersection_schemes == SCHEME_NONE) {
        return std::nullopt;
    }

    const URLPattern* base_pattern = nullptr;
    // Equal texts, or an all-URLs pattern on one side, leave one pattern as the answer; only its
    // mask may still have to shrink.
    if (GetAsString() == other.GetAsString() || other.match_all_urls_) {
        base_pattern = this;
    } else if (match_all_urls_) {
        base_pattern = &other;
    }
    if (base_pattern != nullptr) {
        if (base_pattern->valid_schemes_ == intersection_schemes) {
            return *base_pattern;
        }
        return ParsedWithSchemes(intersection_schemes, base_pattern->GetAsString());
    }

    const std::string* scheme =
        Narrower(scheme_, other.scheme_, MatchesScheme(other.scheme_), other.MatchesScheme(scheme_));
    const std::string* host = Narrower(host_, other.host_, MatchesHost(other.host_), other.MatchesHost(host_));
    const std::string* port = Narrower(port_, other.port_, MatchesPort(other.port_), other.MatchesPort(port_));
    const std::string* path = Narrower(path_, other.path_, MatchesPath(other.path_), other.MatchesPath(path_));
    if (!scheme || !host || !port || !path) {
        return std::nullopt;
    }

    const char* subdomain_prefix = "";
    // The wildcard survives only if both sides have it: "*.host" with "a.host" gives plain
    // "a.host", while "*" with "*.host" gives "*.host".
    if (match_subdomains_ && other.match_subdomains_) {
        subdomain_prefix = host->empty() ? "*" : "*.";
    }
    const std::string text = base::StrCat({*scheme, IsStandardScheme(*scheme) ? kStandardSchemeSeparator : ":",
        subdomain_prefix, *host, ":", *port, *path});
    return ParsedWithSchemes(intersection_schemes, text);
}

bool URLPattern::operator<(const URLPattern& other) const
{
    return GetAsString() < other.GetAsString();
}

bool URLPattern::operator>(const URLPattern& other) const
{
    return GetAsString() > other.GetAsString();
}

// Only the text counts, not the mask: two patterns with the same text are equal even if they allow
// different schemes. The ordering operators follow the same rule.
bool URLPattern::operator==(const URLPattern& other) const
{
    return GetAsString() == other.GetAsString();
}

std::ostream& operator<<(std::ostream& out, const URLPattern& pattern)
{
    return out << '"' << pattern.GetAsString() << '"';
}
