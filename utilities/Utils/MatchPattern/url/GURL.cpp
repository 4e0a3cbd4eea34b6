/*
 * Implements the URL value on top of the url:: parsing and canonicalising functions. Construction,
 * resolving and replacing each write canonical text into spec_ and component positions into
 * parsed_, then call InitializeFromCanonicalSpec(), which builds the inner URL of a filesystem:
 * URL. Accessors cut their answers out of spec_ with those positions, so the two members must
 * change together. Operations that derive a new URL start from a valid one and otherwise return an
 * invalid GURL.
 */
#include "Utils/MatchPattern/url/GURL.h"

#include "Utils/MatchPattern/base/Check.h"
#include "Utils/MatchPattern/base/strings/StringUtil.h"
#include "Utils/MatchPattern/url/CanonOutput.h"
#include "Utils/MatchPattern/url/SchemeRegistry.h"
#include "Utils/MatchPattern/url/StandardUrlCanon.h"
#include "Utils/MatchPattern/url/UrlParse.h"
#include "Utils/MatchPattern/url/UrlUtil.h"

#include <ostream>

namespace {

// spec() returns a reference, so the empty answer needs an object that outlives the call.
const std::string& EmptyString()
{
    static const std::string empty;
    return empty;
}

}  // namespace

GURL::GURL() = default;

// The inner URL is owned through a unique_ptr, so it is cloned; both objects can then change or
// die independently.
GURL::GURL(const GURL& other) : spec_(other.spec_), is_valid_(other.is_valid_), parsed_(other.parsed_)
{
    if (other.inner_url_) {
        inner_url_ = std::make_unique<GURL>(*other.inner_url_);
    }
}

GURL::GURL(GURL&& other) noexcept
    : spec_(std::move(other.spec_)),
      is_valid_(other.is_valid_),
      parsed_(other.parsed_),
      inner_url_(std::move(other.inner_url_))
{
    // A moved-from string has unspecified content, and is_valid_ and parsed_ were merely copied.
    // Without this reset the source could claim to be valid with positions that no longer fit its
    // text.
    other.spec_.clear();
    other.is_valid_ = false;
    other.parsed_ = url::Parsed();
}

GURL::GURL(base::StringPiece url_string)
{
    InitCanonical(url_string.data(), url_string.length(), true);
}

GURL::GURL(base::StringPiece16 url_string)
{
    InitCanonical(url_string.data(), url_string.length(), true);
}

// Passes false for trim_path_end; the other text constructors pass true.
GURL::GURL(const std::string& url_string, KeepTrailingWhitespace)
{
    InitCanonical(url_string.data(), url_string.length(), false);
}

GURL::GURL(const char* canonical_spec, size_t canonical_spec_len, const url::Parsed& parsed, bool is_valid)
    : spec_(canonical_spec, canonical_spec_len), is_valid_(is_valid), parsed_(parsed)
{
    InitializeFromCanonicalSpec();
}

GURL::GURL(std::string canonical_spec, const url::Parsed& parsed, bool is_valid)
    : spec_(std::move(canonical_spec)), is_valid_(is_valid), parsed_(parsed)
{
    InitializeFromCanonicalSpec();
}

GURL::~GURL() = default;

// Complete() must run before InitializeFromCanonicalSpec(), which reads spec_. When
// canonicalisation fails, whatever was written stays in spec_ for possibly_invalid_spec().
template <typename CHAR>
void GURL::InitCanonical(const CHAR* input, size_t length, bool trim_path_end)
{
    url::StdStringCanonOutput output(&spec_);
    is_valid_ = url::Canonicalize(input, static_cast<int>(length), trim_path_end, nullptr, &output, &parsed_);
    output.Complete();
    InitializeFromCanonicalSpec();
}

// Needs spec_, parsed_ and is_valid_ to be final, because it reads all three. It can turn a valid
// URL invalid, so callers look at is_valid_ afterwards.
void GURL::InitializeFromCanonicalSpec()
{
    if (!is_valid_ || !SchemeIsFileSystem()) {
        return;
    }
    // Text that only looks like a filesystem: URL (a standard URL with that
    // scheme, as "//host" resolved against a filesystem: URL gives) has no
    // inner URL and is not valid.
    const url::Parsed* inner_parsed = parsed_.inner_parsed();
    if (inner_parsed == nullptr) {
        is_valid_ = false;
        return;
    }
    // The inner URL receives the outer text, because the inner positions count from its start. Its
    // own constructor runs this method again with the inner scheme.
    inner_url_ = std::make_unique<GURL>(spec_.data(), static_cast<size_t>(parsed_.Length()), *inner_parsed, true);
}

