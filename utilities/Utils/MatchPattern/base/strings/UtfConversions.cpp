/*
 * Converts between UTF-8 and wide text while recording where lengths change. The adjusting
 * conversions first clear and reserve the output, then run one shared loop that reads a character,
 * appends it in the other encoding and notes any change in length. The offset forms then pass
 * those notes to OffsetAdjuster to move the caller's positions. The loop only appends to the
 * output, so clearing it beforehand is required.
 */
#include "Utils/MatchPattern/base/strings/UtfConversions.h"

#include <ostream>

namespace base {
namespace {

// Reads character by character; each failed read writes U+FFFD. Records
// (start, units read, units written) whenever the two counts differ.
template <typename SrcChar, typename DestString>
bool ConvertUnicode(const SrcChar* src, size_t src_len, DestString* output, OffsetAdjuster::Adjustments* adjustments)
{
    if (adjustments != nullptr) {
        adjustments->clear();
    }
    bool success = true;
    const int32_t length = static_cast<int32_t>(src_len);
    // The reader leaves i on the last unit it consumed, and the loop's own increment steps to the
    // next character.
    for (int32_t i = 0; i < length; ++i) {
        const int32_t start = i;
        uint32_t code_point;
        size_t written;
        if (ReadUnicodeCharacter(src, length, &i, &code_point)) {
            written = WriteUnicodeCharacter(code_point, output);
        } else {
            // Uses the constant, not code_point, which a failed read need not have set to anything
            // usable.
            written = WriteUnicodeCharacter(kErrorCodePoint, output);
            success = false;
        }
        // For the cut-short bytes E2 82 at the start, i ends at 1, so read is 2 and written is 1,
        // recorded as (0, 2, 1).
        const size_t read = static_cast<size_t>(i - start + 1);
        if (adjustments != nullptr && read != written) {
            adjustments->emplace_back(static_cast<size_t>(start), read, written);
        }
    }
    return success;
}

}  // namespace

void PrepareForUTF8Output(const wchar_t* src, size_t src_len, std::string* output)
{
    output->clear();
    if (src_len == 0) {
        return;
    }
    // The first element stands in for the whole text: ASCII suggests one byte per element,
    // anything else three. A wrong guess costs only a reallocation or spare room. The unsigned
    // cast keeps negative elements out of the ASCII branch.
    output->reserve(static_cast<uint32_t>(src[0]) < 0x80u ? src_len : src_len * 3);
}

void PrepareForUTF16Or32Output(const char* src, size_t src_len, std::wstring* output)
{
    output->clear();
    if (src_len == 0) {
        return;
    }
    output->reserve(static_cast<unsigned char>(src[0]) < 0x80u ? src_len : src_len / 2);
}

bool UTF8ToUTF16(const char* src, size_t src_len, std::wstring* output)
{
    return UTF8ToWide(src, src_len, output);
}

std::wstring UTF8ToUTF16(StringPiece utf8)
{
    return UTF8ToWide(std::string_view(utf8.data(), utf8.size()));
}

std::wstring ASCIIToUTF16(StringPiece ascii)
{
    std::wstring result;
    result.reserve(ascii.size());
    for (char c : ascii) {
        // Going through signed char gives the same result whether plain char is signed or not.
        result.push_back(static_cast<wchar_t>(static_cast<signed char>(c)));
    }
    return result;
}

std::string UTF16ToASCII(StringPiece16 utf16)
{
    std::string result;
    result.reserve(utf16.size());
    for (wchar_t c : utf16) {
        result.push_back(static_cast<char>(c));
    }
    return result;
}

bool UTF8ToWideWithAdjustments(
    const char* src, size_t src_len, std::wstring* output, OffsetAdjuster::Adjustments* adjustments)
{
    PrepareForUTF16Or32Output(src, src_len, output);
    return ConvertUnicode(src, src_len, output, adjustments);
}

std::wstring UTF8ToWideWithAdjustments(StringPiece utf8, OffsetAdjuster::Adjustments* adjustments)
{
    std::wstring result;
    UTF8ToWideWithAdjustments(utf8.data(), utf8.size(), &result, adjustments);
    return result;
}

std::wstring UTF8ToWideAndAdjustOffsets(StringPiece utf8, std::vector<size_t>* offsets_for_adjustment)
{
    for (size_t& offset : *offsets_for_adjustment) {
        // Done before adjusting, so a position beyond the text cannot come out looking like a real
        // one. An offset equal to the size is kept, since it marks the end.
        if (offset > utf8.size()) {
            offset = std::string::npos;
        }
    }
    OffsetAdjuster::Adjustments adjustments;
    std::wstring result = UTF8ToWideWithAdjustments(utf8, &adjustments);
    OffsetAdjuster::AdjustOffsets(adjustments, offsets_for_adjustment);
    return result;
}

std::string WideToUTF8AndAdjustOffsets(StringPiece16 wide, std::vector<size_t>* offsets_for_adjustment)
{
    for (size_t& offset : *offsets_for_adjustment) {
        if (offset > wide.size()) {
            offset = std::string::npos;
        }
    }
    std::string result;
    PrepareForUTF8Output(wide.data(), wide.size(), &result);
    OffsetAdjuster::Adjustments adjustments;
    ConvertUnicode(wide.data(), wide.size(), &result, &adjustments);
    OffsetAdjuster::AdjustOffsets(adjustments, offsets_for_adjustment);
    return result;
}

std::ostream& operator<<(std::ostream& out, StringPiece16 wide)
{
    return out << WideToUTF8(std::wstring_view(wide.data(), wide.size()));
}

}  // namespace base
