#pragma once

// The whole-URL operations: canonicalise URL text, resolve a reference
// against a canonical base, rebuild a canonical URL with some components
// replaced. Each chooses the parser and canonicaliser by scheme ("file",
// "filesystem", a standard scheme, "mailto", anything else as a path URL).
// Nothing throws or stops early: the output holds the best canonical text
// even when the result is invalid. Also three small tests on URL pieces.

#include "Utils/MatchPattern/base/strings/StringPiece.h"
#include "Utils/MatchPattern/url/CanonOutput.h"
#include "Utils/MatchPattern/url/Parsed.h"
#include "Utils/MatchPattern/url/QueryCanon.h"
#include "Utils/MatchPattern/url/Replacements.h"

namespace url {

// Removes tab, CR and LF, then canonicalises. False, with nothing written,
// for text without a scheme. trim_path_end only affects path URLs.
bool Canonicalize(const char* spec, int spec_len, bool trim_path_end, QueryCharsetConverter* charset_converter,
    CanonOutput* output, Parsed* output_parsed);
bool Canonicalize(const wchar_t* spec, int spec_len, bool trim_path_end, QueryCharsetConverter* charset_converter,
    CanonOutput* output, Parsed* output_parsed);

// base_spec is the canonical text of a valid URL. False, with nothing
// written, when the reference cannot be used with this base.
bool ResolveRelative(const char* base_spec, int base_spec_len, const Parsed& base_parsed, const char* relative,
    int relative_length, QueryCharsetConverter* charset_converter, CanonOutput* output, Parsed* output_parsed);
bool ResolveRelative(const char* base_spec, int base_spec_len, const Parsed& base_parsed, const wchar_t* relative,
    int relative_length, QueryCharsetConverter* charset_converter, CanonOutput* output, Parsed* output_parsed);

// A replaced scheme is applied first, so the other replacements work on a
// URL of the new kind.
bool ReplaceComponents(const char* spec, int spec_len, const Parsed& parsed, const Replacements<char>& replacements,
    QueryCharsetConverter* charset_converter, CanonOutput* output, Parsed* out_parsed);
bool ReplaceComponents(const char* spec, int spec_len, const Parsed& parsed, const Replacements<wchar_t>& replacements,
    QueryCharsetConverter* charset_converter, CanonOutput* output, Parsed* out_parsed);

// Whether the text's scheme equals compare (lower case), ignoring ASCII case.
// found_scheme, when given, receives the scheme ({0, -1} without one).
bool FindAndCompareScheme(const char* str, int str_len, const char* compare, Component* found_scheme);
bool FindAndCompareScheme(const wchar_t* str, int str_len, const char* compare, Component* found_scheme);

// Whether a canonical host lies in a canonical domain: the host is the
// domain (a trailing '.' aside) or ends with it right after a '.'.
bool DomainIs(base::StringPiece canonical_host, base::StringPiece canonical_domain);

// Whether the host is an IPv4 literal (any accepted form) or a bracketed
// IPv6 literal.
bool HostIsIPAddress(base::StringPiece host);

}  // namespace url