GURL& GURL::operator=(const GURL& other)
{
    if (this == &other) {
        return *this;
    }
    spec_ = other.spec_;
    is_valid_ = other.is_valid_;
    parsed_ = other.parsed_;
    // Three cases: drop our inner URL, assign into the one we have, or clone a new one.
    if (!other.inner_url_) {
        inner_url_.reset();
    } else if (inner_url_) {
        *inner_url_ = *other.inner_url_;
    } else {
        inner_url_ = std::make_unique<GURL>(*other.inner_url_);
    }
    return *this;
}

GURL& GURL::operator=(GURL&& other) noexcept
{
    // Without this test, moving a URL to itself would end in the clearing below and lose its
    // value.
    if (this == &other) {
        return *this;
    }
    spec_ = std::move(other.spec_);
    is_valid_ = other.is_valid_;
    parsed_ = other.parsed_;
    inner_url_ = std::move(other.inner_url_);

    other.spec_.clear();
    other.is_valid_ = false;
    other.parsed_ = url::Parsed();
    return *this;
}

// Exchanges all four members, so each text keeps its own positions and inner URL; nothing is
// cloned.
void GURL::Swap(GURL* other)
{
    spec_.swap(other->spec_);
    std::swap(is_valid_, other->is_valid_);
    std::swap(parsed_, other->parsed_);
    inner_url_.swap(other->inner_url_);
}

// The reference is to spec_ or to the shared empty string, so a later change to this object can
// show through it.
const std::string& GURL::spec() const
{
    if (is_valid_ || spec_.empty()) {
        return spec_;
    }
    return EmptyString();
}

template <typename CHAR>
GURL GURL::ResolveWithCharType(const CHAR* relative, size_t length) const
{
    if (!is_valid_) {
        return GURL();
    }
    GURL result;
    url::StdStringCanonOutput output(&result.spec_);
    if (!url::ResolveRelative(spec_.data(), static_cast<int>(spec_.length()), parsed_, relative,
            static_cast<int>(length), nullptr, &output, &result.parsed_)) {
        // Returns a fresh value, so text written before the failure is dropped.
        return GURL();
    }
    output.Complete();
    // Set before the call below, which does nothing for an invalid URL. That call may clear the
    // flag again, hence the second test.
    result.is_valid_ = true;
    result.InitializeFromCanonicalSpec();
    if (!result.is_valid_) {
        return GURL();
    }
    return result;
}

GURL GURL::Resolve(base::StringPiece relative) const
{
    return ResolveWithCharType(relative.data(), relative.length());
}

GURL GURL::Resolve(base::StringPiece16 relative) const
{
    return ResolveWithCharType(relative.data(), relative.length());
}

// Unlike resolving, a failed replacement returns the invalid result with the text it produced.
template <typename CHAR>
GURL GURL::ReplaceComponentsWithCharType(const url::Replacements<CHAR>& replacements) const
{
    if (!is_valid_) {
        return GURL();
    }
    GURL result;
    url::StdStringCanonOutput output(&result.spec_);
    result.is_valid_ = url::ReplaceComponents(
        spec_.data(), static_cast<int>(spec_.length()), parsed_, replacements, nullptr, &output, &result.parsed_);
    output.Complete();
    result.InitializeFromCanonicalSpec();
    return result;
}

GURL GURL::ReplaceComponents(const Replacements& replacements) const
{
    return ReplaceComponentsWithCharType(replacements);
}

GURL GURL::ReplaceComponents(const ReplacementsW& replacements) const
{
    return ReplaceComponentsWithCharType(replacements);
}

