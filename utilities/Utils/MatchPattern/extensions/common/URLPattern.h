#pragma once

// A URL match pattern: a scheme, "://", a host with an optional port and a
// path, with "*" as a wildcard in each part, or "<all_urls>" for every URL of
// the allowed schemes. A pattern parses its text, matches URLs, prints itself
// back, and compares, intersects and tests containment of patterns. It is a
// plain value with no shared state. Parsing never throws: a malformed text
// yields a result other than kSuccess and leaves the pattern unusable.
//
// Scheme names are compared byte for byte (lower case); hosts are compared in
// canonical form, one trailing "." ignored; only "*" is a wildcard in a path,
// and a path ending in "/*" also matches the directory without the slash.

#include "Utils/MatchPattern/base/strings/StringPiece.h"
#include "Utils/MatchPattern/url/GURL.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

class URLPattern {
public:
    // Bits of the valid-scheme mask.
    enum SchemeMasks {
        SCHEME_NONE = 0,
        SCHEME_HTTP = 1 << 0,
        SCHEME_HTTPS = 1 << 1,
        SCHEME_FILE = 1 << 2,
        SCHEME_FTP = 1 << 3,
        SCHEME_FILESYSTEM = 1 << 6,
        SCHEME_WS = 1 << 7,
        SCHEME_WSS = 1 << 8,
        SCHEME_DATA = 1 << 9,
        // Every scheme text, also texts outside the table.
        SCHEME_ALL = -1,
    };

    enum class ParseResult {
        kSuccess = 0,
        kMissingSchemeSeparator,
        kInvalidScheme,
        kWrongSchemeType,
        kEmptyHost,
        kInvalidHostWildcard,
        kEmptyPath,
        kInvalidPort,
        kInvalidHost,
    };

    static const char* GetParseResultMessage(ParseResult result);
    // The eight scheme names of the mask table, whatever the mask.
    static bool IsKnownSchemeName(base::StringPiece scheme);
    static int GetKnownSchemeMask();

    URLPattern();
    explicit URLPattern(int valid_schemes);
    // Parses the text; the result is dropped.
    URLPattern(int valid_schemes, base::StringPiece pattern);

    // Keeps the mask, the scheme, the host and the path of an earlier parse
    // until this one replaces them.
    ParseResult Parse(base::StringPiece pattern);

    int valid_schemes() const { return valid_schemes_; }
    void SetValidSchemes(int valid_schemes);
    const std::string& scheme() const { return scheme_; }
    // Stores the text either way; "*" also narrows the mask to http and https.
    bool SetScheme(base::StringPiece scheme);
    const std::string& host() const { return host_; }
    // Stored as given, without canonicalisation.
    void SetHost(base::StringPiece host);
    bool match_subdomains() const { return match_subdomains_; }
    void SetMatchSubdomains(bool val);
    bool match_all_urls() const { return match_all_urls_; }
    void SetMatchAllURLs(bool val);
    const std::string& port() const { return port_; }
    // "*", or a decimal port 0-65535 for a scheme with a default port; a
    // refused text leaves the port unchanged.
    bool SetPort(base::StringPiece port);
    const std::string& path() const { return path_; }
    void SetPath(base::StringPiece path);

    bool IsValidScheme(base::StringPiece scheme) const;
    bool MatchesURL(const GURL& test) const;
    bool MatchesOrigin(const GURL& test) const;
    bool MatchesScheme(base::StringPiece scheme) const;
    bool MatchesHost(base::StringPiece host) const;
    bool MatchesHost(const GURL& test) const;
    bool MatchesPort(base::StringPiece port) const;
    bool MatchesPath(base::StringPiece path) const;
    bool MatchesAnyScheme(const std::vector<std::string>& schemes) const;
    bool MatchesAllSchemes(const std::vector<std::string>& schemes) const;

    const std::string& GetAsString() const;

    std::vector<std::string> ListMatchedSchemes() const;
    std::vector<URLPattern> ExpandToSchemePatterns() const;
    bool IsSingleOrigin() const;
    bool OverlapsWith(const URLPattern& other) const;
    bool Contains(const URLPattern& other) const;
    // The pattern of the URLs both match, under both masks; none when there
    // are no such URLs.
    std::optional<URLPattern> CreateIntersection(const URLPattern& other) const;

    bool operator<(const URLPattern& other) const;
    bool operator>(const URLPattern& other) const;
    bool operator==(const URLPattern& other) const;

private:
    bool MatchesHostAndPort(const GURL& test) const;

    int valid_schemes_;
    bool match_all_urls_ = false;
    std::string scheme_;
    std::string host_;
    bool match_subdomains_ = false;
    std::string port_ = "*";
    std::string path_;
    std::string path_glob_;
    mutable std::string text_cache_;
};

std::ostream& operator<<(std::ostream& out, const URLPattern& pattern);
