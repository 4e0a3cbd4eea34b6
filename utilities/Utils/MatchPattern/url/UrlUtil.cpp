/*
 * Turns URL text into canonical text, resolves references against a base and swaps components,
 * handing the real work to the parser and canonicaliser that fit the scheme. The public functions
 * at the end are thin char and wchar_t overloads over templates in the unnamed namespace.
 * Canonicalising is the shared core: resolving and scheme replacement build an intermediate text
 * and send it through DoCanonicalize again, so that it is reparsed under the rules of its final
 * scheme. Text goes to a CanonOutput and component positions to a Parsed, and the two belong
 * together.
 */
#include "Utils/MatchPattern/url/UrlUtil.h"

#include "Utils/MatchPattern/url/ComponentCanon.h"
#include "Utils/MatchPattern/url/FileSystemUrlCanon.h"
#include "Utils/MatchPattern/url/FileUrlCanon.h"
#include "Utils/MatchPattern/url/IpAddressCanon.h"
#include "Utils/MatchPattern/url/MailtoUrlCanon.h"
#include "Utils/MatchPattern/url/PathUrlCanon.h"
#include "Utils/MatchPattern/url/RelativeUrl.h"
#include "Utils/MatchPattern/url/SchemeRegistry.h"
#include "Utils/MatchPattern/url/StandardUrlCanon.h"
#include "Utils/MatchPattern/url/UrlParse.h"
#include "Utils/MatchPattern/url/UrlParseInternal.h"