GURL GURL::GetOrigin() const
{
    if (!is_valid_) {
        return GURL();
    }
    const GURL* origin_of = this;
    for (;;) {
        if (!origin_of->IsStandard()) {
            return GURL();
        }
        if (!origin_of->SchemeIsFileSystem()) {
            break;
        }
        origin_of = origin_of->inner_url_.get();
        if (origin_of == nullptr || !origin_of->is_valid()) {
            return GURL();
        }
    }

    Replacements replacements;
    replacements.ClearUsername();
    replacements.ClearPassword();
    replacements.ClearPath();
    replacements.ClearQuery();
    replacements.ClearRef();
    return origin_of->ReplaceComponents(replacements);
}

GURL GURL::GetAsReferrer() const
{
    if (!is_valid_ || !url::IsReferrerScheme(spec_.data(), parsed_.scheme)) {
        return GURL();
    }
    // Nothing to remove, so a copy will do. A bare "#" counts as a ref and goes the longer way.
    if (!has_ref() && !has_username() && !has_password()) {
        return GURL(*this);
    }
    Replacements replacements;
    replacements.ClearRef();
    replacements.ClearUsername();
    replacements.ClearPassword();
    return ReplaceComponents(replacements);
}

GURL GURL::GetWithEmptyPath() const
{
    if (!is_valid_ || !IsStandard()) {
        return GURL();
    }
    GURL other(*this);
    if (parsed_.path.len <= 0) {
        return other;
    }
    // Query and ref lie behind the path and are cut off with it; their positions would otherwise
    // point past the end.
    other.parsed_.query.reset();
    other.parsed_.ref.reset();
    other.spec_[static_cast<size_t>(other.parsed_.path.begin)] = '/';
    other.parsed_.path.len = 1;
    other.spec_.resize(static_cast<size_t>(other.parsed_.path.begin + 1));
    return other;
}

GURL GURL::GetWithoutFilename() const
{
    return Resolve(".");
}

bool GURL::IsStandard() const
{
    return url::IsStandard(spec_.data(), parsed_.scheme);
}

// An exact comparison, so the argument must be lower case to match a canonical scheme. An empty
// argument matches a URL without a scheme.
bool GURL::SchemeIs(base::StringPiece lower_ascii_scheme) const
{
    if (parsed_.scheme.len <= 0) {
        return lower_ascii_scheme.empty();
    }
    return scheme_piece() == lower_ascii_scheme;
}

bool GURL::SchemeIsHTTPOrHTTPS() const
{
    return SchemeIs("http") || SchemeIs("https");
}

bool GURL::SchemeIsWSOrWSS() const
{
    return SchemeIs("ws") || SchemeIs("wss");
}

bool GURL::SchemeIsCryptographic() const
{
    if (parsed_.scheme.len <= 0) {
        return false;
    }
    return SchemeIsCryptographic(scheme_piece());
}

bool GURL::SchemeIsCryptographic(base::StringPiece lower_ascii_scheme)
{
    // Upper case would match neither literal below: "HTTPS" would count as not cryptographic.
    URL_CHECK(base::IsStringASCII(lower_ascii_scheme));
    URL_CHECK(base::ToLowerASCII(lower_ascii_scheme) == lower_ascii_scheme);
    return lower_ascii_scheme == "https" || lower_ascii_scheme == "wss";
}

int GURL::IntPort() const
{
    if (parsed_.port.len <= 0) {
        return url::PORT_UNSPECIFIED;
    }
    return url::ParsePort(spec_.data(), parsed_.port);
}

int GURL::EffectiveIntPort() const
{
    const int int_port = IntPort();
    if (int_port == url::PORT_UNSPECIFIED && IsStandard()) {
        return url::DefaultPortForScheme(spec_.data() + parsed_.scheme.begin, parsed_.scheme.len);
    }
    return int_port;
}

std::string GURL::ExtractFileName() const
{
    url::Component file_component;
    url::ExtractFileName(spec_.data(), parsed_.path, &file_component);
    return ComponentString(file_component);
}

// The piece points into spec_, so it must not outlive this URL or a change to it.
base::StringPiece GURL::PathForRequestPiece() const
{
    if (!URL_CHECK_MSG(parsed_.path.len > 0, "Canonical path for requests should be non-empty")) {
        return base::StringPiece();
    }
    int length;
    if (parsed_.ref.len >= 0) {
        length = parsed_.ref.begin - parsed_.path.begin - 1;
    } else if (parsed_.query.len != -1) {
        length = parsed_.query.end() - parsed_.path.begin;
    } else {
        length = parsed_.path.len;
    }
    return base::StringPiece(spec_.data() + parsed_.path.begin, static_cast<size_t>(length));
}

