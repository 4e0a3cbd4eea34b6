#pragma once

// Canonical form of "filesystem:" URLs: "filesystem:", the canonical inner
// URL (a standard URL without user information, or "file://" and a path)
// whose path is only the storage type, then the outer path, query and ref.
// Only a valid result carries the inner components; the storage type must
// be more than "/".

#include "Utils/MatchPattern/url/CanonOutput.h"
#include "Utils/MatchPattern/url/Parsed.h"
#include "Utils/MatchPattern/url/QueryCanon.h"
#include "Utils/MatchPattern/url/Replacements.h"

namespace url {

bool CanonicalizeFileSystemURL(const char* spec, int spec_len, const Parsed& parsed,
    QueryCharsetConverter* query_converter, CanonOutput* output, Parsed* new_parsed);
bool CanonicalizeFileSystemURL(const wchar_t* spec, int spec_len, const Parsed& parsed,
    QueryCharsetConverter* query_converter, CanonOutput* output, Parsed* new_parsed);

bool ReplaceFileSystemURL(const char* base, const Parsed& base_parsed, const Replacements<char>& replacements,
    QueryCharsetConverter* query_converter, CanonOutput* output, Parsed* new_parsed);
bool ReplaceFileSystemURL(const char* base, const Parsed& base_parsed, const Replacements<wchar_t>& replacements,
    QueryCharsetConverter* query_converter, CanonOutput* output, Parsed* new_parsed);

}  // namespace url
