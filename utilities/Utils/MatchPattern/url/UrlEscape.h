#pragma once

// Percent-escape decoding of URL text into wide text, and percent-encoding
// of a URI component. Neither fails: malformed escapes stay as written and
// invalid UTF-8 becomes U+FFFD (or, in the isomorphic mode, one unit per
// byte). Both append to what the output already holds.

#include "Utils/MatchPattern/url/CanonOutput.h"

namespace url {

enum class DecodeURLMode {
    // Each invalid UTF-8 sequence becomes U+FFFD.
    Utf8 = 0,
    // Invalid UTF-8 anywhere makes the whole result one unit per byte.
    Utf8OrIsomorphic = 1,
};

// Decodes every "%" followed by two hex digits, reads the bytes as UTF-8 and
// appends the text as UTF-16 units (surrogate pairs above U+FFFF).
void DecodeURLEscapeSequences(const char* input, int length, DecodeURLMode mode, CanonOutputW* output);

// Escapes every byte other than ASCII letters, digits and ! ( ) * - . _ ~
// as "%" and two upper-case hex digits.
void EncodeURIComponent(const char* input, int length, CanonOutput* output);

}  // namespace url
