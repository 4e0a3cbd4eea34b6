/*
 * Reads, escapes and converts URL text one code point at a time, and formats integers. Narrow and
 * wide overloads share template bodies, and invalid input is replaced with U+FFFD in one place,
 * DoReadUTFChar. A read leaves the index on the last unit it consumed, so the increment of the
 * calling loop moves on to the next character. Bad input does not stop a loop: the converters
 * report it through their result, while the appenders just write the replacement.
 */
#include "Utils/MatchPattern/url/SharedCharClass.h"

#include "Utils/MatchPattern/base/strings/UtfConversions.h"

#include <cstdio>
#include <string>

namespace url {
namespace {

// Needs *begin to be below length, which the loops here ensure. The index is written back on
// failure too, so a caller moves past the bad input.
template <typename CHAR>
bool DoReadUTFChar(const CHAR* str, int* begin, int length, uint32_t* code_point_out)
{
    int32_t index = *begin;
    uint32_t code_point = 0;
    const bool read = base::ReadUnicodeCharacter(str, length, &index, &code_point);
    *begin = index;
    // Also rejects values that decode well but are not characters: bytes EF B7 90 give U+FDD0, and
    // the index has then reached the third byte, so one U+FFFD stands for all three.
    if (!read || !base::IsValidCharacter(code_point)) {
        *code_point_out = base::kErrorCodePoint;
        return false;
    }
    *code_point_out = code_point;
    return true;
}

template <typename CHAR>
void DoAppendStringOfType(const CHAR* source, int length, SharedCharClass type, CanonOutput* output)
{
    using UCHAR = std::make_unsigned_t<CHAR>;
    for (int i = 0; i < length; i++) {
        // Where char is signed, a byte such as 0xC3 is negative and would pass for ASCII without
        // this conversion.
        const UCHAR uch = static_cast<UCHAR>(source[i]);
        if (uch >= 0x80) {
            uint32_t code_point;
            // Advances i over the whole character. The result can be ignored because invalid input
            // has already become U+FFFD, which is written as %EF%BF%BD.
            ReadUTFChar(source, &i, length, &code_point);
            AppendUTF8EscapedValue(code_point, output);
        } else if (IsCharOfType(static_cast<unsigned char>(uch), type)) {
            output->push_back(static_cast<char>(uch));
        } else {
            AppendEscapedChar(static_cast<unsigned char>(uch), output);
        }
    }
}

// Unlike the class-based version it keeps all printable ASCII, including '%', so escapes already
// in the text are not escaped again.
template <typename CHAR>
void DoAppendInvalidNarrowString(const CHAR* spec, int begin, int end, CanonOutput* output)
{
    using UCHAR = std::make_unsigned_t<CHAR>;
    for (int i = begin; i < end; i++) {
        const UCHAR uch = static_cast<UCHAR>(spec[i]);
        if (uch >= 0x80) {
            uint32_t code_point;
            // The limit is end, not end - begin, because i counts from the start of spec.
            ReadUTFChar(spec, &i, end, &code_point);
            AppendUTF8EscapedValue(code_point, output);
        } else if (uch <= ' ' || uch == 0x7F) {
            AppendEscapedChar(static_cast<unsigned char>(uch), output);
        } else {
            output->push_back(static_cast<char>(uch));
        }
    }
}

// The UTF-8 bytes of a code point up to U+10FFFF; none above.
std::string EncodeUTF8(uint32_t code_point)
{
    std::string bytes;
    if (code_point <= 0x10FFFF) {
        base::WriteUnicodeCharacter(code_point, &bytes);
    }
    return bytes;
}

}  // namespace

// A const array at namespace scope has internal linkage by default; the extern declaration in the
// header makes it visible to other sources.
const char kHexCharLookup[0x10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

void AppendUTF8Value(uint32_t code_point, CanonOutput* output)
{
    for (const char byte : EncodeUTF8(code_point)) {
        output->push_back(byte);
    }
}

void AppendUTF8EscapedValue(uint32_t code_point, CanonOutput* output)
{
    for (const char byte : EncodeUTF8(code_point)) {
        AppendEscapedChar(static_cast<unsigned char>(byte), output);
    }
}

bool ReadUTFChar(const char* str, int* begin, int length, uint32_t* code_point_out)
{
    return DoReadUTFChar(str, begin, length, code_point_out);
}

bool ReadUTFChar(const wchar_t* str, int* begin, int length, uint32_t* code_point_out)
{
    return DoReadUTFChar(str, begin, length, code_point_out);
}

void AppendStringOfType(const char* source, int length, SharedCharClass type, CanonOutput* output)
{
    DoAppendStringOfType(source, length, type, output);
}

void AppendStringOfType(const wchar_t* source, int length, SharedCharClass type, CanonOutput* output)
{
    DoAppendStringOfType(source, length, type, output);
}

void AppendInvalidNarrowString(const char* spec, int begin, int end, CanonOutput* output)
{
    DoAppendInvalidNarrowString(spec, begin, end, output);
}

void AppendInvalidNarrowString(const wchar_t* spec, int begin, int end, CanonOutput* output)
{
    DoAppendInvalidNarrowString(spec, begin, end, output);
}

bool ConvertWideToUTF8(const wchar_t* input, int input_len, CanonOutput* utf8)
{
    bool success = true;
    for (int i = 0; i < input_len; i++) {
        uint32_t code_point;
        // The compound assignment still calls the reader after an earlier failure, so the rest of
        // the text is converted.
        success &= ReadUTFChar(input, &i, input_len, &code_point);
        AppendUTF8Value(code_point, utf8);
    }
    return success;
}

bool ConvertUTF8ToWide(const char* input, int input_len, CanonOutputW* utf16)
{
    bool success = true;
    for (int i = 0; i < input_len; i++) {
        uint32_t code_point;
        success &= ReadUTFChar(input, &i, input_len, &code_point);
        if (code_point < 0x10000) {
            utf16->push_back(static_cast<wchar_t>(code_point));
        } else {
            // 0xD7C0 is 0xD800 less 0x40, which takes off the 0x10000 offset after the shift. For
            // U+1F600 the shift gives 0x7D and the sum 0xD83D; the low ten bits, 0x200, give
            // 0xDE00.
            utf16->push_back(static_cast<wchar_t>((code_point >> 10) + 0xD7C0));
            utf16->push_back(static_cast<wchar_t>((code_point & 0x3FF) | 0xDC00));
        }
    }
    return success;
}

int FormatInteger(int value, char* buffer, int size_in_chars, int radix)
{
    constexpr int kEINVAL = 22;
    int written;
    if (radix == 10) {
        written = std::snprintf(buffer, static_cast<size_t>(size_in_chars), "%d", value);
    } else if (radix == 16) {
        // A negative value is printed as its unsigned bit pattern, without a minus sign.
        written = std::snprintf(buffer, static_cast<size_t>(size_in_chars), "%x", static_cast<unsigned>(value));
    } else {
        return kEINVAL;
    }
    // snprintf returns the length the full text needs without its NUL, so a result equal to the
    // size is already too long: 12345 needs six chars, not five.
    return written < 0 || written >= size_in_chars ? kEINVAL : 0;
}

int FormatIntegerWide(int value, wchar_t* buffer, int size_in_chars, int radix)
{
    constexpr int kEINVAL = 22;
    if (radix != 10) {
        return kEINVAL;
    }
    // The longest 32-bit value, -2147483648, takes 11 chars and a NUL.
    char temp[13];
    const int len = std::snprintf(temp, sizeof(temp), "%d", value);
    // Checked before copying, so a buffer that is too small is left untouched.
    if (len < 0 || len >= size_in_chars) {
        return kEINVAL;
    }
    for (int i = 0; i < len; i++) {
        buffer[i] = static_cast<wchar_t>(temp[i]);
    }
    buffer[len] = 0;
    return 0;
}

}  // namespace url
