#pragma once

// Canonical form of "file:" URLs: "file://", the canonical host (possibly
// empty), a path of at least "/", query and ref; never a username, password
// or port. Such a URL is invalid when its host or its path is.

#include "Utils/MatchPattern/url/CanonOutput.h"
#include "Utils/MatchPattern/url/Parsed.h"
#include "Utils/MatchPattern/url/QueryCanon.h"
#include "Utils/MatchPattern/url/Replacements.h"

namespace url {

bool CanonicalizeFileURL(const char* spec, int spec_len, const Parsed& parsed, QueryCharsetConverter* query_converter,
    CanonOutput* output, Parsed* new_parsed);
bool CanonicalizeFileURL(const wchar_t* spec, int spec_len, const Parsed& parsed,
    QueryCharsetConverter* query_converter, CanonOutput* output, Parsed* new_parsed);

bool ReplaceFileURL(const char* base, const Parsed& base_parsed, const Replacements<char>& replacements,
    QueryCharsetConverter* query_converter, CanonOutput* output, Parsed* new_parsed);
bool ReplaceFileURL(const char* base, const Parsed& base_parsed, const Replacements<wchar_t>& replacements,
    QueryCharsetConverter* query_converter, CanonOutput* output, Parsed* new_parsed);

// A file: URL without a host whose canonical path starts with "//" would be
// read back with the extra slashes taken for the "//" before the host, so
// only one is kept: "file:////a" and "file:///a" name the same file. path
// must be the last component written to the output.
void CollapseLeadingSlashesOfHostlessFilePath(const Component& host, CanonOutput* output, Component* path);

// The path of a file: URL: the canonical path, or "/" for an empty one.
bool FileCanonicalizePath(const char* spec, const Component& path, CanonOutput* output, Component* out_path);
bool FileCanonicalizePath(const wchar_t* spec, const Component& path, CanonOutput* output, Component* out_path);

}  // namespace url
