/*
 * Converts text between UTF-8 and wide strings, and bytes to and from Base64. The global text
 * functions are strict and throw std::range_error on invalid input, while those in namespace base
 * write kErrorCodePoint for a bad piece and go on. All UTF-8 decoding ends in DecodeUtf8Sequence.
 * Most conversions make two passes, one to measure and one to write, so both passes must step
 * through the text in the same way. The low-level readers leave their index on the last element
 * consumed, and the caller adds one.
 */
#include "Utils/Base/TextConversions.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace {

[[noreturn]] void ThrowToBytesError()
{
    throw std::range_error("wstring_convert: to_bytes error");
}

[[noreturn]] void ThrowFromBytesError()
{
    throw std::range_error("wstring_convert: from_bytes error");
}

// Decodes the sequence at text[*position] and moves *position past what it
// consumed (the maximal subpart on failure). A sequence is at most four bytes
// long, so texts of any length are read through a window of four.
bool DecodeAt(std::string_view text, size_t* position, uint32_t* code_point)
{
    const auto window = static_cast<int32_t>(std::min<size_t>(text.size() - *position, 4));
    int32_t index = 0;
    // index ends on the last byte consumed, hence the + 1 below. For E2 82 41 it ends at 1 and the
    // position moves by 2, leaving 41 to be read as a character of its own.
    const bool decoded = base::internal::DecodeUtf8Sequence(text.data() + *position, window, &index, code_point);
    *position += static_cast<size_t>(index) + 1;
    return decoded;
}

// True when every element of `wide` is ASCII: its UTF-8 form is then one
// byte per element.
bool IsAscii(std::wstring_view wide)
{
    // Where wchar_t is signed, the cast turns a negative element into a large number, which then
    // fails the comparison.
    return std::all_of(wide.begin(), wide.end(), [](wchar_t c) { return static_cast<uint32_t>(c) < 0x80u; });
}

std::string NarrowAscii(std::wstring_view wide)
{
    std::string out(wide.size(), '\0');
    std::transform(wide.begin(), wide.end(), out.begin(), [](wchar_t c) { return static_cast<char>(c); });
    return out;
}

// The number of code points of `text`, an undecodable piece (its maximal
// subpart) counting as one; `valid` tells whether there was none.
size_t CountCodePoints(std::string_view text, bool* valid)
{
    *valid = true;
    size_t count = 0;
    size_t position = 0;
    while (position < text.size()) {
        // Plain char may be signed, so without the cast a byte of 0x80 or more could be negative
        // and pass for ASCII.
        if (static_cast<unsigned char>(text[position]) < 0x80) {
            ++position;
        } else {
            // DecodeAt must stand first in the condition below: it moves the position, and if an
            // earlier failure skipped it the loop would never end.
            uint32_t codePoint;
            *valid = DecodeAt(text, &position, &codePoint) && *valid;
        }
        ++count;
    }
    return count;
}

// The wide text of `text`, an undecodable piece written as `replacement`,
// in a string of its exact size allocated once. The characters go in through
// a small block on the stack, so the string's buffer is written once and
// never filled first.
std::wstring DecodeAll(std::string_view text, size_t count, uint32_t replacement)
{
    std::wstring out;
    // count has to come from CountCodePoints on the same text. Each code point or bad piece
    // becomes exactly one element, so the appends below stay within this reservation.
    out.reserve(count);
    constexpr size_t kBlock = 1024;
    wchar_t block[kBlock];
    size_t position = 0;
    while (position < text.size()) {
        size_t filled = 0;
        // A block is handed over when full or when the text ends: 2500 ASCII characters go in as
        // 1024, 1024 and 452.
        while (filled < kBlock && position < text.size()) {
            const auto byte = static_cast<unsigned char>(text[position]);
            if (byte < 0x80) {
                block[filled++] = static_cast<wchar_t>(byte);
                ++position;
                continue;
            }
            uint32_t codePoint;
            block[filled++] = static_cast<wchar_t>(DecodeAt(text, &position, &codePoint) ? codePoint : replacement);
        }
        out.append(block, filled);
    }
    return out;
}

