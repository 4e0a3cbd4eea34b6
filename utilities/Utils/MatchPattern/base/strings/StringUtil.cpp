/*
 * Tests, folds, trims and collapses narrow and wide text. Where an operation has both a narrow and
 * a wide overload, the two hand their views to a shared template, except IsStringASCII, whose two
 * forms scan separately. Prefix and suffix tests cut the text to the length sought and then
 * compare. Trimming first computes bounds, then either returns a view into the caller's buffer or
 * copies into an output string. No function depends on an earlier call.
 */
#include "Utils/MatchPattern/base/strings/StringUtil.h"

#include <cstring>

namespace base {

// The closing zero stops the wcschr search in IsWhitespace, so it must stay last. CR and LF have
// to be members: CollapseWhitespaceImpl looks for line breaks only among characters already found
// to be white space.
const wchar_t kWhitespaceWide[] = {0x0009, 0x000B, 0x000C, 0x0020, 0x000A, 0x000D, 0x0085, 0x00A0, 0x1680, 0x2000,
    0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F,
    0x3000, 0};

const char kWhitespaceASCII[] = {0x09, 0x0B, 0x0C, 0x20, 0x0A, 0x0D, 0};

namespace {

// A narrow character is widened as a signed char before it is looked up, so
// bytes 0x85 and 0xA0 are never white space.
bool IsWhitespace(wchar_t c)
{
    // wcschr also matches the terminator when asked for zero, so without the first test an
    // embedded zero would count as white space.
    return c != 0 && std::wcschr(kWhitespaceWide, c) != nullptr;
}
bool IsWhitespace(char c)
{
    return IsWhitespace(static_cast<wchar_t>(c));
}

// Narrow characters compare as signed bytes, wide ones as signed 32-bit values.
int32_t SignedValue(char c)
{
    return static_cast<signed char>(c);
}
int32_t SignedValue(wchar_t c)
{
    return static_cast<int32_t>(c);
}

template <typename Str>
Str ToLowerASCIIImpl(BasicStringPiece<Str> str)
{
    Str result;
    result.reserve(str.size());
    for (auto c : str) {
        result.push_back(ToLowerASCII(c));
    }
    return result;
}

template <typename Str>
Str ToUpperASCIIImpl(BasicStringPiece<Str> str)
{
    Str result;
    result.reserve(str.size());
    for (auto c : str) {
        result.push_back(ToUpperASCII(c));
    }
    return result;
}

// The first differing pair of folded characters decides, and without one the shorter text orders
// first. "abc" against "ABD" stops at index 2, where 'c' (99) is less than 'd' (100); "ab" against
// "abc" gives -1 by length.
template <typename Str>
int CompareCaseInsensitiveASCIIImpl(BasicStringPiece<Str> a, BasicStringPiece<Str> b)
{
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        // Byte 0xC3 becomes -61 here and orders before 'a' (97); comparing plain char would make
        // the order depend on the platform's char signedness.
        const int32_t lower_a = SignedValue(ToLowerASCII(a.data()[i]));
        const int32_t lower_b = SignedValue(ToLowerASCII(b.data()[i]));
        if (lower_a != lower_b) {
            return lower_a < lower_b ? -1 : 1;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

template <typename Str>
bool LowerCaseEqualsASCIIImpl(BasicStringPiece<Str> str, StringPiece lowercase_ascii)
{
    using Char = typename Str::value_type;
    if (str.size() != lowercase_ascii.size()) {
        return false;
    }
    for (size_t i = 0; i < str.size(); ++i) {
        // Going through signed char makes a byte of 0x80 or above negative: 0xE9 becomes -23,
        // which does not equal the wide character 0xE9. A narrow str gets the same byte back.
        const Char expected = static_cast<Char>(static_cast<signed char>(lowercase_ascii.data()[i]));
        if (ToLowerASCII(str.data()[i]) != expected) {
            return false;
        }
    }
    return true;
}

// Compares both views whole, so callers must first cut source to the length of search_for.
template <typename Str>
bool PrefixMatches(BasicStringPiece<Str> source, BasicStringPiece<Str> search_for, CompareCase case_sensitivity)
{
    switch (case_sensitivity) {
    case CompareCase::SENSITIVE:
        return source.equals(search_for);
    case CompareCase::INSENSITIVE_ASCII:
        return CompareCaseInsensitiveASCIIImpl(source, search_for) == 0;
    }
    // Reached only when case_sensitivity holds a value outside the two enumerators; such a value
    // matches nothing, not even identical text.
    return false;
}

template <typename Str>
bool StartsWithImpl(BasicStringPiece<Str> str, BasicStringPiece<Str> search_for, CompareCase case_sensitivity)
{
    if (search_for.size() > str.size()) {
        return false;
    }
    return PrefixMatches(str.substr(0, search_for.size()), search_for, case_sensitivity);
}

template <typename Str>
bool EndsWithImpl(BasicStringPiece<Str> str, BasicStringPiece<Str> search_for, CompareCase case_sensitivity)
{
    // Must come before the subtraction below, which is unsigned and would wrap for a suffix longer
    // than the text.
    if (search_for.size() > str.size()) {
        return false;
    }
    return PrefixMatches(str.substr(str.size() - search_for.size()), search_for, case_sensitivity);
}

template <typename Str>
bool ContainsOnlyCharsImpl(BasicStringPiece<Str> input, BasicStringPiece<Str> characters)
{
    return input.find_first_not_of(characters) == BasicStringPiece<Str>::npos;
}

// The bounds [first, last] of what survives trimming; found is false when
// a requested search found no character outside the trim set.
struct TrimBounds {
    bool found;
    // Both indices are inclusive, so the kept length is last - first + 1. They may hold npos when
    // found is false.
    size_t first;
    size_t last;
};

template <typename Str>
TrimBounds FindTrimBounds(BasicStringPiece<Str> input, BasicStringPiece<Str> trim_chars, TrimPositions positions)
{
    constexpr size_t npos = BasicStringPiece<Str>::npos;
    const size_t first = (positions & TRIM_LEADING) ? input.find_first_not_of(trim_chars) : 0;
    // For an empty input size - 1 wraps to the largest size_t; the size test in the return then
    // makes found false.
    const size_t last = (positions & TRIM_TRAILING) ? input.find_last_not_of(trim_chars) : input.size() - 1;
    return {input.size() > 0 && first != npos && last != npos, first, last};
}

template <typename Str>
BasicStringPiece<Str> TrimStringPieceImpl(
    BasicStringPiece<Str> input, BasicStringPiece<Str> trim_chars, TrimPositions positions)
{
    const TrimBounds bounds = FindTrimBounds(input, trim_chars, positions);
    if (!bounds.found || bounds.first > bounds.last) {
        return BasicStringPiece<Str>();
    }
    return input.substr(bounds.first, bounds.last - bounds.first + 1);
}

template <typename Str>
TrimPositions TrimStringImpl(
    BasicStringPiece<Str> input, BasicStringPiece<Str> trim_chars, TrimPositions positions, Str* output)
{
    const TrimBounds bounds = FindTrimBounds(input, trim_chars, positions);
    if (!bounds.found) {
        output->clear();
        // With nothing left there are no bounds to tell the ends apart, so a non-empty input
        // reports all the requested ends.
        return input.empty() ? TRIM_NONE : positions;
    }
    output->assign(input.data() + bounds.first, bounds.last - bounds.first + 1);
    return static_cast<TrimPositions>(
        (bounds.first > 0 ? TRIM_LEADING : 0) | (bounds.last < input.size() - 1 ? TRIM_TRAILING : 0));
}

// in_whitespace says the current run is already accounted for; already_trimmed says that no space
// of that run stands in result to be taken back. Traced for "a \r\n b" with the option on: 'a' and
// a space make written 2, CR takes it back to 1, LF and the second space add nothing, and 'b'
// completes "ab".
template <typename Str>
Str CollapseWhitespaceImpl(BasicStringPiece<Str> text, bool trim_sequences_with_line_breaks)
{
    Str result;
    // Each input character adds at most one element, so written cannot pass this size.
    result.resize(text.size());
    size_t written = 0;
    // Both start true so that a leading run writes no space and a line break in it does not
    // decrement written from zero.
    bool in_whitespace = true;
    bool already_trimmed = true;
    for (auto c : text) {
        if (IsWhitespace(c)) {
            if (!in_whitespace) {
                in_whitespace = true;
                result[written++] = ' ';
            }
            if (trim_sequences_with_line_breaks && !already_trimmed && (c == '\n' || c == '\r')) {
                already_trimmed = true;
                --written;
            }
        } else {
            in_whitespace = false;
            already_trimmed = false;
            result[written++] = c;
        }
    }
    // A trailing run has left one space behind unless a line break already took it back.
    if (in_whitespace && !already_trimmed) {
        --written;
    }
    result.resize(written);
    return result;
}

// ORs the units together word by word; stops at the first block that shows
// a unit outside ASCII.
bool IsStringASCIIBytes(const char* data, size_t length)
{
    constexpr uint64_t kNonAsciiMask = 0x8080808080808080ull;
    constexpr size_t kBlock = 128;
    size_t i = 0;
    unsigned char prologue = 0;
    // Steps to an eight-byte boundary so that the word loads below are aligned; short text may end
    // here already.
    while (i < length && (reinterpret_cast<uintptr_t>(data + i) % sizeof(uint64_t)) != 0) {
        prologue |= static_cast<unsigned char>(data[i++]);
    }
    if (prologue & 0x80) {
        return false;
    }
    // i never exceeds length, so the unsigned difference cannot wrap. From an aligned start, 300
    // bytes take two blocks, five words and four tail bytes.
    while (length - i >= kBlock) {
        uint64_t all = 0;
        for (size_t k = 0; k < kBlock; k += sizeof(uint64_t)) {
            uint64_t word;
            std::memcpy(&word, data + i + k, sizeof(word));
            all |= word;
        }
        if (all & kNonAsciiMask) {
            return false;
        }
        i += kBlock;
    }
    uint64_t all = 0;
    while (length - i >= sizeof(uint64_t)) {
        uint64_t word;
        std::memcpy(&word, data + i, sizeof(word));
        all |= word;
        i += sizeof(uint64_t);
    }
    unsigned char tail = 0;
    while (i < length) {
        tail |= static_cast<unsigned char>(data[i++]);
    }
    return (all & kNonAsciiMask) == 0 && (tail & 0x80) == 0;
}

}  // namespace

std::string ToLowerASCII(StringPiece str)
{
    return ToLowerASCIIImpl(str);
}
std::wstring ToLowerASCII(StringPiece16 str)
{
    return ToLowerASCIIImpl(str);
}
std::string ToUpperASCII(StringPiece str)
{
    return ToUpperASCIIImpl(str);
}
std::wstring ToUpperASCII(StringPiece16 str)
{
    return ToUpperASCIIImpl(str);
}

bool EqualsCaseInsensitiveASCII(StringPiece a, StringPiece b)
{
    return a.size() == b.size() && CompareCaseInsensitiveASCIIImpl(a, b) == 0;
}
bool EqualsCaseInsensitiveASCII(StringPiece16 a, StringPiece16 b)
{
    return a.size() == b.size() && CompareCaseInsensitiveASCIIImpl(a, b) == 0;
}

int CompareCaseInsensitiveASCII(StringPiece a, StringPiece b)
{
    return CompareCaseInsensitiveASCIIImpl(a, b);
}
int CompareCaseInsensitiveASCII(StringPiece16 a, StringPiece16 b)
{
    return CompareCaseInsensitiveASCIIImpl(a, b);
}

bool LowerCaseEqualsASCII(StringPiece str, StringPiece lowercase_ascii)
{
    return LowerCaseEqualsASCIIImpl(str, lowercase_ascii);
}
bool LowerCaseEqualsASCII(StringPiece16 str, StringPiece lowercase_ascii)
{
    return LowerCaseEqualsASCIIImpl(str, lowercase_ascii);
}

bool EqualsASCII(StringPiece16 str, StringPiece ascii)
{
    if (str.size() != ascii.size()) {
        return false;
    }
    for (size_t i = 0; i < str.size(); ++i) {
        if (str.data()[i] != static_cast<wchar_t>(static_cast<signed char>(ascii.data()[i]))) {
            return false;
        }
    }
    return true;
}

bool StartsWith(StringPiece str, StringPiece search_for, CompareCase case_sensitivity)
{
    return StartsWithImpl(str, search_for, case_sensitivity);
}
bool StartsWith(StringPiece16 str, StringPiece16 search_for, CompareCase case_sensitivity)
{
    return StartsWithImpl(str, search_for, case_sensitivity);
}
bool EndsWith(StringPiece str, StringPiece search_for, CompareCase case_sensitivity)
{
    return EndsWithImpl(str, search_for, case_sensitivity);
}
bool EndsWith(StringPiece16 str, StringPiece16 search_for, CompareCase case_sensitivity)
{
    return EndsWithImpl(str, search_for, case_sensitivity);
}

bool ContainsOnlyChars(StringPiece input, StringPiece characters)
{
    return ContainsOnlyCharsImpl(input, characters);
}
bool ContainsOnlyChars(StringPiece16 input, StringPiece16 characters)
{
    return ContainsOnlyCharsImpl(input, characters);
}

bool IsUnicodeWhitespace(wchar_t c)
{
    return IsWhitespace(c);
}

// Nothing is copied: the result is usable only while the characters behind input exist.
StringPiece TrimString(StringPiece input, StringPiece trim_chars, TrimPositions positions)
{
    return TrimStringPieceImpl(input, trim_chars, positions);
}
StringPiece16 TrimString(StringPiece16 input, StringPiece16 trim_chars, TrimPositions positions)
{
    return TrimStringPieceImpl(input, trim_chars, positions);
}

bool TrimString(StringPiece input, StringPiece trim_chars, std::string* output)
{
    return TrimStringImpl(input, trim_chars, TRIM_ALL, output) != TRIM_NONE;
}
bool TrimString(StringPiece16 input, StringPiece16 trim_chars, std::wstring* output)
{
    return TrimStringImpl(input, trim_chars, TRIM_ALL, output) != TRIM_NONE;
}

TrimPositions TrimWhitespace(StringPiece16 input, TrimPositions positions, std::wstring* output)
{
    return TrimStringImpl(input, StringPiece16(kWhitespaceWide), positions, output);
}
StringPiece16 TrimWhitespace(StringPiece16 input, TrimPositions positions)
{
    return TrimStringPieceImpl(input, StringPiece16(kWhitespaceWide), positions);
}
TrimPositions TrimWhitespaceASCII(StringPiece input, TrimPositions positions, std::string* output)
{
    return TrimStringImpl(input, StringPiece(kWhitespaceASCII), positions, output);
}
StringPiece TrimWhitespaceASCII(StringPiece input, TrimPositions positions)
{
    return TrimStringPieceImpl(input, StringPiece(kWhitespaceASCII), positions);
}

std::string CollapseWhitespace(StringPiece text, bool trim_sequences_with_line_breaks)
{
    return CollapseWhitespaceImpl(text, trim_sequences_with_line_breaks);
}
std::wstring CollapseWhitespace(StringPiece16 text, bool trim_sequences_with_line_breaks)
{
    return CollapseWhitespaceImpl(text, trim_sequences_with_line_breaks);
}

bool IsStringASCII(StringPiece str)
{
    return IsStringASCIIBytes(str.data(), str.size());
}
bool IsStringASCII(StringPiece16 str)
{
    uint32_t all = 0;
    for (wchar_t c : str) {
        // A negative wchar_t becomes a large unsigned value with high bits set, so it is seen as
        // non-ASCII.
        all |= static_cast<uint32_t>(c);
    }
    return (all & ~0x7Fu) == 0;
}

void TruncateUTF8ToByteSize(const std::string& input, size_t byte_size, std::string* output)
{
    // An input of exactly byte_size bytes still goes through the scan, so a broken tail is cut:
    // "ab\xFF" at 3 gives "ab".
    if (byte_size > input.size()) {
        *output = input;
        return;
    }
    const int32_t truncation_length = static_cast<int32_t>(byte_size);
    // Tries each start from the cut backwards until a complete character decodes within the limit.
    // "a\xC3\xA9" at 2 fails at index 1, whose second byte lies past the limit, then decodes 'a'
    // at index 0 and keeps one byte. Bytes before the accepted character are not checked.
    for (int32_t k = truncation_length - 1; k >= 0; --k) {
        int32_t end = k;
        uint32_t code_point;
        if (internal::DecodeUtf8Sequence(input.data(), truncation_length, &end, &code_point) &&
            IsValidCharacter(code_point)) {
            output->assign(input, 0, static_cast<size_t>(end) + 1);
            return;
        }
    }
    output->clear();
}

// A caller that must tell L'0' from a bad character has to test first, as
// UnescapeUnsignedByteAtIndex does.
char HexDigitToInt(wchar_t c)
{
    if (c >= L'0' && c <= L'9') {
        return static_cast<char>(c - L'0');
    }
    if (c >= L'A' && c <= L'F') {
        return static_cast<char>(c - L'A' + 10);
    }
    if (c >= L'a' && c <= L'f') {
        return static_cast<char>(c - L'a' + 10);
    }
    return 0;
}

bool IsWprintfFormatPortable(const wchar_t* format)
{
    for (const wchar_t* position = format; *position != L'\0'; ++position) {
        if (*position != L'%') {
            continue;
        }
        // Starts afresh for each conversion, so in "%ld %s" the first 'l' does not excuse the
        // second conversion.
        bool modifier_l = false;
        while (*++position != L'\0') {
            const wchar_t c = *position;
            if (c == L'l') {
                modifier_l = true;
            } else if (((c == L's' || c == L'c') && !modifier_l) || c == L'S' || c == L'C' || c == L'F' || c == L'D' ||
                c == L'O' || c == L'U') {
                return false;
            }
            // These characters end a conversion; flags, width and precision are passed over. The
            // '%' in the list keeps the second sign of "%%" from opening a new conversion.
            if (std::wcschr(L"diouxXeEfgGaAcspn%", c) != nullptr) {
                break;
            }
        }
        // The format ended inside a conversion; returning now keeps the outer loop's increment
        // from stepping past the terminator.
        if (*position == L'\0') {
            return true;
        }
    }
    return true;
}

const std::string& EmptyString()
{
    static const std::string empty;
    return empty;
}

const std::wstring& EmptyString16()
{
    static const std::wstring empty;
    return empty;
}

}  // namespace base
