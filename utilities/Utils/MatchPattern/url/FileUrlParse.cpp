/*
 * Splits the text of file: and filesystem: URLs into component ranges without copying or changing
 * it. The narrow and wide entry points share templates, which trim the text, take off the scheme
 * and then divide what is left. A filesystem: URL has a second URL behind its scheme: that one
 * goes to the file: or standard parser, its ranges are moved to count from the start of the whole
 * text, and its path, query and ref are then shared out between inner and outer. Parsing reports
 * no errors; what cannot be found is left absent.
 */
#include "Utils/MatchPattern/base/Check.h"
#include "Utils/MatchPattern/url/SchemeRegistry.h"
#include "Utils/MatchPattern/url/UrlParse.h"
#include "Utils/MatchPattern/url/UrlParseInternal.h"

namespace url {
namespace {

// Host and path of a file: URL from after_scheme to spec_len.
template <typename CHAR>
void DoParseFileHostAndPath(const CHAR* spec, int after_scheme, int spec_len, Parsed* parsed)
{
    const int num_slashes = CountConsecutiveSlashes(spec, after_scheme, spec_len);
    const int after_slashes = after_scheme + num_slashes;

    // The host runs to the next slash or the end, so a '?' before that slash stays in the host.
    if (num_slashes == 2) {
        int host_end = after_slashes;
        while (host_end < spec_len && !IsURLSlash(spec[host_end])) {
            host_end++;
        }
        parsed->host = MakeRange(after_slashes, host_end);
        if (parsed->host.len == 0) {
            parsed->host.reset();
        }
        if (host_end == spec_len) {
            parsed->path.reset();
            return;
        }
        ParsePathInternal(spec, MakeRange(host_end, spec_len), &parsed->path, &parsed->query, &parsed->ref);
        return;
    }

    parsed->host.reset();
    const int path_begin = num_slashes > 0 ? after_slashes - 1 : after_scheme;
    ParsePathInternal(spec, MakeRange(path_begin, spec_len), &parsed->path, &parsed->query, &parsed->ref);
}

template <typename CHAR>
void DoParseFileURL(const CHAR* spec, int spec_len, Parsed* parsed)
{
    // The host and path step does not touch the first three, and may return before it sets query
    // and ref.
    parsed->username.reset();
    parsed->password.reset();
    parsed->port.reset();
    parsed->query.reset();
    parsed->ref.reset();
    if (!URL_CHECK(spec_len >= 0)) {
        spec_len = 0;
    }

    int begin = 0;
    TrimURL(spec, &begin, &spec_len);

    int after_scheme;
    // Tested before ExtractScheme, so that the colon in "/foo.c:5" does not end a scheme.
    if (begin < spec_len && IsURLSlash(spec[begin])) {
        parsed->scheme.reset();
        after_scheme = begin;
    } else if (ExtractScheme(spec + begin, spec_len - begin, &parsed->scheme)) {
        parsed->scheme.begin += begin;
        after_scheme = parsed->scheme.end() + 1;
    } else {
        parsed->scheme.reset();
        after_scheme = begin;
    }

    if (after_scheme >= spec_len) {
        parsed->host.reset();
        parsed->path.reset();
        return;
    }
    DoParseFileHostAndPath(spec, after_scheme, spec_len, parsed);
}

// An absent component must stay as it is, since moving it would alter its marker value.
void ShiftComponent(int offset, Component* component)
{
    if (component->is_valid()) {
        component->begin += offset;
    }
}

void ShiftParsed(int offset, Parsed* parsed)
{
    ShiftComponent(offset, &parsed->scheme);
    ShiftComponent(offset, &parsed->username);
    ShiftComponent(offset, &parsed->password);
    ShiftComponent(offset, &parsed->host);
    ShiftComponent(offset, &parsed->port);
    ShiftComponent(offset, &parsed->path);
    ShiftComponent(offset, &parsed->query);
    ShiftComponent(offset, &parsed->ref);
}

template <typename CHAR>
void DoParseFileSystemURL(const CHAR* spec, int spec_len, Parsed* parsed)
{
    parsed->username.reset();
    parsed->password.reset();
    parsed->host.reset();
    parsed->port.reset();
    parsed->path.reset();
    parsed->query.reset();
    parsed->ref.reset();
    // Done before the first return, so a reused Parsed cannot keep the inner URL of an earlier
    // call.
    parsed->clear_inner_parsed();
    if (!URL_CHECK(spec_len >= 0)) {
        spec_len = 0;
    }

    int begin = 0;
    TrimURL(spec, &begin, &spec_len);
    if (begin == spec_len) {
        parsed->scheme.reset();
        return;
    }

    if (!ExtractScheme(spec + begin, spec_len - begin, &parsed->scheme)) {
        parsed->scheme.reset();
        return;
    }
    parsed->scheme.begin += begin;
    // Nothing follows the colon, so there is no inner URL to look for.
    if (parsed->scheme.end() == spec_len - 1) {
        return;
    }

    const int inner_start = parsed->scheme.end() + 1;
    const CHAR* inner_spec = spec + inner_start;
    const int inner_spec_len = spec_len - inner_start;
    Component inner_scheme;
    if (!ExtractScheme(inner_spec, inner_spec_len, &inner_scheme) || inner_scheme.end() == inner_spec_len - 1) {
        return;
    }

    Parsed inner_parsed;
    if (CompareSchemeComponent(inner_spec, inner_scheme, "file")) {
        ParseFileURL(inner_spec, inner_spec_len, &inner_parsed);
    } else if (CompareSchemeComponent(inner_spec, inner_scheme, "filesystem")) {
        return;
    } else if (IsStandard(inner_spec, inner_scheme)) {
        ParseStandardURL(inner_spec, inner_spec_len, &inner_parsed);
    } else {
        return;
    }

    ShiftParsed(inner_start, &inner_parsed);

    // Taken after the shift, so the ranges already fit the whole text.
    parsed->query = inner_parsed.query;
    inner_parsed.query.reset();
    parsed->ref = inner_parsed.ref;
    inner_parsed.ref.reset();
    parsed->set_inner_parsed(inner_parsed);

    // Works on the stored inner URL, so that the shorter path set below reaches the caller.
    Parsed* inner = parsed->inner_parsed();
    if (!inner->scheme.is_valid() || !inner->path.is_valid() || inner->inner_parsed() != nullptr) {
        return;
    }
    // With an inner path such as "t/x" nothing is split: the inner URL is kept and the outer path
    // stays absent.
    if (!IsURLSlash(spec[inner->path.begin])) {
        return;
    }

    // The first segment of the inner path is the storage type; the rest is
    // the outer path.
    const int inner_path_end = inner->path.end();
    int new_inner_path_end = inner->path.begin + 1;
    while (new_inner_path_end < inner_path_end && !IsURLSlash(spec[new_inner_path_end])) {
        new_inner_path_end++;
    }
    parsed->path = MakeRange(new_inner_path_end, inner_path_end);
    inner->path.len = new_inner_path_end - inner->path.begin;
}

}  // namespace

void ParseFileURL(const char* url, int url_len, Parsed* parsed)
{
    DoParseFileURL(url, url_len, parsed);
}
void ParseFileURL(const wchar_t* url, int url_len, Parsed* parsed)
{
    DoParseFileURL(url, url_len, parsed);
}

void ParseFileSystemURL(const char* url, int url_len, Parsed* parsed)
{
    DoParseFileSystemURL(url, url_len, parsed);
}
void ParseFileSystemURL(const wchar_t* url, int url_len, Parsed* parsed)
{
    DoParseFileSystemURL(url, url_len, parsed);
}

}  // namespace url
