/*
 * Builds the canonical URL strictly from left to right: scheme, host, path, query and ref are each
 * appended, and their positions go into the new components. The path is tidied as soon as it is
 * written, because that step shortens the end of the output and would no longer apply once a query
 * followed. The replacing functions merge their changes into a copy of the base components and
 * then run the same routine as the plain ones.
 */
#include "Utils/MatchPattern/url/FileUrlCanon.h"

#include "Utils/MatchPattern/url/ComponentCanon.h"
#include "Utils/MatchPattern/url/ComponentOverrides.h"
#include "Utils/MatchPattern/url/PathCanon.h"

namespace url {
namespace {

// The component is measured around the writing, so one calculation serves both branches. The test
// on the length covers an absent path (-1) as well as an empty one (0).
template <typename CHAR>
bool DoFileCanonicalizePath(const CHAR* spec, const Component& path, CanonOutput* output, Component* out_path)
{
    bool success = true;
    out_path->begin = output->length();
    if (path.len > 0) {
        Component written;
        success = CanonicalizePath(spec, path, output, &written);
    } else {
        output->push_back('/');
    }
    out_path->len = output->length() - out_path->begin;
    return success;
}

template <typename CHAR>
bool DoCanonicalizeFileURL(const URLComponentSource<CHAR>& source, const Parsed& parsed,
    QueryCharsetConverter* query_converter, CanonOutput* output, Parsed* new_parsed)
{
    // Parsed user information or a port is dropped silently; it does not make the URL invalid.
    new_parsed->username.reset();
    new_parsed->password.reset();
    new_parsed->port.reset();

    new_parsed->scheme.begin = output->length();
    output->Append("file://", 7);
    new_parsed->scheme.len = 4;

    bool success = CanonicalizeHost(source.host, parsed.host, output, &new_parsed->host);
    success &= DoFileCanonicalizePath(source.path, parsed.path, output, &new_parsed->path);
    // The host just written decides whether slashes collapse, so this comes after both host and
    // path.
    CollapseLeadingSlashesOfHostlessFilePath(new_parsed->host, output, &new_parsed->path);
    CanonicalizeQuery(source.query, parsed.query, query_converter, output, &new_parsed->query);
    CanonicalizeRef(source.ref, parsed.ref, output, &new_parsed->ref);
    return success;
}

}  // namespace

bool CanonicalizeFileURL(const char* spec, int /*spec_len*/, const Parsed& parsed,
    QueryCharsetConverter* query_converter, CanonOutput* output, Parsed* new_parsed)
{
    return DoCanonicalizeFileURL(URLComponentSource<char>(spec), parsed, query_converter, output, new_parsed);
}
bool CanonicalizeFileURL(const wchar_t* spec, int /*spec_len*/, const Parsed& parsed,
    QueryCharsetConverter* query_converter, CanonOutput* output, Parsed* new_parsed)
{
    return DoCanonicalizeFileURL(URLComponentSource<wchar_t>(spec), parsed, query_converter, output, new_parsed);
}

// Components that are not replaced still read from base, so one source can mix both texts.
bool ReplaceFileURL(const char* base, const Parsed& base_parsed, const Replacements<char>& replacements,
    QueryCharsetConverter* query_converter, CanonOutput* output, Parsed* new_parsed)
{
    URLComponentSource<char> source(base);
    Parsed parsed(base_parsed);
    SetupOverrideComponents(base, replacements, &source, &parsed);
    return DoCanonicalizeFileURL(source, parsed, query_converter, output, new_parsed);
}
bool ReplaceFileURL(const char* base, const Parsed& base_parsed, const Replacements<wchar_t>& replacements,
    QueryCharsetConverter* query_converter, CanonOutput* output, Parsed* new_parsed)
{
    // Holds the converted replacement texts, which are read until the function returns.
    RawCanonOutput<1024> utf8;
    URLComponentSource<char> source(base);
    Parsed parsed(base_parsed);
    SetupWideOverrideComponents(base, replacements, &utf8, &source, &parsed);
    return DoCanonicalizeFileURL(source, parsed, query_converter, output, new_parsed);
}

void CollapseLeadingSlashesOfHostlessFilePath(const Component& host, CanonOutput* output, Component* path)
{
    // Behind a host, the extra slashes cannot be mistaken for the start of one. The last test
    // protects text written after the path, which shortening the output would cut off.
    if (host.is_nonempty() || path->len < 2 || path->end() != output->length()) {
        return;
    }
    int extra = 0;
    // The bound always leaves one slash: "///" counts two extra and becomes "/".
    while (extra + 1 < path->len && output->at(path->begin + extra + 1) == '/') {
        extra++;
    }
    if (extra == 0) {
        return;
    }
    // Copying upwards is right for the overlap, since each read is ahead of the writes.
    for (int i = path->begin + 1; i + extra < path->end(); i++) {
        output->set(i, output->at(i + extra));
    }
    path->len -= extra;
    // The path's end follows from its length, so the length has to be reduced first.
    output->set_length(path->end());
}

// Leading slashes are not collapsed here; that is a separate step, which needs to know the host.
bool FileCanonicalizePath(const char* spec, const Component& path, CanonOutput* output, Component* out_path)
{
    return DoFileCanonicalizePath(spec, path, output, out_path);
}
bool FileCanonicalizePath(const wchar_t* spec, const Component& path, CanonOutput* output, Component* out_path)
{
    return DoFileCanonicalizePath(spec, path, output, out_path);
}

}  // namespace url
