#pragma once

// Canonical form of URLs whose scheme is registered as standard: scheme,
// "//", the authority parts the scheme type keeps, a path of at least "/",
// query and ref. Such a URL is valid only with a non-empty host. The
// default port of the scheme is never written. The replacer rebuilds a
// canonical standard URL with some components replaced.

#include "Utils/MatchPattern/url/CanonOutput.h"
#include "Utils/MatchPattern/url/Parsed.h"
#include "Utils/MatchPattern/url/QueryCanon.h"
#include "Utils/MatchPattern/url/Replacements.h"
#include "Utils/MatchPattern/url/SchemeRegistry.h"

namespace url {

// 80 for "http" and "ws", 443 for "https" and "wss", 21 for "ftp", -1 for
// any other scheme; the scheme is compared over scheme_len only.
int DefaultPortForScheme(const char* scheme, int scheme_len);

bool CanonicalizeStandardURL(const char* spec, int spec_len, const Parsed& parsed, SchemeType scheme_type,
    QueryCharsetConverter* query_converter, CanonOutput* output, Parsed* new_parsed);
bool CanonicalizeStandardURL(const wchar_t* spec, int spec_len, const Parsed& parsed, SchemeType scheme_type,
    QueryCharsetConverter* query_converter, CanonOutput* output, Parsed* new_parsed);

bool ReplaceStandardURL(const char* base, const Parsed& base_parsed, const Replacements<char>& replacements,
    SchemeType scheme_type, QueryCharsetConverter* query_converter, CanonOutput* output, Parsed* new_parsed);
bool ReplaceStandardURL(const char* base, const Parsed& base_parsed, const Replacements<wchar_t>& replacements,
    SchemeType scheme_type, QueryCharsetConverter* query_converter, CanonOutput* output, Parsed* new_parsed);

}  // namespace url
