#pragma once

// Splitting URL text into components without changing it. The parsers work
// in place on the caller's text, never allocate and never fail: every input,
// including empty text, gives a result in which missing components are
// absent. Each exists for narrow (UTF-8) and wide text with the same rules;
// positions count code units.

#include "Utils/MatchPattern/url/Parsed.h"

namespace url {

// Finds the scheme: from the first character that is not a control or space
// up to the first ':'. False, and the component untouched, without a ':'.
bool ExtractScheme(const char* url, int url_len, Component* scheme);
bool ExtractScheme(const wchar_t* url, int url_len, Component* scheme);

// URLs with an authority ("scheme://user:pass@host:port/path?query#ref").
void ParseStandardURL(const char* url, int url_len, Parsed* parsed);
void ParseStandardURL(const wchar_t* url, int url_len, Parsed* parsed);

// The part of a standard URL after "scheme:", starting at after_scheme.
void ParseAfterScheme(const char* spec, int spec_len, int after_scheme, Parsed* parsed);
void ParseAfterScheme(const wchar_t* spec, int spec_len, int after_scheme, Parsed* parsed);

// Splits an authority at its last '@' and at the port's ':'.
void ParseAuthority(const char* spec, const Component& auth, Component* username, Component* password,
    Component* hostname, Component* port_num);
void ParseAuthority(const wchar_t* spec, const Component& auth, Component* username, Component* password,
    Component* hostname, Component* port_num);

// The port number, PORT_UNSPECIFIED for an absent or empty port, or
// PORT_INVALID.
int ParsePort(const char* url, const Component& port);
int ParsePort(const wchar_t* url, const Component& port);

// Splits a path into path, query and ref.
void ParsePathInternal(const char* spec, const Component& path, Component* filepath, Component* query, Component* ref);
void ParsePathInternal(
    const wchar_t* spec, const Component& path, Component* filepath, Component* query, Component* ref);

// URLs that are a scheme and a path ("about:blank", "javascript:...").
void ParsePathURL(const char* url, int url_len, bool trim_path_end, Parsed* parsed);
void ParsePathURL(const wchar_t* url, int url_len, bool trim_path_end, Parsed* parsed);

// "mailto:" URLs: a path and a query, no ref.
void ParseMailtoURL(const char* url, int url_len, Parsed* parsed);
void ParseMailtoURL(const wchar_t* url, int url_len, Parsed* parsed);

// "file:" URLs: an optional host and a path; text without a scheme that
// starts with a slash is a path. Username, password and port are absent.
void ParseFileURL(const char* url, int url_len, Parsed* parsed);
void ParseFileURL(const wchar_t* url, int url_len, Parsed* parsed);

// "filesystem:" URLs: the inner URL (standard or file:) goes to
// inner_parsed with only its first path segment as its path; the rest of
// that path, the query and the ref are the outer URL's.
void ParseFileSystemURL(const char* url, int url_len, Parsed* parsed);
void ParseFileSystemURL(const wchar_t* url, int url_len, Parsed* parsed);

// The last segment of a path, without ";" parameters.
void ExtractFileName(const char* url, const Component& path, Component* file_name);
void ExtractFileName(const wchar_t* url, const Component& path, Component* file_name);

// Takes the first "key=value" pair off the query; false when the query is
// absent or empty. Call until false to walk every pair.
bool ExtractQueryKeyValue(const char* url, Component* query, Component* key, Component* value);
bool ExtractQueryKeyValue(const wchar_t* url, Component* query, Component* key, Component* value);

}  // namespace url
