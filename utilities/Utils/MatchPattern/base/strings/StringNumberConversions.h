#pragma once

// Integers to decimal text, strict text-to-integer parsing, and
// hexadecimal encoding of bytes.
//
// The parsers accept one optional sign followed by digits and nothing else.
// Every parser writes its output in every case and answers true only when
// the whole text was a number in range:
//   - nothing parsed, a sign without digits, a leading non-digit, or '-' for
//     an unsigned target: 0;
//   - a bad character after some digits: the value accumulated before it;
//   - overflow / underflow: the type's maximum / minimum;
//   - leading white space: the value as parsed, but false.

#include "Utils/MatchPattern/base/Check.h"
#include "Utils/MatchPattern/base/strings/StringPiece.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace base {
namespace internal {

// Decimal digits with a '-' for negative values; no '+', no leading zeros,
// no grouping.
template <typename STR, typename INT>
STR IntToStringT(INT value)
{
    using CHR = typename STR::value_type;
    using UINT = std::make_unsigned_t<INT>;
    constexpr size_t kOutputBufSize = 3 * sizeof(INT) + (std::is_signed_v<INT> ? 1 : 0);

    const bool negative = value < 0;
    UINT magnitude = negative ? static_cast<UINT>(0) - static_cast<UINT>(value) : static_cast<UINT>(value);
    CHR outbuf[kOutputBufSize];
    CHR* const end = outbuf + kOutputBufSize;
    CHR* i = end;
    do {
        --i;
        URL_CHECK(i != outbuf);
        *i = static_cast<CHR>('0' + static_cast<int>(magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) {
        --i;
        URL_CHECK(i != outbuf);
        *i = static_cast<CHR>('-');
    }
    return STR(i, end);
}

}  // namespace internal

bool StringToInt(StringPiece input, int* output);
bool StringToInt(StringPiece16 input, int* output);
bool StringToUint(StringPiece input, unsigned* output);
bool StringToUint(StringPiece16 input, unsigned* output);
bool StringToInt64(StringPiece input, int64_t* output);
bool StringToInt64(StringPiece16 input, int64_t* output);
bool StringToUint64(StringPiece input, uint64_t* output);
bool StringToUint64(StringPiece16 input, uint64_t* output);
bool StringToSizeT(StringPiece input, size_t* output);
bool StringToSizeT(StringPiece16 input, size_t* output);

// Hexadecimal digits of either case, after an optional sign and an optional
// "0x"/"0X" prefix (a prefix only when a digit follows it).
bool HexStringToInt(StringPiece input, int* output);
bool HexStringToUInt(StringPiece input, uint32_t* output);
bool HexStringToInt64(StringPiece input, int64_t* output);
bool HexStringToUInt64(StringPiece input, uint64_t* output);

// Two upper-case hexadecimal digits per byte.
std::string HexEncode(const void* bytes, size_t size);

}  // namespace base
