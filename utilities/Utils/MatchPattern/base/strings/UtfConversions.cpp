#include "Utils/MatchPattern/base/strings/UtfConversions.h"

#include "Utils/MatchPattern/base/strings/StringUtil.h"
#include "Utils/MatchPattern/base/strings/Utf8Decoder.h"

#include <ostream>

namespace base {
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

// Reads character by character; each failed read writes U+FFFD. Records
// (start, units read, units written) whenever the two counts differ.
template <typename SrcChar, typename DestString>
bool ConvertUnicode(const SrcChar* src, size_t src_len, DestString* output,
                    OffsetAdjuster::Adjustments* adjustments)
{
    if (adjustments != nullptr) {
        adjustments->clear();
    }
    bool success = true;
    const int32_t length = static_cast<int32_t>(src_len);
    for (int32_t i = 0; i < length; ++i) {
        const int32_t start = i;
        uint32_t code_point;
        size_t written;
        if (ReadUnicodeCharacter(src, length, &i, &code_point)) {
            written = WriteUnicodeCharacter(code_point, output);
        } else {
            written = WriteUnicodeCharacter(kErrorCodePoint, output);
            success = false;
        }
        const size_t read = static_cast<size_t>(i - start + 1);
        if (adjustments != nullptr && read != written) {
            adjustments->emplace_back(static_cast<size_t>(start), read, written);
        }
    }
    return success;
}

}  // namespace

bool ReadUnicodeCharacter(const char* src, int32_t src_len, int32_t* char_index, uint32_t* code_point_out)
{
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
    if (!IsLeadSurrogate(unit) || *char_index + 1 >= src_len) {
        return false;
    }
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
    if (code_point <= 0x7Fu) {
        output->push_back(static_cast<char>(code_point));
        return 1;
    }
    if (code_point <= 0x7FFu) {
        output->push_back(static_cast<char>(0xC0u | (code_point >> 6)));
        output->push_back(static_cast<char>(0x80u | (code_point & 0x3Fu)));
        return 2;
    }
    if (code_point <= 0xFFFFu) {
        output->push_back(static_cast<char>(0xE0u | (code_point >> 12)));
        output->push_back(static_cast<char>(0x80u | ((code_point >> 6) & 0x3Fu)));
        output->push_back(static_cast<char>(0x80u | (code_point & 0x3Fu)));
        return 3;
    }
    output->push_back(static_cast<char>(0xF0u | ((code_point >> 18) & 0x07u)));
    output->push_back(static_cast<char>(0x80u | ((code_point >> 12) & 0x3Fu)));
    output->push_back(static_cast<char>(0x80u | ((code_point >> 6) & 0x3Fu)));
    output->push_back(static_cast<char>(0x80u | (code_point & 0x3Fu)));
    return 4;
}

size_t WriteUnicodeCharacter(uint32_t code_point, std::wstring* output)
{
    if (code_point <= 0xFFFFu) {
        output->push_back(static_cast<wchar_t>(code_point));
        return 1;
    }
    const uint32_t offset = code_point - 0x10000u;
    output->push_back(static_cast<wchar_t>(0xD800u + ((offset >> 10) & 0x3FFu)));
    output->push_back(static_cast<wchar_t>(0xDC00u + (offset & 0x3FFu)));
    return 2;
}

void PrepareForUTF8Output(const wchar_t* src, size_t src_len, std::string* output)
{
    output->clear();
    if (src_len == 0) {
        return;
    }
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

bool UTF8ToWide(const char* src, size_t src_len, std::wstring* output)
{
    if (IsStringASCII(StringPiece(src, src_len))) {
        output->assign(src, src + src_len);
        return true;
    }
    output->clear();
    output->reserve(src_len);
    bool success = true;
    const int32_t length = static_cast<int32_t>(src_len);
    for (int32_t i = 0; i < length; ++i) {
        uint32_t code_point;
        if (ReadUnicodeCharacter(src, length, &i, &code_point)) {
            output->push_back(static_cast<wchar_t>(code_point));
        } else {
            output->push_back(static_cast<wchar_t>(kErrorCodePoint));
            success = false;
        }
    }
    output->shrink_to_fit();
    return success;
}

std::wstring UTF8ToWide(StringPiece utf8)
{
    std::wstring result;
    UTF8ToWide(utf8.data(), utf8.size(), &result);
    return result;
}

bool UTF8ToUTF16(const char* src, size_t src_len, std::wstring* output)
{
    return UTF8ToWide(src, src_len, output);
}

std::wstring UTF8ToUTF16(StringPiece utf8)
{
    return UTF8ToWide(utf8);
}

std::string WideToUTF8(StringPiece16 wide)
{
    std::string result;
    if (IsStringASCII(wide)) {
        result.reserve(wide.size());
        for (wchar_t c : wide) {
            result.push_back(static_cast<char>(c));
        }
        return result;
    }
    result.reserve(wide.size() * 4);
    const int32_t length = static_cast<int32_t>(wide.size());
    for (int32_t i = 0; i < length; ++i) {
        uint32_t code_point;
        WriteUnicodeCharacter(ReadUnicodeCharacter(wide.data(), length, &i, &code_point) ? code_point
                                                                                          : kErrorCodePoint,
                              &result);
    }
    result.shrink_to_fit();
    return result;
}

std::wstring ASCIIToUTF16(StringPiece ascii)
{
    std::wstring result;
    result.reserve(ascii.size());
    for (char c : ascii) {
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

bool UTF8ToWideWithAdjustments(const char* src, size_t src_len, std::wstring* output,
                               OffsetAdjuster::Adjustments* adjustments)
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
    return out << WideToUTF8(wide);
}

}  // namespace base
