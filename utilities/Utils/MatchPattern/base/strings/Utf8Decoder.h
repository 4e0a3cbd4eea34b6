#pragma once

// Decoding of one UTF-8 sequence by the table of well-formed byte sequences
// of the Unicode Standard, and the code point classes the text routines use.

#include <cstdint>

namespace base {

// Below U+D800, or U+E000 to U+10FFFF.
inline bool IsValidCodepoint(uint32_t code_point)
{
    return code_point < 0xD800u || (code_point >= 0xE000u && code_point <= 0x10FFFFu);
}

// A valid code point that is no noncharacter (U+FDD0 to U+FDEF, and every
// code point whose low 16 bits are FFFE or FFFF).
inline bool IsValidCharacter(uint32_t code_point)
{
    return IsValidCodepoint(code_point) && !(code_point >= 0xFDD0u && code_point <= 0xFDEFu) &&
           (code_point & 0xFFFEu) != 0xFFFEu;
}

namespace internal {

inline constexpr uint32_t kDecodeError = 0xFFFFFFFFu;

// Decodes the sequence starting at *index of src[0, length). On success
// stores its code point and returns true. On an ill-formed or cut-short
// sequence stores kDecodeError and returns false; the maximal subpart (the
// lead alone, or the lead and every following byte that still fitted) is
// consumed. Either way *index is left on the last byte consumed.
// Precondition: 0 <= *index < length.
bool DecodeUtf8Sequence(const char* src, int32_t length, int32_t* index, uint32_t* code_point);

}  // namespace internal
}  // namespace base
