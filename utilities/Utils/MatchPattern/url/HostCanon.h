#pragma once

// Canonical form of the host text of a URL: ASCII letters lower-cased, a
// fixed set of characters percent-escaped, invalid characters escaped and
// reported. Only ASCII host names are supported: a host holding "%" or any
// non-ASCII character is refused as a whole (nothing written, a warning in
// the program log). IP literals are recognised afterwards by the host entry
// points of the component canonicalisers.

#include "Utils/MatchPattern/url/CanonOutput.h"
#include "Utils/MatchPattern/url/Parsed.h"

namespace url {

// Appends the canonical host and returns whether it is valid. An empty or
// absent host writes nothing and is valid here.
bool CanonicalizeHostSubstring(const char* spec, const Component& host, CanonOutput* output);
bool CanonicalizeHostSubstring(const wchar_t* spec, const Component& host, CanonOutput* output);

}  // namespace url
