#pragma once

// Text conversions, the bottom of the program: they use nothing else of ours.
// Inside the program text is wide (one Unicode code point per wchar_t);
// files, sockets and HTTP carry UTF-8. All functions are stateless and may be
// called from any thread.
//
// Two families convert whole texts:
// - the strict edge conversions WideToUTF8 and UTF8ToWide never return
//   partial or replacement text and raise std::range_error for input that has
//   no exact form on the other side; give them only text known to be valid;
// - the replacing base:: conversions never fail: each undecodable piece of
//   input becomes one U+FFFD (see below).
// Both, and every other reader or writer of UTF-8 in the program, stand on the
// one set of character routines in namespace base below.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// UTF-8 text of a wide string. Throws std::range_error
// ("wstring_convert: to_bytes error") for a surrogate (U+D800-U+DFFF) or a
// value above U+10FFFF.
std::string WideToUTF8(const std::wstring& text);

// Wide text of well-formed UTF-8 (RFC 3629). A byte-order mark is kept as
// U+FEFF. Throws std::range_error ("wstring_convert: from_bytes error") for a
// malformed, overlong or truncated sequence, an encoded surrogate or a value
// above U+10FFFF.
std::wstring UTF8ToWide(const std::string& text);

// Standard Base64 (RFC 4648 alphabet) of arbitrary bytes, padded with '=' to
// a multiple of four characters, on one line.
std::string Base64Encode(const std::string& bytes);

// Bytes of Base64 text. Characters outside the standard alphabet (white
// space, '=', '-', '_') are skipped and trailing bits that do not complete a
// byte are dropped; never fails.
std::string Base64Decode(const std::string& text);

namespace base {

inline constexpr uint32_t kErrorCodePoint = 0xFFFD;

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

// Decodes the sequence starting at *index of src[0, length) by the table of
// well-formed byte sequences of the Unicode Standard. On success stores its
// code point (always a valid one) and returns true. On an ill-formed or
// cut-short sequence stores kDecodeError and returns false; the maximal
// subpart (the lead alone, or the lead and every following byte that still
// fitted) is consumed. Either way *index is left on the last byte consumed.
// Precondition: 0 <= *index < length.
bool DecodeUtf8Sequence(const char* src, int32_t length, int32_t* index, uint32_t* code_point);

}  // namespace internal

// Decodes one character at *char_index; leaves *char_index on its last unit.
// Stores all bits set after a UTF-8 error. Answers whether the code point is
// valid. Readers of wide text take a UTF-16 surrogate pair stored in two
// elements as one code point; a wide surrogate that is not a lead followed by
// a trail inside the source answers false and stores nothing.
bool ReadUnicodeCharacter(const char* src, int32_t src_len, int32_t* char_index, uint32_t* code_point_out);
bool ReadUnicodeCharacter(const wchar_t* src, int32_t src_len, int32_t* char_index, uint32_t* code_point);

// Appends the UTF-8 form (1-4 bytes); the code point is not validated.
size_t WriteUnicodeCharacter(uint32_t code_point, std::string* output);
// Appends one element up to U+FFFF, a surrogate pair of two elements above.
size_t WriteUnicodeCharacter(uint32_t code_point, std::wstring* output);

// Well-formed UTF-8 of valid characters (no noncharacters).
bool IsStringUTF8(std::string_view str);
// Well-formed UTF-8 of valid code points (noncharacters allowed): exactly the
// text UTF8ToWide above accepts.
bool IsStringUTF8AllowingNoncharacters(std::string_view str);

// Every element is a Unicode scalar value: exactly the text WideToUTF8 above
// accepts.
bool IsWideStringValid(std::wstring_view str);

// The replacing conversions: each undecodable piece of input (the maximal
// subpart of an ill-formed UTF-8 sequence, a lone surrogate element, an
// element above U+10FFFF) becomes one U+FFFD, and the boolean form then
// answers false. UTF-8 becomes one element per code point. Wide lengths are
// signed 32-bit counts.
bool UTF8ToWide(const char* src, size_t src_len, std::wstring* output);
std::wstring UTF8ToWide(std::string_view utf8);
std::string WideToUTF8(std::wstring_view wide);
// The length in bytes of WideToUTF8(wide), without making it.
size_t UTF8Length(std::wstring_view wide);

}  // namespace base