std::string GURL::PathForRequest() const
{
    return PathForRequestPiece().as_string();
}

base::StringPiece GURL::HostNoBracketsPiece() const
{
    base::StringPiece host = host_piece();
    if (host.length() >= 2 && host.front() == '[' && host.back() == ']') {
        // Takes one character off each end: "[::1]" has 5 characters and leaves the 3 of "::1".
        host = host.substr(1, host.length() - 2);
    }
    return host.empty() ? base::StringPiece() : host;
}

std::string GURL::HostNoBrackets() const
{
    return HostNoBracketsPiece().as_string();
}

std::string GURL::GetContent() const
{
    if (!is_valid_) {
        return std::string();
    }
    url::Component content = parsed_.GetContent();
    if (!SchemeIs("javascript") && parsed_.ref.len >= 0) {
        // Takes off the ref and its '#': for "mailto:a#bc" the content has 4 characters, minus 3
        // leaves "a".
        content.len -= parsed_.ref.len + 1;
    }
    return ComponentString(content);
}

bool GURL::HostIsIPAddress() const
{
    return is_valid_ && url::HostIsIPAddress(host_piece());
}

bool GURL::DomainIs(base::StringPiece canonical_domain) const
{
    if (!is_valid_) {
        return false;
    }
    // The host belongs to the inner URL, so the question is passed on to it.
    if (inner_url_ && SchemeIsFileSystem()) {
        return inner_url_->DomainIs(canonical_domain);
    }
    return url::DomainIs(host_piece(), canonical_domain);
}

bool GURL::IsAboutBlank() const
{
    return IsAboutUrl("blank");
}

bool GURL::IsAboutSrcdoc() const
{
    return IsAboutUrl("srcdoc");
}

bool GURL::IsAboutUrl(base::StringPiece allowed_path) const
{
    if (!SchemeIs("about")) {
        return false;
    }
    if (has_host() || has_username() || has_password() || has_port()) {
        return false;
    }
    const base::StringPiece path = path_piece();
    // The prefix test and the two size tests together accept "blank" and "blank/" but refuse
    // "blankx". Query and ref are separate components and play no part.
    if (!base::StartsWith(path, allowed_path, base::CompareCase::SENSITIVE)) {
        return false;
    }
    if (path.size() == allowed_path.size()) {
        return true;
    }
    return path.size() == allowed_path.size() + 1 && path.back() == '/';
}

// Compares the two texts up to the point where the ref starts; validity is not looked at.
bool GURL::EqualsIgnoringRef(const GURL& other) const
{
    const int ref_position = parsed_.CountCharactersBefore(url::Parsed::REF, true);
    const int ref_position_other = other.parsed_.CountCharactersBefore(url::Parsed::REF, true);
    const base::StringPiece spec(spec_);
    const base::StringPiece spec_other(other.spec_);
    return spec.substr(0, static_cast<size_t>(ref_position)) ==
        spec_other.substr(0, static_cast<size_t>(ref_position_other));
}

// Text alone decides, so invalid URLs with different leftover text are unequal.
bool operator==(const GURL& x, const GURL& y)
{
    return x.possibly_invalid_spec() == y.possibly_invalid_spec();
}

bool operator!=(const GURL& x, const GURL& y)
{
    return !(x == y);
}

bool operator==(const GURL& x, base::StringPiece spec)
{
    return base::StringPiece(x.possibly_invalid_spec()) == spec;
}

bool operator==(base::StringPiece spec, const GURL& x)
{
    return x == spec;
}

bool operator!=(const GURL& x, base::StringPiece spec)
{
    return !(x == spec);
}

bool operator!=(base::StringPiece spec, const GURL& x)
{
    return !(x == spec);
}

// Prints the text of invalid URLs too, where spec() would give nothing.
std::ostream& operator<<(std::ostream& out, const GURL& url)
{
    return out << url.possibly_invalid_spec();
}
