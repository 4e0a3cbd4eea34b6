/*
 * Writes the outer scheme, then the nested URL, then the outer path, query and ref, and records
 * the positions of both levels. The nested URL is read from spec through the inner components,
 * while the outer parts are read through a source that replacements may have redirected. A
 * replacement can thus change only the outer path, query and ref. Without a usable inner scheme
 * the work stops after "filesystem:"; later failures still write the remaining parts and only make
 * the result false.
 */
#include "Utils/MatchPattern/url/FileSystemUrlCanon.h"

#include "Utils/MatchPattern/url/ComponentCanon.h"
#include "Utils/MatchPattern/url/ComponentOverrides.h"
#include "Utils/MatchPattern/url/PathCanon.h"
#include "Utils/MatchPattern/url/SchemeRegistry.h"
#include "Utils/MatchPattern/url/StandardUrlCanon.h"
#include "Utils/MatchPattern/url/UrlParseInternal.h"

namespace url {
namespace {

// spec holds the inner URL; the outer path, query and ref come from source.
template <typename CHAR, typename SOURCE_CHAR>
bool DoCanonicalizeFileSystemURL(const CHAR* spec, const URLComponentSource<SOURCE_CHAR>& source, const Parsed& parsed,
    QueryCharsetConverter* query_converter, CanonOutput* output, Parsed* new_parsed)
{
    // The outer URL has no authority of its own; the host belongs to the inner URL. These are
    // cleared before the early returns, so a failed result has none either.
    new_parsed->username.reset();
    new_parsed->password.reset();
    new_parsed->host.reset();
    new_parsed->port.reset();

    new_parsed->scheme.begin = output->length();
    output->Append("filesystem:", 11);
    // The ':' is the eleventh character written and lies outside the component.
    new_parsed->scheme.len = 10;

    const Parsed* inner_parsed = parsed.inner_parsed();
    if (inner_parsed == nullptr || !inner_parsed->scheme.is_valid()) {
        return false;
    }

    Parsed new_inner_parsed;
    bool success = true;
    SchemeType inner_scheme_type = SchemeType::HostPortAndUserInfo;
    if (CompareSchemeComponent(spec, inner_parsed->scheme, "file")) {
        new_inner_parsed.scheme.begin = output->length();
        output->Append("file://", 7);
        new_inner_parsed.scheme.len = 4;
        success &= CanonicalizePath(spec, inner_parsed->path, output, &new_inner_parsed.path);
        // Without a leading slash no storage type was split off ("file:a/b"),
        // and the canonical form would split differently when read again.
        success &= !inner_parsed->path.is_nonempty() || IsURLSlash(spec[inner_parsed->path.begin]);
    } else if (GetStandardSchemeType(spec, inner_parsed->scheme, &inner_scheme_type)) {
        if (inner_scheme_type == SchemeType::HostPortAndUserInfo) {
            inner_scheme_type = SchemeType::HostAndPort;
        }
        // Plain assignment is enough, as nothing in this branch could have failed before.
        success = CanonicalizeStandardURL(
            spec, inner_parsed->Length(), *inner_parsed, inner_scheme_type, query_converter, output, &new_inner_parsed);
    } else {
        return false;
    }

    // The storage type must be more than a slash.
    success &= new_inner_parsed.path.len >= 2;

    // The outer path directly follows the inner one: "/temporary" and "/a" give "/temporary/a",
    // and only the two separate components record where the split lies. Query and ref have no say
    // in validity.
    success &= CanonicalizePath(source.path, parsed.path, output, &new_parsed->path);
    CanonicalizeQuery(source.query, parsed.query, query_converter, output, &new_parsed->query);
    CanonicalizeRef(source.ref, parsed.ref, output, &new_parsed->ref);

    if (success) {
        new_parsed->set_inner_parsed(new_inner_parsed);
    }
    return success;
}

}  // namespace

// The length is not needed, because the parsed components bound what is read.
bool CanonicalizeFileSystemURL(const char* spec, int /*spec_len*/, const Parsed& parsed,
    QueryCharsetConverter* query_converter, CanonOutput* output, Parsed* new_parsed)
{
    return DoCanonicalizeFileSystemURL(
        spec, URLComponentSource<char>(spec), parsed, query_converter, output, new_parsed);
}
bool CanonicalizeFileSystemURL(const wchar_t* spec, int /*spec_len*/, const Parsed& parsed,
    QueryCharsetConverter* query_converter, CanonOutput* output, Parsed* new_parsed)
{
    return DoCanonicalizeFileSystemURL(
        spec, URLComponentSource<wchar_t>(spec), parsed, query_converter, output, new_parsed);
}

// The base serves twice: unchanged as the text of the inner URL, and as the starting source for
// the outer parts. The parsed components are copied because the setup overwrites them.
bool ReplaceFileSystemURL(const char* base, const Parsed& base_parsed, const Replacements<char>& replacements,
    QueryCharsetConverter* query_converter, CanonOutput* output, Parsed* new_parsed)
{
    URLComponentSource<char> source(base);
    Parsed parsed(base_parsed);
    SetupOverrideComponents(base, replacements, &source, &parsed);
    return DoCanonicalizeFileSystemURL(base, source, parsed, query_converter, output, new_parsed);
}
bool ReplaceFileSystemURL(const char* base, const Parsed& base_parsed, const Replacements<wchar_t>& replacements,
    QueryCharsetConverter* query_converter, CanonOutput* output, Parsed* new_parsed)
{
    // The source points into this buffer after the setup, so it has to live until the
    // canonicaliser returns.
    RawCanonOutput<1024> utf8;
    URLComponentSource<char> source(base);
    Parsed parsed(base_parsed);
    SetupWideOverrideComponents(base, replacements, &utf8, &source, &parsed);
    return DoCanonicalizeFileSystemURL(base, source, parsed, query_converter, output, new_parsed);
}

}  // namespace url
