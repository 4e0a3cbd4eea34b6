#pragma once

// Decoding of percent-escaped URL text.
//
// UnescapeURLComponent decodes only what its rule set allows and never what
// could change how a URL is read or shown: control characters stay escaped,
// and so do well-formed UTF-8 characters that are invisible, spacing,
// bidirectional or otherwise deceptive. Bytes that form no well-formed UTF-8
// character are decoded as raw bytes. The binary forms decode every escape;
// the safe binary form refuses escapes of control bytes (and optionally of
// path separators). A '%' that starts no escape is copied unchanged; nothing
// here throws.

#include "Utils/MatchPattern/base/strings/OffsetAdjuster.h"
#include "Utils/MatchPattern/base/strings/StringPiece.h"

#include <cstdint>
#include <set>
#include <string>

namespace base {

class UnescapeRule {
public:
    using Type = uint32_t;

    enum : Type {
        // Nothing is decoded.
        NONE = 0,
        // The always-decoded characters: '"', '-', digits, '<', '>', letters,
        // '_', '~', and non-ASCII characters that are not deceptive.
        NORMAL = 1 << 0,
        // Also %20.
        SPACES = 1 << 1,
        // Also '/' and '\'.
        PATH_SEPARATORS = 1 << 2,
        // Also every other ASCII character from '!' to DEL.
        URL_SPECIAL_CHARS_EXCEPT_PATH_SEPARATORS = 1 << 3,
        // A literal '+' becomes a space.
        REPLACE_PLUS_WITH_SPACE = 1 << 4,
    };
};

std::string UnescapeURLComponent(StringPiece escaped_text, UnescapeRule::Type rules);

// Unescapes and converts the result from UTF-8 to wide text; adjustments (if
// given) map offsets of the escaped text into the result. When the decoded
// bytes are no valid UTF-8, converts the escaped text itself instead.
std::wstring UnescapeAndDecodeUTF8URLComponentWithAdjustments(
    StringPiece text, UnescapeRule::Type rules, OffsetAdjuster::Adjustments* adjustments);

// Decodes every escape into raw bytes. rules must be NORMAL, optionally with
// REPLACE_PLUS_WITH_SPACE; anything else is written as an internal check.
std::string UnescapeBinaryURLComponent(StringPiece escaped_text, UnescapeRule::Type rules);

// As UnescapeBinaryURLComponent with NORMAL, but answers false with an
// empty output when the text escapes a byte 0x00-0x1F, or '/' or '\' when
// fail_on_path_separators is true.
bool UnescapeBinaryURLComponentSafe(
    StringPiece escaped_text, bool fail_on_path_separators, std::string* unescaped_text);

// Whether any escape in the text decodes to one of the bytes.
bool ContainsEncodedBytes(StringPiece escaped_text, const std::set<unsigned char>& bytes);

}  // namespace base
