#pragma once

// Canonical paths of hierarchical URLs: a leading "/", backslashes turned
// into slashes, "." and ".." segments (also written as "%2e") resolved,
// characters outside a fixed set percent-escaped, escapes of unreserved
// characters decoded and other escapes kept as written. The whole path is
// always written; false reports "%00", a NUL, or (wide input) invalid
// UTF-16, and makes the URL invalid.

#include "Utils/MatchPattern/url/CanonOutput.h"
#include "Utils/MatchPattern/url/Parsed.h"

namespace url {

// Writes the canonical path and records where it lies in the output.
bool CanonicalizePath(const char* spec, const Component& path, CanonOutput* output, Component* out_path);
bool CanonicalizePath(const wchar_t* spec, const Component& path, CanonOutput* output, Component* out_path);

// Appends path text to a path already started in the output. path_begin_in_output
// is the output position of the path's first "/"; ".." never climbs above it.
bool CanonicalizePartialPath(const char* spec, const Component& path, int path_begin_in_output, CanonOutput* output);
bool CanonicalizePartialPath(const wchar_t* spec, const Component& path, int path_begin_in_output, CanonOutput* output);

}  // namespace url
