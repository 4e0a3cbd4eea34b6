#pragma once

// The URL value. Built from narrow (UTF-8) or wide text, it is canonicalised
// at once and then holds the canonical text, a validity flag and the
// position of every component in that text. Bad input never throws: an
// invalid URL is an ordinary value that can be copied, compared and printed,
// whose spec() is empty and whose operations answer "empty" or "no". A valid
// filesystem: URL also owns its inner URL, whose text is the whole outer
// text. Copies are deep; a moved-from value is the empty invalid URL.

#include "Utils/MatchPattern/base/strings/StringPiece.h"
#include "Utils/MatchPattern/url/Parsed.h"
#include "Utils/MatchPattern/url/Replacements.h"

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>

class GURL {
public:
    using Replacements = url::Replacements<char>;
    using ReplacementsW = url::Replacements<wchar_t>;

    // Selects the constructor that keeps trailing spaces of path URLs.
    struct KeepTrailingWhitespace { };

    GURL();
    GURL(const GURL& other);
    GURL(GURL&& other) noexcept;
    explicit GURL(base::StringPiece url_string);
    explicit GURL(base::StringPiece16 url_string);
    GURL(const std::string& url_string, KeepTrailingWhitespace);
    // Text that is already canonical, with its components and validity; not
    // checked, except that a filesystem: URL given without inner components
    // is invalid.
    GURL(const char* canonical_spec, size_t canonical_spec_len, const url::Parsed& parsed, bool is_valid);
    GURL(std::string canonical_spec, const url::Parsed& parsed, bool is_valid);
    ~GURL();

    GURL& operator=(const GURL& other);
    GURL& operator=(GURL&& other) noexcept;
    void Swap(GURL* other);

    bool is_valid() const { return is_valid_; }
    // The canonical text of a valid URL; empty for an invalid one.
    const std::string& spec() const;
    const std::string& possibly_invalid_spec() const { return spec_; }
    const url::Parsed& parsed_for_possibly_invalid_spec() const { return parsed_; }
    const GURL* inner_url() const { return inner_url_.get(); }

    std::string scheme() const { return ComponentString(parsed_.scheme); }
    std::string username() const { return ComponentString(parsed_.username); }
    std::string password() const { return ComponentString(parsed_.password); }
    std::string host() const { return ComponentString(parsed_.host); }
    std::string port() const { return ComponentString(parsed_.port); }
    std::string path() const { return ComponentString(parsed_.path); }
    std::string query() const { return ComponentString(parsed_.query); }
    std::string ref() const { return ComponentString(parsed_.ref); }

    base::StringPiece scheme_piece() const { return ComponentStringPiece(parsed_.scheme); }
    base::StringPiece username_piece() const { return ComponentStringPiece(parsed_.username); }
    base::StringPiece password_piece() const { return ComponentStringPiece(parsed_.password); }
    base::StringPiece host_piece() const { return ComponentStringPiece(parsed_.host); }
    base::StringPiece port_piece() const { return ComponentStringPiece(parsed_.port); }
    base::StringPiece path_piece() const { return ComponentStringPiece(parsed_.path); }
    base::StringPiece query_piece() const { return ComponentStringPiece(parsed_.query); }
    base::StringPiece ref_piece() const { return ComponentStringPiece(parsed_.ref); }

    // A present but empty component counts, except for the host.
    bool has_scheme() const { return parsed_.scheme.len >= 0; }
    bool has_username() const { return parsed_.username.len >= 0; }
    bool has_password() const { return parsed_.password.len >= 0; }
    bool has_host() const { return parsed_.host.len > 0; }
    bool has_port() const { return parsed_.port.len >= 0; }
    bool has_path() const { return parsed_.path.len >= 0; }
    bool has_query() const { return parsed_.query.len >= 0; }
    bool has_ref() const { return parsed_.ref.len >= 0; }

    // Invalid when this URL or the result is.
    GURL Resolve(base::StringPiece relative) const;
    GURL Resolve(base::StringPiece16 relative) const;
    GURL ReplaceComponents(const Replacements& replacements) const;
    GURL ReplaceComponents(const ReplacementsW& replacements) const;

    // Scheme, host and port only; a filesystem: URL gives its inner URL's.
    GURL GetOrigin() const;
    // Without ref, username and password; invalid for schemes that are not
    // sent as a referrer.
    GURL GetAsReferrer() const;
    // Path "/", no query or ref; invalid for a URL that is not standard.
    GURL GetWithEmptyPath() const;
    GURL GetWithoutFilename() const;

    bool IsStandard() const;
    bool SchemeIs(base::StringPiece lower_ascii_scheme) const;
    bool SchemeIsHTTPOrHTTPS() const;
    bool SchemeIsWSOrWSS() const;
    bool SchemeIsFile() const { return SchemeIs("file"); }
    bool SchemeIsFileSystem() const { return SchemeIs("filesystem"); }
    bool SchemeIsCryptographic() const;
    static bool SchemeIsCryptographic(base::StringPiece lower_ascii_scheme);

    // -1 without a port, -2 for an invalid one.
    int IntPort() const;
    // IntPort, or the scheme's default port when there is none.
    int EffectiveIntPort() const;

    std::string ExtractFileName() const;
    // Path and query, without the ref.
    base::StringPiece PathForRequestPiece() const;
    std::string PathForRequest() const;
    base::StringPiece HostNoBracketsPiece() const;
    std::string HostNoBrackets() const;
    // Everything after "scheme:", without the ref (except for javascript:).
    std::string GetContent() const;

    bool HostIsIPAddress() const;
    bool DomainIs(base::StringPiece canonical_domain) const;

    bool IsAboutBlank() const;
    bool IsAboutSrcdoc() const;
    bool IsAboutUrl(base::StringPiece allowed_path) const;

    bool EqualsIgnoringRef(const GURL& other) const;

    bool operator<(const GURL& other) const { return spec_ < other.spec_; }
    bool operator>(const GURL& other) const { return spec_ > other.spec_; }

private:
    template <typename CHAR>
    void InitCanonical(const CHAR* input, size_t length, bool trim_path_end);
    void InitializeFromCanonicalSpec();
    template <typename CHAR>
    GURL ResolveWithCharType(const CHAR* relative, size_t length) const;
    template <typename CHAR>
    GURL ReplaceComponentsWithCharType(const url::Replacements<CHAR>& replacements) const;

    std::string ComponentString(const url::Component& comp) const
    {
        return comp.len <= 0 ? std::string()
                             : spec_.substr(static_cast<size_t>(comp.begin), static_cast<size_t>(comp.len));
    }
    base::StringPiece ComponentStringPiece(const url::Component& comp) const
    {
        return comp.len <= 0 ? base::StringPiece()
                             : base::StringPiece(spec_.data() + comp.begin, static_cast<size_t>(comp.len));
    }

    std::string spec_;
    bool is_valid_ = false;
    url::Parsed parsed_;
    std::unique_ptr<GURL> inner_url_;
};

bool operator==(const GURL& x, const GURL& y);
bool operator!=(const GURL& x, const GURL& y);
bool operator==(const GURL& x, base::StringPiece spec);
bool operator==(base::StringPiece spec, const GURL& x);
bool operator!=(const GURL& x, base::StringPiece spec);
bool operator!=(base::StringPiece spec, const GURL& x);

std::ostream& operator<<(std::ostream& out, const GURL& url);
