/*
 * Decides how a reference relates to a base URL and joins the two. DoIsRelativeURL trims the
 * reference, looks at its scheme and reports the range that is relative; DoResolveRelativeURL
 * takes that range and picks one of several ways to combine it with the base. Leading slashes
 * steer the choice: file bases with a slash-only or double-slash reference are parsed as file
 * URLs, other double-slash references replace everything after the scheme, and the rest replace
 * the path, query or ref. Base text that is kept is copied without being canonicalised again, so
 * the base must already be canonical. The exported overloads only select the character type.
 */
#include "Utils/MatchPattern/url/RelativeUrl.h"

#include "Utils/MatchPattern/url/ComponentCanon.h"
#include "Utils/MatchPattern/url/FileUrlCanon.h"
#include "Utils/MatchPattern/url/PathCanon.h"
#include "Utils/MatchPattern/url/Replacements.h"
#include "Utils/MatchPattern/url/SchemeRegistry.h"
#include "Utils/MatchPattern/url/StandardUrlCanon.h"
#include "Utils/MatchPattern/url/UrlParse.h"
#include "Utils/MatchPattern/url/UrlParseInternal.h"

#include <algorithm>
#include <type_traits>

namespace url {
namespace {

template <typename CHAR>
char CanonicalSchemeCharOf(CHAR ch)
{
    // Going through the unsigned type keeps a negative char from being sign-extended: the byte E9
    // becomes 0xE9 and not a large value.
    return CanonicalSchemeChar(static_cast<wchar_t>(static_cast<std::make_unsigned_t<CHAR>>(ch)));
}

template <typename CHAR>
bool IsASCIIAlpha(CHAR ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

// Needs a non-empty scheme, since the first character is read without a length check;
// DoIsRelativeURL has handled the empty one before. "1x" fails on its first character and "a b" on
// the space.
template <typename CHAR>
bool IsValidScheme(const CHAR* url, const Component& scheme)
{
    if (!IsASCIIAlpha(url[scheme.begin])) {
        return false;
    }
    for (int i = scheme.begin + 1; i < scheme.end(); i++) {
        if (CanonicalSchemeCharOf(url[i]) == 0) {
            return false;
        }
    }
    return true;
}

// The canonical base scheme against the reference's scheme, whose case
// does not count.
template <typename CHAR>
bool AreSchemesEqual(const char* base, const Component& base_scheme, const CHAR* cmp, const Component& cmp_scheme)
{
    if (base_scheme.len != cmp_scheme.len) {
        return false;
    }
    for (int i = 0; i < base_scheme.len; i++) {
        // Only the reference's character is canonicalised, because the base is in canonical form
        // already. "HTTP" therefore equals a base scheme of "http".
        if (CanonicalSchemeCharOf(cmp[cmp_scheme.begin + i]) != base[base_scheme.begin + i]) {
            return false;
        }
    }
    return true;
}

// The order of the tests matters: each one relies on the cases before it having returned. A base
// that is not hierarchical accepts only an absolute reference or one starting with "#" in which no
// scheme is found.
template <typename CHAR>
bool DoIsRelativeURL(const char* base, const Parsed& base_parsed, const CHAR* url, int url_len,
    bool is_base_hierarchical, bool* is_relative, Component* relative_component)
{
    *is_relative = false;

    int begin = 0;
    // From here url_len is the end index of the trimmed text, not its length: "  c  " gives begin
    // 2 and url_len 3.
    TrimURL(url, &begin, &url_len);
    if (begin >= url_len) {
        if (!is_base_hierarchical) {
            return false;
        }
        *relative_component = Component(begin, 0);
        *is_relative = true;
        return true;
    }

    Component scheme;
    // A leading colon, as in ":c", gives an empty scheme, and the whole text including the colon
    // counts as relative.
    const bool scheme_is_empty = !ExtractScheme(url, url_len, &scheme) || scheme.len == 0;
    if (scheme_is_empty) {
        if (url[begin] != '#' && !is_base_hierarchical) {
            return false;
        }
        *relative_component = MakeRange(begin, url_len);
        *is_relative = true;
        return true;
    }

    // A colon after something that cannot be a scheme is ordinary text, so "1x:c" is relative as a
    // whole. With a base that is not hierarchical, "#a:b" ends here too and is refused, since "#a"
    // is taken as the scheme.
    if (!IsValidScheme(url, scheme)) {
        if (!is_base_hierarchical) {
            return false;
        }
        *relative_component = MakeRange(begin, url_len);
        *is_relative = true;
        return true;
    }

    // A different scheme makes the reference absolute: the result is true while *is_relative stays
    // false.
    if (!AreSchemesEqual(base, base_parsed.scheme, url, scheme)) {
        return true;
    }
    if (!is_base_hierarchical) {
        return true;
    }
    // A filesystem: reference counts as absolute even when the base has the same scheme.
    if (CompareSchemeComponent(url, scheme, "filesystem")) {
        return true;
    }

    // With an equal scheme, "http:c" is relative with the part "c", from offset 5, while two
    // slashes or backslashes after the colon make the reference absolute.
    const int colon_offset = scheme.end() + 1;
    if (CountConsecutiveSlashes(url, colon_offset, url_len) >= 2) {
        return true;
    }
    *relative_component = MakeRange(colon_offset, url_len);
    *is_relative = true;
    return true;
}

// The reference replaces the path (and query and ref) of the base.
template <typename CHAR>
bool DoResolveRelativePath(const char* base_url, const Parsed& base_parsed, bool base_is_file, const CHAR* relative_url,
    const Component& relative_component, QueryCharsetConverter* query_converter, CanonOutput* output,
    Parsed* out_parsed)
{
    Component path;
    Component query;
    Component ref;
    ParsePathInternal(relative_url, relative_component, &path, &query, &ref);

    output->ReserveSizeIfNeeded(base_parsed.path.begin + std::max({path.end(), query.end(), ref.end()}));
    // Everything before the path is copied as it is, so the components the caller took from the
    // base keep their offsets, provided the output was empty at the start.
    output->Append(base_url, base_parsed.path.begin);

    const int path_begin = output->length();
    if (path.len > 0) {
        bool success;
        if (IsURLSlash(relative_url[path.begin])) {
            success = CanonicalizePath(relative_url, path, output, &out_parsed->path);
        } else {
            // Finds the end of the base's directory, just past its last slash. For the path "/a/b"
            // and the reference "c", "/a/" is copied and "c" is added to give "/a/c".
            int base_path_copy_end = base_parsed.path.begin;
            for (int i = base_parsed.path.begin; i < base_parsed.path.end(); i++) {
                if (IsURLSlash(base_url[i])) {
                    base_path_copy_end = i + 1;
                }
            }
            output->Append(base_url + base_parsed.path.begin, base_path_copy_end - base_parsed.path.begin);
            // path_begin marks where the whole path starts in the output, ahead of the directories
            // just copied.
            success = CanonicalizePartialPath(relative_url, path, path_begin, output);
        }
        // The range covers the copied directories as well as the new part.
        out_parsed->path = MakeRange(path_begin, output->length());
        // Done before the query and ref are appended, as their positions depend on where the path
        // ends.
        if (base_is_file) {
            CollapseLeadingSlashesOfHostlessFilePath(base_parsed.host, output, &out_parsed->path);
        }
        // Once the reference has a path, the base's query is not used: "/c" against "/a/b?x" has
        // no query.
        CanonicalizeQuery(relative_url, query, query_converter, output, &out_parsed->query);
        CanonicalizeRef(relative_url, ref, output, &out_parsed->ref);
        return success;
    }

    output->Append(base_url + base_parsed.path.begin, base_parsed.path.len);
    out_parsed->path = MakeRange(path_begin, output->length());
    // Without a path in the reference, its own query wins and the base's is the fallback: "?q"
    // replaces "x", "#r" keeps it.
    if (query.is_valid()) {
        CanonicalizeQuery(relative_url, query, query_converter, output, &out_parsed->query);
    } else if (base_parsed.query.is_valid()) {
        // The separator goes out before begin is taken, because the component does not include it.
        output->push_back('?');
        out_parsed->query.begin = output->length();
        output->Append(base_url + base_parsed.query.begin, base_parsed.query.len);
        out_parsed->query.len = output->length() - out_parsed->query.begin;
    } else {
        out_parsed->query.reset();
    }
    // The ref comes from the reference alone; the base's is not carried over.
    CanonicalizeRef(relative_url, ref, output, &out_parsed->ref);
    return true;
}

// A reference starting with two or more slashes keeps only the base scheme.
template <typename CHAR>
bool DoResolveAbsoluteAuthority(const char* base_url, const Parsed& base_parsed, const CHAR* relative_url,
    const Component& relative_component, QueryCharsetConverter* query_converter, CanonOutput* output,
    Parsed* out_parsed)
{
    Parsed relative_parsed;
    // The end index is passed as the length and the start as the offset after the scheme, so the
    // components found are offsets into relative_url itself.
    ParseAfterScheme(relative_url, relative_component.end(), relative_component.begin, &relative_parsed);

    // The seven sources are set even for absent components, which removes the base's value:
    // "//h2/c" does not inherit a user name or port. The scheme is not set and so stays that of
    // the base.
    Replacements<CHAR> replacements;
    replacements.SetUsername(relative_url, relative_parsed.username);
    replacements.SetPassword(relative_url, relative_parsed.password);
    replacements.SetHost(relative_url, relative_parsed.host);
    replacements.SetPort(relative_url, relative_parsed.port);
    replacements.SetPath(relative_url, relative_parsed.path);
    replacements.SetQuery(relative_url, relative_parsed.query);
    replacements.SetRef(relative_url, relative_parsed.ref);

    int reserve = base_parsed.CountCharactersBefore(Parsed::USERNAME, false);
    for (const Component& c : {relative_parsed.username, relative_parsed.password, relative_parsed.host,
             relative_parsed.port, relative_parsed.path, relative_parsed.query, relative_parsed.ref}) {
        // An absent component has length -1 and must not lower the estimate.
        reserve += std::max(c.len, 0);
    }
    output->ReserveSizeIfNeeded(reserve);

    SchemeType scheme_type = SchemeType::HostPortAndUserInfo;
    // A base scheme that is not registered as standard is handled as one with host, port and user
    // info.
    if (!GetStandardSchemeType(base_url, base_parsed.scheme, &scheme_type)) {
        scheme_type = SchemeType::HostPortAndUserInfo;
    }
    return ReplaceStandardURL(base_url, base_parsed, replacements, scheme_type, query_converter, output, out_parsed);
}

template <typename CHAR>
bool DoResolveRelativeURL(const char* base_url, const Parsed& base_parsed, bool base_is_file, const CHAR* relative_url,
    const Component& relative_component, QueryCharsetConverter* query_converter, CanonOutput* output,
    Parsed* out_parsed)
{
    // Saved because the next assignment overwrites *out_parsed with the base's data; the flag must
    // remain set if either side had it.
    const bool had_markup = out_parsed->markup_after_whitespace_removal;
    *out_parsed = base_parsed;
    out_parsed->markup_after_whitespace_removal |= had_markup;
    // Only a canonicaliser that writes a filesystem: URL sets inner
    // components; those of the base would point into the base text.
    out_parsed->clear_inner_parsed();

    if (base_parsed.path.len <= 0) {
        output->Append(base_url, base_parsed.Length());
        return false;
    }

    // An empty reference yields the base without its ref. The text is copied unchanged, so the
    // inner components of the base fit the output and can be put back.
    if (relative_component.len <= 0) {
        output->Append(base_url, base_parsed.CountCharactersBefore(Parsed::REF, true));
        out_parsed->ref.reset();
        if (base_parsed.inner_parsed() != nullptr) {
            out_parsed->set_inner_parsed(*base_parsed.inner_parsed());
        }
        return true;
    }

    const int num_slashes = CountConsecutiveSlashes(relative_url, relative_component.begin, relative_component.end());
    // The second condition catches a reference made of slashes only: "/" has one slash and length
    // 1 and is parsed as a file URL, while "/c" goes on to path resolution.
    if (base_is_file && (num_slashes >= 2 || num_slashes == relative_component.len)) {
        // The pointer is moved to the relative part, so file_parsed counts from there and not from
        // the start of relative_url.
        const CHAR* file_url = relative_url + relative_component.begin;
        Parsed file_parsed;
        ParseFileURL(file_url, relative_component.len, &file_parsed);
        return CanonicalizeFileURL(file_url, relative_component.len, file_parsed, query_converter, output, out_parsed);
    }

    if (num_slashes >= 2) {
        return DoResolveAbsoluteAuthority(
            base_url, base_parsed, relative_url, relative_component, query_converter, output, out_parsed);
    }

    // The text before the path is about to be copied unchanged, so inner components from the base
    // remain correct. This must not happen before the branches above, which write new text in its
    // place.
    if (base_parsed.inner_parsed() != nullptr) {
        out_parsed->set_inner_parsed(*base_parsed.inner_parsed());
    }
    return DoResolveRelativePath(
        base_url, base_parsed, base_is_file, relative_url, relative_component, query_converter, output, out_parsed);
}

}  // namespace

bool IsRelativeURL(const char* base, const Parsed& base_parsed, const char* fragment, int fragment_len,
    bool is_base_hierarchical, bool* is_relative, Component* relative_component)
{
    return DoIsRelativeURL(
        base, base_parsed, fragment, fragment_len, is_base_hierarchical, is_relative, relative_component);
}
bool IsRelativeURL(const char* base, const Parsed& base_parsed, const wchar_t* fragment, int fragment_len,
    bool is_base_hierarchical, bool* is_relative, Component* relative_component)
{
    return DoIsRelativeURL(
        base, base_parsed, fragment, fragment_len, is_base_hierarchical, is_relative, relative_component);
}

bool ResolveRelativeURL(const char* base_url, const Parsed& base_parsed, bool base_is_file, const char* relative_url,
    const Component& relative_component, QueryCharsetConverter* query_converter, CanonOutput* output,
    Parsed* out_parsed)
{
    return DoResolveRelativeURL(
        base_url, base_parsed, base_is_file, relative_url, relative_component, query_converter, output, out_parsed);
}
bool ResolveRelativeURL(const char* base_url, const Parsed& base_parsed, bool base_is_file, const wchar_t* relative_url,
    const Component& relative_component, QueryCharsetConverter* query_converter, CanonOutput* output,
    Parsed* out_parsed)
{
    return DoResolveRelativeURL(
        base_url, base_parsed, base_is_file, relative_url, relative_component, query_converter, output, out_parsed);
}

}  // namespace url
