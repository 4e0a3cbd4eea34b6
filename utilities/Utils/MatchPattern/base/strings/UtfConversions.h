#pragma once

// Conversions between UTF-8 and wide text, whole texts or one character at a
// time, and conversions that record how offsets move.
//
// Conversions never fail: each undecodable piece of input (the maximal
// subpart of an ill-formed UTF-8 sequence, a lone surrogate element, an
// element above U+10FFFF) becomes one U+FFFD, and the boolean forms then
// answer false. Readers of wide text take a UTF-16 surrogate pair stored in
// two elements as one code point. Lengths and indices are signed 32-bit
// counts: inputs of 2^31 units or more are outside their range.
//
// These replace undecodable text; the program's edge conversions that throw
// instead are a different family and live in Utils/Base.

#include "Utils/MatchPattern/base/strings/OffsetAdjuster.h"
#include "Utils/MatchPattern/base/strings/StringPiece.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace base {

inline constexpr uint32_t kErrorCodePoint = 0xFFFD;

// Decodes one character at *char_index; leaves *char_index on its last unit.
// Stores all bits set after a UTF-8 error. Answers whether the code point is
// valid. A wide surrogate that is not a lead followed by a trail inside the
// source answers false and stores nothing.
bool ReadUnicodeCharacter(const char* src, int32_t src_len, int32_t* char_index, uint32_t* code_point_out);
bool ReadUnicodeCharacter(const wchar_t* src, int32_t src_len, int32_t* char_index, uint32_t* code_point);

// Appends the UTF-8 form (1-4 bytes); the code point is not validated.
size_t WriteUnicodeCharacter(uint32_t code_point, std::string* output);
// Appends one element up to U+FFFF, a surrogate pair of two elements above.
size_t WriteUnicodeCharacter(uint32_t code_point, std::wstring* output);

void PrepareForUTF8Output(const wchar_t* src, size_t src_len, std::string* output);
void PrepareForUTF16Or32Output(const char* src, size_t src_len, std::wstring* output);

// One element per code point.
bool UTF8ToWide(const char* src, size_t src_len, std::wstring* output);
std::wstring UTF8ToWide(StringPiece utf8);
bool UTF8ToUTF16(const char* src, size_t src_len, std::wstring* output);
std::wstring UTF8ToUTF16(StringPiece utf8);

std::string WideToUTF8(StringPiece16 wide);

// Each byte widened as a signed char; meant for ASCII input.
std::wstring ASCIIToUTF16(StringPiece ascii);
// The low 8 bits of each element; meant for ASCII input.
std::string UTF16ToASCII(StringPiece16 utf16);

// Code points above U+FFFF become surrogate pairs; one adjustment per input
// character whose length changed.
bool UTF8ToWideWithAdjustments(const char* src, size_t src_len, std::wstring* output,
                               OffsetAdjuster::Adjustments* adjustments);
std::wstring UTF8ToWideWithAdjustments(StringPiece utf8, OffsetAdjuster::Adjustments* adjustments);

// Offsets beyond the input become npos; the rest are mapped into the output.
std::wstring UTF8ToWideAndAdjustOffsets(StringPiece utf8, std::vector<size_t>* offsets_for_adjustment);
std::string WideToUTF8AndAdjustOffsets(StringPiece16 wide, std::vector<size_t>* offsets_for_adjustment);

// Inserts the UTF-8 form of the wide view as a formatted string insertion.
std::ostream& operator<<(std::ostream& out, StringPiece16 wide);

}  // namespace base
