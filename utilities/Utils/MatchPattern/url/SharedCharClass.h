#pragma once

// What every URL canonicaliser shares: the character-class table, the
// escape rule ("%" and two hex digits), percent-escaping of bytes and of code
// points as UTF-8, reading one code point from narrow (UTF-8) or wide text
// with U+FFFD for invalid input, and the integer formatters used for ports
// and IP addresses. Escapes are always written with upper-case hex digits.
// Wide units are ASCII when their value, taken as unsigned, is below 0x80.

#include "Utils/MatchPattern/url/CanonOutput.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace url {

// Flags of the character-class table, one byte per value 0-255.
enum class SharedCharClass : uint8_t {
    QUERY = 1,  // kept unescaped in a query
    USERINFO = 2,  // kept unescaped in a user name or password
    IPV4 = 4,  // may appear in an IPv4 literal
    HEX = 8,  // hexadecimal digit
    DEC = 16,  // decimal digit
    OCT = 32,  // octal digit
    COMPONENT = 64,  // kept by the URI-component encoder
};

namespace internal {

struct CharRange {
    unsigned char first;
    unsigned char last;
};

constexpr void MarkCharClass(
    std::array<uint8_t, 0x100>& table, std::initializer_list<CharRange> ranges, SharedCharClass type)
{
    for (const CharRange& range : ranges) {
        for (int c = range.first; c <= range.last; ++c) {
            table[static_cast<size_t>(c)] |= static_cast<uint8_t>(type);
        }
    }
}

constexpr std::array<uint8_t, 0x100> BuildSharedCharTypeTable()
{
    std::array<uint8_t, 0x100> table{};
    MarkCharClass(table, {{'!', '!'}, {'$', '&'}, {'(', ';'}, {'=', '='}, {'?', '~'}}, SharedCharClass::QUERY);
    MarkCharClass(table,
        {{'!', '!'}, {'$', '&'}, {'(', '.'}, {'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}, {'~', '~'}},
        SharedCharClass::USERINFO);
    MarkCharClass(
        table, {{'.', '.'}, {'0', '9'}, {'A', 'F'}, {'X', 'X'}, {'a', 'f'}, {'x', 'x'}}, SharedCharClass::IPV4);
    MarkCharClass(table, {{'0', '9'}, {'A', 'F'}, {'a', 'f'}}, SharedCharClass::HEX);
    MarkCharClass(table, {{'0', '9'}}, SharedCharClass::DEC);
    MarkCharClass(table, {{'0', '7'}}, SharedCharClass::OCT);
    MarkCharClass(table,
        {{'!', '!'}, {'(', '*'}, {'-', '.'}, {'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}, {'~', '~'}},
        SharedCharClass::COMPONENT);
    return table;
}

}  // namespace internal

inline constexpr std::array<uint8_t, 0x100> kSharedCharTypeTable = internal::BuildSharedCharTypeTable();

inline bool IsCharOfType(unsigned char c, SharedCharClass type)
{
    return (kSharedCharTypeTable[c] & static_cast<uint8_t>(type)) != 0;
}

// Class tests for code units of either width; non-ASCII units are of no
// class.
template <typename CHAR>
inline bool IsASCIICharOfType(CHAR c, SharedCharClass type)
{
    using UCHAR = std::make_unsigned_t<CHAR>;
    const UCHAR uc = static_cast<UCHAR>(c);
    return uc < 0x80 && IsCharOfType(static_cast<unsigned char>(uc), type);
}

template <typename CHAR>
inline bool IsHexChar(CHAR c)
{
    return IsASCIICharOfType(c, SharedCharClass::HEX);
}

// Value 0-15 of a character of class HEX.
inline int HexCharToValue(unsigned char c)
{
    static constexpr int kOffsets[4] = {0, 0x30, 0x37, 0x57};
    return c - kOffsets[c / 0x20];
}

// Decodes the escape whose "%" is at *begin when "%" is followed by two hex
// digits within end; then *begin is left on the second digit.
template <typename CHAR>
inline bool DecodeEscaped(const CHAR* spec, int* begin, int end, unsigned char* unescaped_value)
{
    if (*begin + 3 > end || !IsHexChar(spec[*begin + 1]) || !IsHexChar(spec[*begin + 2])) {
        return false;
    }
    const int high = HexCharToValue(static_cast<unsigned char>(spec[*begin + 1]));
    const int low = HexCharToValue(static_cast<unsigned char>(spec[*begin + 2]));
    *unescaped_value = static_cast<unsigned char>(high * 16 + low);
    *begin += 2;
    return true;
}

extern const char kHexCharLookup[0x10];

// "%" and two upper-case hex digits of the low 8 bits.
inline void AppendEscapedChar(unsigned char ch, CanonOutput* output)
{
    output->push_back('%');
    output->push_back(kHexCharLookup[(ch >> 4) & 0xF]);
    output->push_back(kHexCharLookup[ch & 0xF]);
}
inline void AppendEscapedChar(uint32_t ch, CanonOutput* output)
{
    AppendEscapedChar(static_cast<unsigned char>(ch & 0xFF), output);
}

// The UTF-8 bytes of a code point, unescaped; nothing above U+10FFFF.
void AppendUTF8Value(uint32_t code_point, CanonOutput* output);
// The same bytes, each percent-escaped.
void AppendUTF8EscapedValue(uint32_t code_point, CanonOutput* output);

// Reads the code point starting at *begin and leaves *begin on its last code
// unit. Invalid input, surrogates and noncharacters give U+FFFD and false.
bool ReadUTFChar(const char* str, int* begin, int length, uint32_t* code_point_out);
bool ReadUTFChar(const wchar_t* str, int* begin, int length, uint32_t* code_point_out);

// ASCII characters of the class as they are, other ASCII escaped, non-ASCII
// as escaped UTF-8 (U+FFFD for invalid input).
void AppendStringOfType(const char* source, int length, SharedCharClass type, CanonOutput* output);
void AppendStringOfType(const wchar_t* source, int length, SharedCharClass type, CanonOutput* output);

// Copies spec[begin, end) so that an invalid component stays readable:
// controls, space and DEL escaped, non-ASCII as escaped UTF-8.
void AppendInvalidNarrowString(const char* spec, int begin, int end, CanonOutput* output);
void AppendInvalidNarrowString(const wchar_t* spec, int begin, int end, CanonOutput* output);

// UTF-8 of wide text; false when any code point was invalid (written as
// U+FFFD).
bool ConvertWideToUTF8(const wchar_t* input, int input_len, CanonOutput* utf8);
// UTF-16 units (surrogate pairs above U+FFFF) of UTF-8 text; false when any
// code point was invalid (written as U+FFFD).
bool ConvertUTF8ToWide(const char* input, int input_len, CanonOutputW* utf16);

// Writes value as NUL-terminated text, "%d" for radix 10 and "%x" for radix
// 16. Returns 0, or 22 for another radix or a buffer too small for the text
// and its NUL.
int FormatInteger(int value, char* buffer, int size_in_chars, int radix);
int FormatIntegerWide(int value, wchar_t* buffer, int size_in_chars, int radix);

}  // namespace url
