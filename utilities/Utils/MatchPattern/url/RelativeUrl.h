#pragma once

// Resolution of a reference against a canonical base URL, in two steps:
// IsRelativeURL tells whether the reference can be used with the base and
// which part of it is relative; ResolveRelativeURL combines that part with
// the base and writes the canonical result. The base is narrow canonical
// text; the reference is narrow or wide.

#include "Utils/MatchPattern/url/CanonOutput.h"
#include "Utils/MatchPattern/url/Parsed.h"
#include "Utils/MatchPattern/url/QueryCanon.h"

namespace url {

// False: the reference cannot be used with this base. True with
// *is_relative false: the reference is absolute. True with *is_relative
// true: *relative_component is the relative part.
bool IsRelativeURL(const char* base, const Parsed& base_parsed, const char* fragment, int fragment_len,
    bool is_base_hierarchical, bool* is_relative, Component* relative_component);
bool IsRelativeURL(const char* base, const Parsed& base_parsed, const wchar_t* fragment, int fragment_len,
    bool is_base_hierarchical, bool* is_relative, Component* relative_component);

// Writes the base combined with the relative part; false when the result is
// invalid or the base has no path (the base text is then written as it is).
bool ResolveRelativeURL(const char* base_url, const Parsed& base_parsed, bool base_is_file, const char* relative_url,
    const Component& relative_component, QueryCharsetConverter* query_converter, CanonOutput* output,
    Parsed* out_parsed);
bool ResolveRelativeURL(const char* base_url, const Parsed& base_parsed, bool base_is_file, const wchar_t* relative_url,
    const Component& relative_component, QueryCharsetConverter* query_converter, CanonOutput* output,
    Parsed* out_parsed);

}  // namespace url
