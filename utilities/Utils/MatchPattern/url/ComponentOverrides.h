#pragma once

// Applies a Replacements request to the component sources of a canonical
// URL before it is canonicalised again. Replaced components are read from
// the replacement texts; wide replacement texts are first converted to
// UTF-8 (invalid code points as U+FFFD) in a caller's buffer.

#include "Utils/MatchPattern/url/CanonOutput.h"
#include "Utils/MatchPattern/url/Parsed.h"
#include "Utils/MatchPattern/url/Replacements.h"

namespace url {

// Takes the source and component of every replaced component. An absent
// host is then made empty.
void SetupOverrideComponents(
    const char* base, const Replacements<char>& repl, URLComponentSource<char>* source, Parsed* parsed);

// The same for wide replacements, read from utf8_buffer afterwards. False
// when a replacement text held an invalid code point.
bool SetupWideOverrideComponents(const char* base, const Replacements<wchar_t>& repl, CanonOutput* utf8_buffer,
    URLComponentSource<char>* source, Parsed* parsed);

}  // namespace url
