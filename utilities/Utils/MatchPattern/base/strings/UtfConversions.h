#pragma once

// Conversions between UTF-8 and wide text that record how offsets move, the
// UTF-16 spellings of the replacing conversions, and the conversions of views.
// The character routines and the replacing whole-text conversions they stand
// on (base::UTF8ToWide, base::WideToUTF8, base::IsStringUTF8) live with the
// program's text conversions and come with this header.
//
// Conversions never fail: each undecodable piece of input (the maximal
// subpart of an ill-formed UTF-8 sequence, a lone surrogate element, an
// element above U+10FFFF) becomes one U+FFFD, and the boolean forms then
// answer false. Readers of wide text take a UTF-16 surrogate pair stored in
// two elements as one code point. Lengths and indices are signed 32-bit
// counts: inputs of 2^31 units or more are outside their range.

#include "Utils/Base/TextConversions.h"
#include "Utils/MatchPattern/base/strings/OffsetAdjuster.h"
#include "Utils/MatchPattern/base/strings/StringPiece.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace base {

void PrepareForUTF8Output(const wchar_t* src, size_t src_len, std::string* output);
void PrepareForUTF16Or32Output(const char* src, size_t src_len, std::wstring* output);

bool UTF8ToUTF16(const char* src, size_t src_len, std::wstring* output);
std::wstring UTF8ToUTF16(StringPiece utf8);

// Each byte widened as a signed char; meant for ASCII input.
std::wstring ASCIIToUTF16(StringPiece ascii);
// The low 8 bits of each element; meant for ASCII input.
std::string UTF16ToASCII(StringPiece16 utf16);

// Code points above U+FFFF become surrogate pairs; one adjustment per input
// character whose length changed.
bool UTF8ToWideWithAdjustments(
    const char* src, size_t src_len, std::wstring* output, OffsetAdjuster::Adjustments* adjustments);
std::wstring UTF8ToWideWithAdjustments(StringPiece utf8, OffsetAdjuster::Adjustments* adjustments);

// Offsets beyond the input become npos; the rest are mapped into the output.
std::wstring UTF8ToWideAndAdjustOffsets(StringPiece utf8, std::vector<size_t>* offsets_for_adjustment);
std::string WideToUTF8AndAdjustOffsets(StringPiece16 wide, std::vector<size_t>* offsets_for_adjustment);

// Inserts the UTF-8 form of the wide view as a formatted string insertion.
std::ostream& operator<<(std::ostream& out, StringPiece16 wide);

}  // namespace base
