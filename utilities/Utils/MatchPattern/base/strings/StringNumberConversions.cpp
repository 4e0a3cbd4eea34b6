/*
 * Turns text into integers and bytes into hexadecimal text. Each public parser picks an integer
 * type and a base and hands over to ParseInteger, which deals with leading white space, the sign
 * and a hexadecimal prefix, then passes the remaining range to ParseDigits. That function
 * accumulates digits, clamps at the type's limits and stops at the first character that is not a
 * digit. HexEncode stands apart and shares no code with the parsers.
 */
#include "Utils/MatchPattern/base/strings/StringNumberConversions.h"

#include <limits>
#include <stdexcept>

namespace base {
namespace {

// White space as the "C" locale classifies it; the program never sets a locale.
template <typename CHAR>
bool IsAsciiSpace(CHAR c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Gives the value of one digit, 0 to BASE - 1, and leaves *digit untouched when it answers false.
// Only ASCII ranges are compared, so other Unicode digits are refused in wide text.
template <int BASE, typename CHAR>
bool CharToDigit(CHAR c, uint8_t* digit)
{
    if (c >= '0' && c <= '9') {
        *digit = static_cast<uint8_t>(c - '0');
        return true;
    }
    if constexpr (BASE == 16) {
        if (c >= 'a' && c <= 'f') {
            *digit = static_cast<uint8_t>(c - 'a' + 10);
            return true;
        }
        if (c >= 'A' && c <= 'F') {
            *digit = static_cast<uint8_t>(c - 'A' + 10);
            return true;
        }
    }
    return false;
}

// Parses [begin, end) as digits of a number of the given sign. The bound
// test comes before each digit after the first, so the most negative value
// is reached without overflow.
template <typename INT, int BASE, bool NEGATIVE, typename CHAR>
bool ParseDigits(const CHAR* begin, const CHAR* end, INT* output)
{
    constexpr INT kMax = std::numeric_limits<INT>::max();
    constexpr INT kMin = std::numeric_limits<INT>::min();
    *output = 0;
    // Reached by an empty input, a lone sign or nothing but white space; the output is already 0.
    if (begin == end) {
        return false;
    }
    for (const CHAR* current = begin; current != end; ++current) {
        uint8_t digit = 0;
        if (!CharToDigit<BASE>(*current, &digit)) {
            return false;
        }
        if constexpr (NEGATIVE) {
            if (current != begin) {
                // For int in base 10, kMin / BASE is -214748364 and kMin % BASE is -8.
                // "-2147483648" therefore passes with its last digit 8, while a last digit 9
                // clamps to kMin. Testing before multiplying keeps signed overflow from happening.
                if (*output < kMin / BASE || (*output == kMin / BASE && static_cast<INT>(digit) > -(kMin % BASE))) {
                    *output = kMin;
                    return false;
                }
                *output *= BASE;
            }
            *output -= digit;
        } else {
            if (current != begin) {
                // For unsigned in base 10 the two limits are 429496729 and 5, so "4294967296"
                // fails on its last digit 6 and yields 4294967295.
                if (*output > kMax / BASE || (*output == kMax / BASE && static_cast<INT>(digit) > kMax % BASE)) {
                    *output = kMax;
                    return false;
                }
                *output *= BASE;
            }
            *output += digit;
        }
    }
    return true;
}

template <typename INT, int BASE, typename CHAR>
bool ParseInteger(BasicStringPiece<std::basic_string<CHAR>> input, INT* output)
{
    const CHAR* begin = input.data();
    const CHAR* const end = begin + input.size();
    bool valid = true;
    while (begin != end && IsAsciiSpace(*begin)) {
        // Parsing goes on after the verdict is lost, so that " 5" still stores 5 although the
        // answer is false.
        valid = false;
        ++begin;
    }
    [[maybe_unused]] bool negative = false;
    if (begin != end && *begin == '-') {
        // Even "-0" is refused for an unsigned target.
        if constexpr (!std::is_signed_v<INT>) {
            *output = 0;
            return false;
        } else {
            negative = true;
            ++begin;
        }
    } else if (begin != end && *begin == '+') {
        ++begin;
    }
    if constexpr (BASE == 16) {
        // More than two characters must remain, so a bare "0x" parses as 0 and then fails on the
        // 'x'. Only one prefix is dropped.
        if (end - begin > 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X')) {
            begin += 2;
        }
    }
    bool parsed;
    if constexpr (std::is_signed_v<INT>) {
        parsed = negative ? ParseDigits<INT, BASE, true>(begin, end, output)
                          : ParseDigits<INT, BASE, false>(begin, end, output);
    } else {
        parsed = ParseDigits<INT, BASE, false>(begin, end, output);
    }
    return parsed && valid;
}

}  // namespace

bool StringToInt(StringPiece input, int* output)
{
    return ParseInteger<int, 10>(input, output);
}
bool StringToInt(StringPiece16 input, int* output)
{
    return ParseInteger<int, 10>(input, output);
}
bool StringToUint(StringPiece input, unsigned* output)
{
    return ParseInteger<unsigned, 10>(input, output);
}
bool StringToUint(StringPiece16 input, unsigned* output)
{
    return ParseInteger<unsigned, 10>(input, output);
}
bool StringToInt64(StringPiece input, int64_t* output)
{
    return ParseInteger<int64_t, 10>(input, output);
}
bool StringToInt64(StringPiece16 input, int64_t* output)
{
    return ParseInteger<int64_t, 10>(input, output);
}
bool StringToUint64(StringPiece input, uint64_t* output)
{
    return ParseInteger<uint64_t, 10>(input, output);
}
bool StringToUint64(StringPiece16 input, uint64_t* output)
{
    return ParseInteger<uint64_t, 10>(input, output);
}
bool StringToSizeT(StringPiece input, size_t* output)
{
    return ParseInteger<size_t, 10>(input, output);
}
bool StringToSizeT(StringPiece16 input, size_t* output)
{
    return ParseInteger<size_t, 10>(input, output);
}

bool HexStringToInt(StringPiece input, int* output)
{
    return ParseInteger<int, 16>(input, output);
}
bool HexStringToUInt(StringPiece input, uint32_t* output)
{
    return ParseInteger<uint32_t, 16>(input, output);
}
bool HexStringToInt64(StringPiece input, int64_t* output)
{
    return ParseInteger<int64_t, 16>(input, output);
}
bool HexStringToUInt64(StringPiece input, uint64_t* output)
{
    return ParseInteger<uint64_t, 16>(input, output);
}

std::string HexEncode(const void* bytes, size_t size)
{
    static const char kHexChars[] = "0123456789ABCDEF";
    std::string result;
    // Dividing the limit instead of doubling size keeps the test itself from wrapping; past it,
    // size * 2 is in range.
    if (size > result.max_size() / 2) {
        throw std::length_error("HexEncode: " + std::to_string(size) + " bytes exceed the longest string");
    }
    result.reserve(size * 2);
    const unsigned char* data = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < size; ++i) {
        // The high half goes first: 0xAB gives index 10, 'A', then 11, 'B'. Reading the data as
        // unsigned char keeps both indexes within 0 to 15.
        result.push_back(kHexChars[data[i] >> 4]);
        result.push_back(kHexChars[data[i] & 0xF]);
    }
    return result;
}

}  // namespace base
