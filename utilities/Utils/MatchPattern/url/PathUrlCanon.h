#pragma once

// Canonical form of URLs of schemes that are neither standard, file,
// filesystem nor mailto ("about:", "data:", "javascript:", unregistered
// schemes): the scheme, then path, query and ref almost as written, with
// only controls, DEL and non-ASCII escaped (as UTF-8). Such a URL is invalid
// only when its scheme is.

#include "Utils/MatchPattern/url/CanonOutput.h"
#include "Utils/MatchPattern/url/Parsed.h"
#include "Utils/MatchPattern/url/Replacements.h"

namespace url {

bool CanonicalizePathURL(const char* spec, int spec_len, const Parsed& parsed, CanonOutput* output, Parsed* new_parsed);
bool CanonicalizePathURL(
    const wchar_t* spec, int spec_len, const Parsed& parsed, CanonOutput* output, Parsed* new_parsed);

bool ReplacePathURL(const char* base, const Parsed& base_parsed, const Replacements<char>& replacements,
    CanonOutput* output, Parsed* new_parsed);
bool ReplacePathURL(const char* base, const Parsed& base_parsed, const Replacements<wchar_t>& replacements,
    CanonOutput* output, Parsed* new_parsed);

// Writes the separator (unless it is 0) and the component; an absent
// component writes nothing and stays absent.
void CanonicalizePathURLComponent(
    const char* source, const Component& component, char separator, CanonOutput* output, Component* new_component);
void CanonicalizePathURLComponent(
    const wchar_t* source, const Component& component, char separator, CanonOutput* output, Component* new_component);

}  // namespace url