// Stops at the first piece that does not decode or that isAccepted refuses; empty text passes.
bool IsStringUTF8Of(std::string_view text, bool (*isAccepted)(uint32_t))
{
    size_t position = 0;
    while (position < text.size()) {
        uint32_t codePoint;
        if (!DecodeAt(text, &position, &codePoint) || !isAccepted(codePoint)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Elements are checked one at a time before anything is converted, so a surrogate is judged alone
// and not together with its neighbour.
std::string WideToUTF8(const std::wstring& text)
{
    // Valid text converts exactly as the lenient form converts it.
    if (!IsAscii(text) && !base::IsWideStringValid(text)) {
        ThrowToBytesError();
    }
    return base::WideToUTF8(std::wstring_view(text));
}

std::wstring UTF8ToWide(const std::string& text)
{
    bool valid = false;
    const size_t count = CountCodePoints(text, &valid);
    if (!valid) {
        ThrowFromBytesError();
    }
    // The replacement 0 is never written, because text with an undecodable piece has already
    // thrown.
    return DecodeAll(text, count, 0);
}

std::string Base64Encode(const std::string& bytes)
{
    // Without an attached target the encoder keeps its output for Get below; false turns line
    // breaks off.
    CryptoPP::Base64Encoder encoder(nullptr, false);
    encoder.Put(reinterpret_cast<const CryptoPP::byte*>(bytes.data()), bytes.size());
    // Ends the input so that a last group of fewer than three bytes is written out with its
    // padding: "A" becomes "QQ==".
    encoder.MessageEnd();
    const auto size = static_cast<std::size_t>(
        std::min<CryptoPP::lword>(encoder.MaxRetrievable(), std::numeric_limits<std::uint32_t>::max()));
    std::string out(size, '\0');
    encoder.Get(reinterpret_cast<CryptoPP::byte*>(out.data()), out.size());
    return out;
}

std::string Base64Decode(const std::string& text)
{
    std::string out;
    // The true argument pumps the whole text through inside the constructor, so out is complete on
    // return. Each filter owns the one attached to it, so nothing needs deleting here.
    CryptoPP::StringSource source(text, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(out)));
    return out;
}

namespace base {
namespace internal {
namespace {

// What the first byte fixes about a sequence. The second byte alone can have a narrower range;
// later ones are checked against 80 to BF.
struct SequenceShape {
    int length;  // total bytes, 0 when the byte cannot start a sequence
    unsigned char low;  // accepted range of the second byte
    unsigned char high;
};

SequenceShape ShapeOf(unsigned char lead)
{
    // C0 and C1 are left out because they could only spell ASCII values in two bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return {2, 0x80, 0xBF};
    }
    // A second byte below A0 would give an overlong form: E0 9F BF is U+07FF, which fits in two
    // bytes.
    if (lead == 0xE0) {
        return {3, 0xA0, 0xBF};
    }
    // ED must be tested before the wider E1 to EF range below. Its limit of 9F keeps out the
    // surrogates, as ED A0 80 would be U+D800.
    if (lead == 0xED) {
        return {3, 0x80, 0x9F};
    }
    if (lead >= 0xE1 && lead <= 0xEF) {
        return {3, 0x80, 0xBF};
    }
    if (lead == 0xF0) {
        return {4, 0x90, 0xBF};
    }
    // The limit of 8F ends the range at U+10FFFF; F4 90 80 80 would be 0x110000.
    if (lead == 0xF4) {
        return {4, 0x80, 0x8F};
    }
    if (lead >= 0xF1 && lead <= 0xF3) {
        return {4, 0x80, 0xBF};
    }
    return {0, 0, 0};
}

}  // namespace

// *index must be within the input on entry, as the first byte is read unchecked. On success and on
// failure it ends on the last byte that belonged to the sequence.
bool DecodeUtf8Sequence(const char* src, int32_t length, int32_t* index, uint32_t* code_point)
{
    const unsigned char lead = static_cast<unsigned char>(src[*index]);
    if (lead < 0x80) {
        *code_point = lead;
        return true;
    }
    const SequenceShape shape = ShapeOf(lead);
    if (shape.length == 0) {
        *code_point = kDecodeError;
        return false;
    }
    // Keeps the payload bits of the lead byte, four for a length of 3. For E2 82 AC the value
    // grows from 2 to 0x82 to 0x20AC.
    uint32_t value = lead & (0xFFu >> (shape.length + 1));
    for (int k = 1; k < shape.length; ++k) {
        if (*index + 1 >= length) {
            *code_point = kDecodeError;
            return false;
        }
        const unsigned char next = static_cast<unsigned char>(src[*index + 1]);
        const unsigned char low = k == 1 ? shape.low : 0x80;
        const unsigned char high = k == 1 ? shape.high : 0xBF;
        // The offending byte is not consumed, so the next call can read it as the start of a new
        // sequence.
        if (next < low || next > high) {
            *code_point = kDecodeError;
            return false;
        }
        ++*index;
        value = (value << 6) | (next & 0x3Fu);
    }
    *code_point = value;
    return true;
}

}  // namespace internal

namespace {

bool IsSurrogate(uint32_t unit)
{
    return unit >= 0xD800u && unit <= 0xDFFFu;
}
bool IsLeadSurrogate(uint32_t unit)
{
    return unit >= 0xD800u && unit <= 0xDBFFu;
}
bool IsTrailSurrogate(uint32_t unit)
{
    return unit >= 0xDC00u && unit <= 0xDFFFu;
}

// EncodeUtf8 picks its branch with this same function, so measured and written sizes agree.
size_t Utf8Length(uint32_t code_point)
{
    return code_point <= 0x7Fu ? 1 : code_point <= 0x7FFu ? 2 : code_point <= 0xFFFFu ? 3 : 4;
}

// Writes the UTF-8 bytes of `code_point` at `out`; the end of what it wrote.
char* EncodeUtf8(uint32_t code_point, char* out)
{
    switch (Utf8Length(code_point)) {
    case 1:
        *out++ = static_cast<char>(code_point);
        break;
    case 2:
        *out++ = static_cast<char>(0xC0u | (code_point >> 6));
        *out++ = static_cast<char>(0x80u | (code_point & 0x3Fu));
        break;
    case 3:
        *out++ = static_cast<char>(0xE0u | (code_point >> 12));
        *out++ = static_cast<char>(0x80u | ((code_point >> 6) & 0x3Fu));
        *out++ = static_cast<char>(0x80u | (code_point & 0x3Fu));
        break;
    default:
        *out++ = static_cast<char>(0xF0u | ((code_point >> 18) & 0x07u));
        *out++ = static_cast<char>(0x80u | ((code_point >> 12) & 0x3Fu));
        *out++ = static_cast<char>(0x80u | ((code_point >> 6) & 0x3Fu));
        *out++ = static_cast<char>(0x80u | (code_point & 0x3Fu));
        break;
    }
    return out;
}

}  // namespace

bool ReadUnicodeCharacter(const char* src, int32_t src_len, int32_t* char_index, uint32_t* code_point_out)
{
    // The decoder's own result is dropped. On failure it stores kDecodeError, so the answer rests
    // on IsValidCodepoint refusing that value.
    internal::DecodeUtf8Sequence(src, src_len, char_index, code_point_out);
    return IsValidCodepoint(*code_point_out);
}

bool ReadUnicodeCharacter(const wchar_t* src, int32_t src_len, int32_t* char_index, uint32_t* code_point)
{
    const uint32_t unit = static_cast<uint32_t>(src[*char_index]);
    if (!IsSurrogate(unit)) {
        *code_point = unit;
        return IsValidCodepoint(unit);
    }
    // A lone trail surrogate, or a lead at the end of the text, fails without setting *code_point,
    // so a caller must not read it after false.
    if (!IsLeadSurrogate(unit) || *char_index + 1 >= src_len) {
        return false;
    }
    // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200, which is U+1F600. Only a complete
    // pair moves the index.
    const uint32_t trail = static_cast<uint32_t>(src[*char_index + 1]);
    if (!IsTrailSurrogate(trail)) {
        return false;
    }
    *code_point = 0x10000u + ((unit - 0xD800u) << 10) + (trail - 0xDC00u);
    ++*char_index;
    return IsValidCodepoint(*code_point);
}

size_t WriteUnicodeCharacter(uint32_t code_point, std::string* output)
{
    char bytes[4];
    const size_t count = static_cast<size_t>(EncodeUtf8(code_point, bytes) - bytes);
    output->append(bytes, count);
    return count;
}

size_t WriteUnicodeCharacter(uint32_t code_point, std::wstring* output)
{
    if (code_point <= 0xFFFFu) {
        output->push_back(static_cast<wchar_t>(code_point));
        return 1;
    }
    // Reverses the pairing done by ReadUnicodeCharacter: U+1F600 has the offset 0xF600 and becomes
    // D83D DE00. DecodeAll, by contrast, writes one element for each code point.
    const uint32_t offset = code_point - 0x10000u;
    output->push_back(static_cast<wchar_t>(0xD800u + ((offset >> 10) & 0x3FFu)));
    output->push_back(static_cast<wchar_t>(0xDC00u + (offset & 0x3FFu)));
    return 2;
}

bool IsStringUTF8(std::string_view str)
{
    return IsStringUTF8Of(str, &IsValidCharacter);
}

bool IsStringUTF8AllowingNoncharacters(std::string_view str)
{
    return IsStringUTF8Of(str, &IsValidCodepoint);
}

bool IsWideStringValid(std::wstring_view str)
{
    return std::all_of(str.begin(), str.end(), [](wchar_t c) { return IsValidCodepoint(static_cast<uint32_t>(c)); });
}

// *output is replaced even when the result is false; it then holds the whole text with the bad
// pieces substituted.
bool UTF8ToWide(const char* src, size_t src_len, std::wstring* output)
{
    const std::string_view text(src, src_len);
    bool success = false;
    const size_t count = CountCodePoints(text, &success);
    *output = DecodeAll(text, count, kErrorCodePoint);
    return success;
}

std::wstring UTF8ToWide(std::string_view utf8)
{
    std::wstring result;
    UTF8ToWide(utf8.data(), utf8.size(), &result);
    return result;
}

namespace {

// The code point of wide that starts at *i, U+FFFD for an invalid element;
// *i is left on its last element.
uint32_t ReadWideCharacter(std::wstring_view wide, int32_t* i)
{
    uint32_t code_point;
    return ReadUnicodeCharacter(wide.data(), static_cast<int32_t>(wide.size()), i, &code_point) ? code_point
                                                                                                : kErrorCodePoint;
}

}  // namespace

std::string WideToUTF8(std::wstring_view wide)
{
    if (IsAscii(wide)) {
        return NarrowAscii(wide);
    }
    // Sized once, then written in place.
    std::string result(UTF8Length(wide), '\0');
    char* out = result.data();
    const int32_t length = static_cast<int32_t>(wide.size());
    // For a surrogate pair at 0 the reader leaves i at 1, and the increment then steps past both
    // halves.
    for (int32_t i = 0; i < length; ++i) {
        // No bounds check is made here. The buffer fits because UTF8Length reads through the same
        // ReadWideCharacter and counts the same replacements.
        out = EncodeUtf8(ReadWideCharacter(wide, &i), out);
    }
    return result;
}

// An invalid element counts as its replacement: "a" followed by a lone surrogate measures 1 + 3 =
// 4 bytes.
size_t UTF8Length(std::wstring_view wide)
{
    size_t size = 0;
    const int32_t length = static_cast<int32_t>(wide.size());
    for (int32_t i = 0; i < length; ++i) {
        size += Utf8Length(ReadWideCharacter(wide, &i));
    }
    return size;
}

}  // namespace base
