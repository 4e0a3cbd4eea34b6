#pragma once

// The component canonicalisers the whole-URL canonicalisers build on:
// removal of tab, CR and LF before parsing, and the canonical scheme, user
// information, port, ref and host. Each appends its canonical form to the
// output, reports where it wrote it, and returns whether the input component
// was valid. None stops early: invalid input is still written, escaped, so
// an invalid URL shows what was wrong. Narrow input is UTF-8, wide input one
// code point per unit; the output is always narrow.

#include "Utils/MatchPattern/url/CanonOutput.h"
#include "Utils/MatchPattern/url/IpAddressCanon.h"
#include "Utils/MatchPattern/url/Parsed.h"

namespace url {

// Returns the text to parse: the input itself when it holds no tab, CR or LF
// (or is a "data:" URL), else a copy without them in buffer. The flag, when
// given, is set (never cleared) when characters were removed and the input
// holds '<'.
const char* RemoveURLWhitespace(
    const char* input, int input_len, CanonOutputT<char>* buffer, int* output_len, bool* potentially_dangling_markup);
const wchar_t* RemoveURLWhitespace(const wchar_t* input, int input_len, CanonOutputT<wchar_t>* buffer, int* output_len,
    bool* potentially_dangling_markup);

// The canonical scheme character of a code unit ('A' gives 'a'), or 0.
char CanonicalSchemeChar(wchar_t ch);

// Writes the scheme and its ':'. False for an empty scheme, one that does
// not start with a letter, or one holding other than letters, digits, '+',
// '-' and '.'.
bool CanonicalizeScheme(const char* spec, const Component& scheme, CanonOutput* output, Component* out_scheme);
bool CanonicalizeScheme(const wchar_t* spec, const Component& scheme, CanonOutput* output, Component* out_scheme);

// Writes "user:password@", leaving out what is empty; always true.
bool CanonicalizeUserInfo(const char* username_source, const Component& username, const char* password_source,
    const Component& password, CanonOutput* output, Component* out_username, Component* out_password);
bool CanonicalizeUserInfo(const wchar_t* username_source, const Component& username, const wchar_t* password_source,
    const Component& password, CanonOutput* output, Component* out_username, Component* out_password);

// Writes ":port" unless the port is absent, empty or the scheme's default
// (-1 for none). False for an invalid port, whose text is still written.
bool CanonicalizePort(
    const char* spec, const Component& port, int default_port_for_scheme, CanonOutput* output, Component* out_port);
bool CanonicalizePort(
    const wchar_t* spec, const Component& port, int default_port_for_scheme, CanonOutput* output, Component* out_port);

// Writes "#" and the fragment; a fragment never makes a URL invalid.
void CanonicalizeRef(const char* spec, const Component& ref, CanonOutput* output, Component* out_ref);
void CanonicalizeRef(const wchar_t* spec, const Component& ref, CanonOutput* output, Component* out_ref);

// Writes the canonical host, an IP literal in its canonical address form.
// False when the host is broken.
bool CanonicalizeHost(const char* spec, const Component& host, CanonOutput* output, Component* out_host);
bool CanonicalizeHost(const wchar_t* spec, const Component& host, CanonOutput* output, Component* out_host);

// The same, with the whole result (family, address, output position) in
// host_info.
void CanonicalizeHostVerbose(const char* spec, const Component& host, CanonOutput* output, CanonHostInfo* host_info);
void CanonicalizeHostVerbose(const wchar_t* spec, const Component& host, CanonOutput* output, CanonHostInfo* host_info);

}  // namespace url
