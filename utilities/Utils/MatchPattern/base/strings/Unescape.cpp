/*
 * Turns %XY escapes in URL text back into bytes or wide text. Two decoders share one escape
 * reader: the rule-driven one gathers a UTF-8 character and decodes it only if the rules and a
 * table of excluded code points allow, while the binary one decodes each escape whatever its
 * value. The first can record an adjustment per decoded escape, which the wide form merges with
 * those of the UTF-8 conversion. A separate scan for chosen encoded bytes lets a text be refused
 * before decoding.
 */
#include "Utils/MatchPattern/base/strings/Unescape.h"

#include "Utils/MatchPattern/base/Check.h"
#include "Utils/MatchPattern/base/strings/StringUtil.h"
#include "Utils/MatchPattern/base/strings/UtfConversions.h"

#include <algorithm>
#include <iterator>

namespace base {
namespace {

// Code points that stay escaped under every rule set: they display as
// nothing, as blank space, reorder text or imitate security indicators.
struct CodePointRange {
    uint32_t first;
    uint32_t last;
};

// Must stay sorted and free of overlaps, since IsNeverDecoded searches it by bisection. Both ends
// of a range are included.
constexpr CodePointRange kNeverDecoded[] = {
    {0x0085, 0x0085},
    {0x00A0, 0x00A0},
    {0x00AD, 0x00AD},
    {0x034F, 0x034F},
    {0x0600, 0x0605},
    {0x061C, 0x061C},
    {0x06DD, 0x06DD},
    {0x070F, 0x070F},
    {0x08E2, 0x08E2},
    {0x115F, 0x1160},
    {0x1680, 0x1680},
    {0x17B4, 0x17B5},
    {0x180B, 0x180E},
    {0x2000, 0x200F},
    {0x2028, 0x202F},
    {0x205F, 0x206F},
    {0x2800, 0x2800},
    {0x3000, 0x3000},
    {0x3164, 0x3164},
    {0xFE00, 0xFE0F},
    {0xFEFF, 0xFEFF},
    {0xFFA0, 0xFFA0},
    {0xFFF0, 0xFFFB},
    {0x110BD, 0x110BD},
    {0x110CD, 0x110CD},
    {0x13430, 0x13438},
    {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A},
    {0x1F50F, 0x1F510},
    {0x1F512, 0x1F513},
    {0xE0000, 0xE0FFF},
};

bool IsNeverDecoded(uint32_t code_point)
{
    // Finds the first range that does not end below the code point; only that one can contain it.
    // 0x1F511 lands on {0x1F512, 0x1F513}, which starts above it, so it is not excluded.
    const auto* range = std::lower_bound(std::begin(kNeverDecoded), std::end(kNeverDecoded), code_point,
        [](const CodePointRange& r, uint32_t value) { return r.last < value; });
    return range != std::end(kNeverDecoded) && range->first <= code_point;
}

bool IsAlwaysDecodedAscii(uint32_t c)
{
    return c == '"' || c == '-' || (c >= '0' && c <= '9') || c == '<' || c == '>' || (c >= 'A' && c <= 'Z') ||
        c == '_' || (c >= 'a' && c <= 'z') || c == '~';
}

bool ShouldDecode(uint32_t code_point, UnescapeRule::Type rules)
{
    if (code_point >= 0x80) {
        return !IsNeverDecoded(code_point);
    }
    if (IsAlwaysDecodedAscii(code_point)) {
        return true;
    }
    if (code_point == ' ') {
        return (rules & UnescapeRule::SPACES) != 0;
    }
    if (code_point == '/' || code_point == '\\') {
        return (rules & UnescapeRule::PATH_SEPARATORS) != 0;
    }
    // Control codes below the space fail the first test and stay escaped whatever the flags.
    return code_point > ' ' && (rules & UnescapeRule::URL_SPECIAL_CHARS_EXCEPT_PATH_SEPARATORS) != 0;
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// True, with the byte, when an escape "%XY" starts at index.
bool UnescapeUnsignedByteAtIndex(StringPiece escaped_text, size_t index, unsigned char* value)
{
    // All three characters must lie inside the text: for "%4" index + 2 equals the size, so it is
    // no escape.
    if (index + 2 >= escaped_text.size() || escaped_text.data()[index] != '%') {
        return false;
    }
    const char most = escaped_text.data()[index + 1];
    const char least = escaped_text.data()[index + 2];
    // HexDigitToInt gives 0 for a bad character, so "%G1" would decode as 0x01 without this test.
    // A valid "%4A" gives 4 * 16 + 10 = 74.
    if (!IsHexDigit(most) || !IsHexDigit(least)) {
        return false;
    }
    *value = static_cast<unsigned char>(HexDigitToInt(most) * 16 + HexDigitToInt(least));
    return true;
}

// The bytes of one escaped UTF-8 character starting at index: the first
// escaped byte and, after a lead byte, following escapes of continuation
// bytes, at most four bytes in all.
std::string CollectEscapedCharacter(StringPiece escaped_text, size_t index, unsigned char first_byte)
{
    std::string bytes(1, static_cast<char>(first_byte));
    if (first_byte < 0xC2 || first_byte > 0xF4) {
        return bytes;
    }
    for (size_t k = 1; k < 4; ++k) {
        unsigned char next;
        // Escape k begins 3 * k characters after the first. More bytes may be collected than the
        // character needs; the caller uses only those ReadUnicodeCharacter consumed.
        if (!UnescapeUnsignedByteAtIndex(escaped_text, index + 3 * k, &next) || next < 0x80 || next > 0xBF) {
            break;
        }
        bytes.push_back(static_cast<char>(next));
    }
    return bytes;
}

std::string UnescapeURLWithAdjustmentsImpl(
    StringPiece escaped_text, UnescapeRule::Type rules, OffsetAdjuster::Adjustments* adjustments)
{
    if (adjustments != nullptr) {
        adjustments->clear();
    }
    if (rules == UnescapeRule::NONE) {
        return escaped_text.as_string();
    }

    std::string result;
    result.reserve(escaped_text.size());
    size_t i = 0;
    while (i < escaped_text.size()) {
        unsigned char first_byte;
        if (!UnescapeUnsignedByteAtIndex(escaped_text, i, &first_byte)) {
            const char c = escaped_text.data()[i];
            // A '%' that starts no valid escape is copied literally. Replacing '+' keeps the
            // length, so it needs no adjustment.
            result.push_back(c == '+' && (rules & UnescapeRule::REPLACE_PLUS_WITH_SPACE) ? ' ' : c);
            ++i;
            continue;
        }

        const std::string unescaped = CollectEscapedCharacter(escaped_text, i, first_byte);
        URL_CHECK(!unescaped.empty());
        int32_t last_index = 0;
        uint32_t code_point;
        if (!ReadUnicodeCharacter(unescaped.data(), static_cast<int32_t>(unescaped.size()), &last_index, &code_point)) {
            // No well-formed character starts here: decode the byte alone.
            result.push_back(static_cast<char>(first_byte));
            if (adjustments != nullptr) {
                adjustments->emplace_back(i, 3, 1);
            }
            i += 3;
            continue;
        }

        // last_index now stands on the character's final byte. "%C3%A9%A9" collects three bytes
        // but consumes two, so i moves by 6 and the third escape is handled in the next round.
        const size_t byte_count = static_cast<size_t>(last_index) + 1;
        if (ShouldDecode(code_point, rules)) {
            result.append(unescaped, 0, byte_count);
            if (adjustments != nullptr) {
                for (size_t j = 0; j < byte_count; ++j) {
                    adjustments->emplace_back(i + 3 * j, 3, 1);
                }
            }
        } else {
            // Copied from the input, so the hex digits keep their case; the length is unchanged
            // and nothing is recorded.
            result.append(escaped_text.data() + i, 3 * byte_count);
        }
        i += 3 * byte_count;
    }
    return result;
}

}  // namespace

std::string UnescapeURLComponent(StringPiece escaped_text, UnescapeRule::Type rules)
{
    return UnescapeURLWithAdjustmentsImpl(escaped_text, rules, nullptr);
}

std::wstring UnescapeAndDecodeUTF8URLComponentWithAdjustments(
    StringPiece text, UnescapeRule::Type rules, OffsetAdjuster::Adjustments* adjustments)
{
    // These map escaped text to unescaped bytes, while those of the conversion map bytes to wide
    // characters, so the two lists have to be merged in that order.
    OffsetAdjuster::Adjustments unescape_adjustments;
    const std::string unescaped = UnescapeURLWithAdjustmentsImpl(text, rules, &unescape_adjustments);
    std::wstring result;
    if (UTF8ToWideWithAdjustments(unescaped.data(), unescaped.size(), &result, adjustments)) {
        if (adjustments != nullptr) {
            OffsetAdjuster::MergeSequentialAdjustments(unescape_adjustments, adjustments);
        }
        return result;
    }
    // The decoded bytes were not valid UTF-8, so the text is converted with its escapes in place
    // and the unescape adjustments are dropped.
    return UTF8ToWideWithAdjustments(text, adjustments);
}

std::string UnescapeBinaryURLComponent(StringPiece escaped_text, UnescapeRule::Type rules)
{
    URL_CHECK(rules != UnescapeRule::NONE);
    URL_CHECK(!(rules & ~(UnescapeRule::NORMAL | UnescapeRule::REPLACE_PLUS_WITH_SPACE)));

    // Sized for text without escapes. output_index never overtakes i: "a%00b" fills three of five
    // bytes and the final resize cuts the rest.
    std::string unescaped_text(escaped_text.size(), '\0');
    size_t output_index = 0;
    for (size_t i = 0; i < escaped_text.size();) {
        unsigned char byte;
        if (UnescapeUnsignedByteAtIndex(escaped_text, i, &byte)) {
            unescaped_text[output_index++] = static_cast<char>(byte);
            i += 3;
            continue;
        }
        const char c = escaped_text.data()[i];
        unescaped_text[output_index++] = c == '+' && (rules & UnescapeRule::REPLACE_PLUS_WITH_SPACE) ? ' ' : c;
        ++i;
    }
    URL_CHECK(output_index <= unescaped_text.size());
    unescaped_text.resize(output_index);
    return unescaped_text;
}

bool UnescapeBinaryURLComponentSafe(StringPiece escaped_text, bool fail_on_path_separators, std::string* unescaped_text)
{
    // Cleared before the check, so a refusal leaves an empty output. escaped_text must not view
    // this same string.
    unescaped_text->clear();
    std::set<unsigned char> illegal_encoded_bytes;
    for (unsigned char c = 0x00; c < 0x20; ++c) {
        illegal_encoded_bytes.insert(c);
    }
    if (fail_on_path_separators) {
        illegal_encoded_bytes.insert('/');
        illegal_encoded_bytes.insert('\\');
    }
    // Looks at escapes only: with fail_on_path_separators "a%2Fb" is refused, while a literal
    // "a/b" passes.
    if (ContainsEncodedBytes(escaped_text, illegal_encoded_bytes)) {
        return false;
    }
    *unescaped_text = UnescapeBinaryURLComponent(escaped_text, UnescapeRule::NORMAL);
    return true;
}

bool ContainsEncodedBytes(StringPiece escaped_text, const std::set<unsigned char>& bytes)
{
    for (size_t i = 0; i < escaped_text.size();) {
        unsigned char byte;
        if (UnescapeUnsignedByteAtIndex(escaped_text, i, &byte)) {
            if (bytes.count(byte) != 0) {
                return true;
            }
            // Skipping the whole escape keeps its digits from being read again: "%252F" holds an
            // encoded 0x25 followed by plain "2F", not an encoded 0x2F.
            i += 3;
            continue;
        }
        ++i;
    }
    return false;
}

}  // namespace base
