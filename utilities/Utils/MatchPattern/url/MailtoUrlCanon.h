#pragma once

// Canonical form of "mailto:" URLs: "mailto:", the path with spaces,
// controls, the characters " < > ` { | } and non-ASCII escaped, and the
// query. A mailto: URL never keeps a ref. It is invalid only when its path
// holds an invalid code point (written as U+FFFD).

#include "Utils/MatchPattern/url/CanonOutput.h"
#include "Utils/MatchPattern/url/Parsed.h"
#include "Utils/MatchPattern/url/Replacements.h"

namespace url {

bool CanonicalizeMailtoURL(
    const char* spec, int spec_len, const Parsed& parsed, CanonOutput* output, Parsed* new_parsed);
bool CanonicalizeMailtoURL(
    const wchar_t* spec, int spec_len, const Parsed& parsed, CanonOutput* output, Parsed* new_parsed);

bool ReplaceMailtoURL(const char* base, const Parsed& base_parsed, const Replacements<char>& replacements,
    CanonOutput* output, Parsed* new_parsed);
bool ReplaceMailtoURL(const char* base, const Parsed& base_parsed, const Replacements<wchar_t>& replacements,
    CanonOutput* output, Parsed* new_parsed);

}  // namespace url