namespace url {
namespace {

enum class Whitespace { Remove, Keep };

template <typename CHAR>
bool DoCanonicalize(const CHAR* spec, int spec_len, bool trim_path_end, Whitespace whitespace,
    QueryCharsetConverter* charset_converter, CanonOutput* output, Parsed* output_parsed)
{
    output->ReserveSizeIfNeeded(spec_len);

    // Declared outside the if block because spec may point into this buffer for the rest of the
    // function.
    RawCanonOutputT<CHAR, 1024> whitespace_buffer;
    if (whitespace == Whitespace::Remove) {
        int spec_len_out = 0;
        spec = RemoveURLWhitespace(
            spec, spec_len, &whitespace_buffer, &spec_len_out, &output_parsed->markup_after_whitespace_removal);
        spec_len = spec_len_out;
    }

    Component scheme;
    // Only text with no scheme at all stops here. ":foo" has an empty scheme, so it passes, falls
    // through to the path URL branch and comes out as ":foo" with a false result.
    if (!ExtractScheme(spec, spec_len, &scheme)) {
        return false;
    }

    Parsed parsed_input;
    SchemeType scheme_type = SchemeType::HostPortAndUserInfo;
    // "file" and "filesystem" have parsers of their own, so they are tested before the general
    // lookup of standard schemes.
    if (CompareSchemeComponent(spec, scheme, "file")) {
        ParseFileURL(spec, spec_len, &parsed_input);
        return CanonicalizeFileURL(spec, spec_len, parsed_input, charset_converter, output, output_parsed);
    }
    if (CompareSchemeComponent(spec, scheme, "filesystem")) {
        ParseFileSystemURL(spec, spec_len, &parsed_input);
        return CanonicalizeFileSystemURL(spec, spec_len, parsed_input, charset_converter, output, output_parsed);
    }
    // scheme_type is filled in by the lookup and tells the canonicaliser which parts the scheme
    // allows; its initial value is not used when the lookup fails.
    if (GetStandardSchemeType(spec, scheme, &scheme_type)) {
        ParseStandardURL(spec, spec_len, &parsed_input);
        return CanonicalizeStandardURL(
            spec, spec_len, parsed_input, scheme_type, charset_converter, output, output_parsed);
    }
    if (CompareSchemeComponent(spec, scheme, "mailto")) {
        ParseMailtoURL(spec, spec_len, &parsed_input);
        return CanonicalizeMailtoURL(spec, spec_len, parsed_input, output, output_parsed);
    }
    // Whatever matched nothing above, such as "about:" or "javascript:", is a path URL. This is
    // the one parser that receives trim_path_end.
    ParsePathURL(spec, spec_len, trim_path_end, &parsed_input);
    return CanonicalizePathURL(spec, spec_len, parsed_input, output, output_parsed);
}

// Resolves into an intermediate buffer and canonicalises the result as a
// whole URL; the result is the resolver's.
template <typename CHAR>
bool ResolveThenCanonicalize(const char* base_spec, const Parsed& base_parsed, const CHAR* relative,
    const Component& relative_component, QueryCharsetConverter* charset_converter, CanonOutput* output,
    Parsed* output_parsed)
{
    // The resolver's text is always char, whatever CHAR the reference has, so the second pass runs
    // the char version of DoCanonicalize.
    RawCanonOutputT<char, 1024> temporary_output;
    const bool did_resolve_succeed = ResolveRelativeURL(base_spec, base_parsed, false, relative, relative_component,
        charset_converter, &temporary_output, output_parsed);
    // Runs even when resolving failed, so that output still receives the best available text. The
    // positions the resolver left in output_parsed refer to the temporary buffer; this pass
    // replaces them with positions in output.
    DoCanonicalize(temporary_output.data(), temporary_output.length(), true, Whitespace::Remove, charset_converter,
        output, output_parsed);
    return did_resolve_succeed;
}

// Sorts the reference into unusable, relative or absolute, then picks the resolver that suits the
// base. Only the reference is stripped of whitespace, as the base must already be canonical.
template <typename CHAR>
bool DoResolveRelative(const char* base_spec, int base_spec_len, const Parsed& base_parsed, const CHAR* in_relative,
    int in_relative_length, QueryCharsetConverter* charset_converter, CanonOutput* output, Parsed* output_parsed)
{
    RawCanonOutputT<CHAR, 1024> whitespace_buffer;
    int relative_length = 0;
    const CHAR* relative = RemoveURLWhitespace(in_relative, in_relative_length, &whitespace_buffer, &relative_length,
        &output_parsed->markup_after_whitespace_removal);

    bool base_is_authority_based = false;
    bool base_is_hierarchical = false;
    bool standard_base_scheme = false;
    if (base_parsed.scheme.is_nonempty()) {
        const int num_slashes = CountConsecutiveSlashes(base_spec, base_parsed.scheme.end() + 1, base_spec_len);
        base_is_authority_based = num_slashes > 1;
        base_is_hierarchical = num_slashes > 0;
        standard_base_scheme = IsStandard(base_spec, base_parsed.scheme);
    }

    bool is_relative = false;
    Component relative_component;
    // A base counts as hierarchical here if it has a slash after the colon or its scheme is
    // standard. On success is_relative separates the two usable cases, and relative_component
    // marks the part of the reference to resolve.
    if (!IsRelativeURL(base_spec, base_parsed, relative, relative_length, base_is_hierarchical || standard_base_scheme,
            &is_relative, &relative_component)) {
        return false;
    }

    // A scheme that is not standard may still be followed by "//host". The base is parsed again as
    // a standard URL so that the resolver gets a separate host, which the caller's base_parsed
    // need not have.
    if (is_relative && base_is_authority_based && !standard_base_scheme) {
        Parsed base_parsed_authority;
        ParseStandardURL(base_spec, base_spec_len, &base_parsed_authority);
        if (base_parsed_authority.host.is_nonempty()) {
            return ResolveThenCanonicalize(base_spec, base_parsed_authority, relative, relative_component,
                charset_converter, output, output_parsed);
        }
    } else if (is_relative && CompareSchemeComponent(base_spec, base_parsed.scheme, "mailto")) {
        // A mailto: URL has no ref: a resolved "#..." is written again the way
        // a mailto: URL reads it, so the result is stable.
        return ResolveThenCanonicalize(
            base_spec, base_parsed, relative, relative_component, charset_converter, output, output_parsed);
    } else if (is_relative) {
        // The resolver is told about a file base explicitly, because the flag is not part of
        // base_parsed.
        const bool file_base_scheme =
            base_parsed.scheme.is_nonempty() && CompareSchemeComponent(base_spec, base_parsed.scheme, "file");
        return ResolveRelativeURL(base_spec, base_parsed, file_base_scheme, relative, relative_component,
            charset_converter, output, output_parsed);
    }

    // An absolute reference needs nothing from the base. Whitespace::Keep is right because the
    // reference was already stripped above, and that call also recorded the markup flag.
    return DoCanonicalize(relative, relative_length, true, Whitespace::Keep, charset_converter, output, output_parsed);
}

// parsed must describe exactly this spec, since the scheme is read through it and not extracted
// again. A scheme override takes two rounds: rebuild the URL under the new scheme, then call this
// function again for the rest.
template <typename CHAR>
bool DoReplaceComponents(const char* spec, int spec_len, const Parsed& parsed, const Replacements<CHAR>& replacements,
    QueryCharsetConverter* charset_converter, CanonOutput* output, Parsed* out_parsed)
{
    if (replacements.IsSchemeOverridden()) {
        // Change the scheme first, then apply the other replacements to a
        // URL that is already of the new kind.
        RawCanonOutput<128> scheme_replaced;
        Component scheme_replaced_parsed;
        CanonicalizeScheme(
            replacements.sources().scheme, replacements.components().scheme, &scheme_replaced, &scheme_replaced_parsed);

        const int spec_after_colon = parsed.scheme.is_valid() ? parsed.scheme.end() + 1 : 1;
        // A spec with nothing after the colon gives a length of zero or less, which must not reach
        // Append.
        if (spec_len - spec_after_colon > 0) {
            scheme_replaced.Append(&spec[spec_after_colon], spec_len - spec_after_colon);
        }

        RawCanonOutput<128> recanonicalized;
        Parsed recanonicalized_parsed;
        // The old positions in parsed no longer fit, so the new text is parsed from scratch. The
        // result is not checked: an invalid scheme still leaves escaped text to work on, as "1 x"
        // becomes "%31%20x:".
        DoCanonicalize(scheme_replaced.data(), scheme_replaced.length(), true, Whitespace::Remove, charset_converter,
            &recanonicalized, &recanonicalized_parsed);

        Replacements<CHAR> replacements_no_scheme = replacements;
        // The recursive call must not see a scheme override, or it would enter this branch again
        // without end. The copy leaves the caller's replacements untouched.
        replacements_no_scheme.SetScheme(nullptr, Component());
        return DoReplaceComponents(recanonicalized.data(), recanonicalized.length(), recanonicalized_parsed,
            replacements_no_scheme, charset_converter, output, out_parsed);
    }

    output->ReserveSizeIfNeeded(spec_len);
    // Same order of schemes as in DoCanonicalize, so a URL is rebuilt by the same kind of
    // canonicaliser that produced it.
    if (CompareSchemeComponent(spec, parsed.scheme, "file")) {
        return ReplaceFileURL(spec, parsed, replacements, charset_converter, output, out_parsed);
    }
    if (CompareSchemeComponent(spec, parsed.scheme, "filesystem")) {
        return ReplaceFileSystemURL(spec, parsed, replacements, charset_converter, output, out_parsed);
    }
    SchemeType scheme_type = SchemeType::HostPortAndUserInfo;
    if (GetStandardSchemeType(spec, parsed.scheme, &scheme_type)) {
        return ReplaceStandardURL(spec, parsed, replacements, scheme_type, charset_converter, output, out_parsed);
    }
    if (CompareSchemeComponent(spec, parsed.scheme, "mailto")) {
        return ReplaceMailtoURL(spec, parsed, replacements, output, out_parsed);
    }
    return ReplacePathURL(spec, parsed, replacements, output, out_parsed);
}

// The reported scheme counts positions in the text after whitespace removal, not in str:
// "ht\ttp:x" gives {0, 4}, although the original scheme spans five characters.
template <typename CHAR>
bool DoFindAndCompareScheme(const CHAR* str, int str_len, const char* compare, Component* found_scheme)
{
    RawCanonOutputT<CHAR, 1024> whitespace_buffer;
    int spec_len = 0;
    const CHAR* spec = RemoveURLWhitespace(str, str_len, &whitespace_buffer, &spec_len, nullptr);

    Component our_scheme;
    if (!ExtractScheme(spec, spec_len, &our_scheme)) {
        if (found_scheme != nullptr) {
            *found_scheme = Component();
        }
        return false;
    }
    // Set before the comparison, so the caller learns the scheme even when it differs from
    // compare.
    if (found_scheme != nullptr) {
        *found_scheme = our_scheme;
    }
    return CompareSchemeComponent(spec, our_scheme, compare);
}

}  // namespace

bool Canonicalize(const char* spec, int spec_len, bool trim_path_end, QueryCharsetConverter* charset_converter,
    CanonOutput* output, Parsed* output_parsed)
{
    return DoCanonicalize(spec, spec_len, trim_path_end, Whitespace::Remove, charset_converter, output, output_parsed);
}
bool Canonicalize(const wchar_t* spec, int spec_len, bool trim_path_end, QueryCharsetConverter* charset_converter,
    CanonOutput* output, Parsed* output_parsed)
{
    return DoCanonicalize(spec, spec_len, trim_path_end, Whitespace::Remove, charset_converter, output, output_parsed);
}

bool ResolveRelative(const char* base_spec, int base_spec_len, const Parsed& base_parsed, const char* relative,
    int relative_length, QueryCharsetConverter* charset_converter, CanonOutput* output, Parsed* output_parsed)
{
    return DoResolveRelative(
        base_spec, base_spec_len, base_parsed, relative, relative_length, charset_converter, output, output_parsed);
}
bool ResolveRelative(const char* base_spec, int base_spec_len, const Parsed& base_parsed, const wchar_t* relative,
    int relative_length, QueryCharsetConverter* charset_converter, CanonOutput* output, Parsed* output_parsed)
{
    return DoResolveRelative(
        base_spec, base_spec_len, base_parsed, relative, relative_length, charset_converter, output, output_parsed);
}

bool ReplaceComponents(const char* spec, int spec_len, const Parsed& parsed, const Replacements<char>& replacements,
    QueryCharsetConverter* charset_converter, CanonOutput* output, Parsed* out_parsed)
{
    return DoReplaceComponents(spec, spec_len, parsed, replacements, charset_converter, output, out_parsed);
}
bool ReplaceComponents(const char* spec, int spec_len, const Parsed& parsed, const Replacements<wchar_t>& replacements,
    QueryCharsetConverter* charset_converter, CanonOutput* output, Parsed* out_parsed)
{
    return DoReplaceComponents(spec, spec_len, parsed, replacements, charset_converter, output, out_parsed);
}

bool FindAndCompareScheme(const char* str, int str_len, const char* compare, Component* found_scheme)
{
    return DoFindAndCompareScheme(str, str_len, compare, found_scheme);
}
bool FindAndCompareScheme(const wchar_t* str, int str_len, const char* compare, Component* found_scheme)
{
    return DoFindAndCompareScheme(str, str_len, compare, found_scheme);
}

// Compares characters exactly, so both arguments must already be canonical: "Example.com" is not
// in "example.com".
bool DomainIs(base::StringPiece canonical_host, base::StringPiece canonical_domain)
{
    // Also protects the back() and front() calls below, which need at least one character.
    if (canonical_host.empty() || canonical_domain.empty()) {
        return false;
    }

    size_t host_len = canonical_host.length();
    // A final dot on the host is ignored only if the domain has none. "example.com." lies in
    // "example.com", but "example.com" does not lie in "example.com.".
    if (canonical_host.back() == '.' && canonical_domain.back() != '.') {
        --host_len;
    }
    // Must come before the subtraction, which is unsigned and would wrap around for a host shorter
    // than the domain.
    if (host_len < canonical_domain.length()) {
        return false;
    }

    const size_t match_begin = host_len - canonical_domain.length();
    if (!(canonical_host.substr(match_begin, canonical_domain.length()) == canonical_domain)) {
        return false;
    }
    return canonical_domain.front() == '.' || match_begin == 0 || canonical_host[match_begin - 1] == '.';
}

// Runs the address canonicaliser only for its verdict in host_info; the text it writes is dropped.
bool HostIsIPAddress(base::StringPiece host)
{
    RawCanonOutputT<char, 128> ignored_output;
    CanonHostInfo host_info;
    CanonicalizeIPAddress(host.data(), Component(0, static_cast<int>(host.length())), &ignored_output, &host_info);
    return host_info.IsIPAddress();
}

}  // namespace url
