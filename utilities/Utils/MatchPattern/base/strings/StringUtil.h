#pragma once

// Text routines of the URL code over narrow and wide views: white-space sets,
// ASCII case folding and comparison, prefix and suffix tests, trimming,
// white-space collapsing, ASCII and UTF-8 validity tests.
//
// Case folding touches only 'A'-'Z' / 'a'-'z'; every other value (bytes
// 0x80-0xFF and wide values above 0x7F included) is left as it is. Nothing
// here depends on the C library's locale, reports errors or throws; invalid
// input shows in the result. Only the owned results allocate.

#include "Utils/Base/TextConversions.h"
#include "Utils/MatchPattern/base/strings/StringPiece.h"

#include <cstdint>
#include <string>

namespace base {

// Each set ends with a zero element.
extern const wchar_t kWhitespaceWide[];  // 25 characters
extern const char kWhitespaceASCII[];  // 6 characters

enum TrimPositions {
    TRIM_NONE = 0,
    TRIM_LEADING = 1 << 0,
    TRIM_TRAILING = 1 << 1,
    TRIM_ALL = TRIM_LEADING | TRIM_TRAILING,
};

enum class CompareCase {
    SENSITIVE,
    INSENSITIVE_ASCII,
};

inline char ToLowerASCII(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}
inline wchar_t ToLowerASCII(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + (L'a' - L'A')) : c;
}
inline char ToUpperASCII(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}
inline wchar_t ToUpperASCII(wchar_t c)
{
    return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - (L'a' - L'A')) : c;
}

std::string ToLowerASCII(StringPiece str);
std::wstring ToLowerASCII(StringPiece16 str);
std::string ToUpperASCII(StringPiece str);
std::wstring ToUpperASCII(StringPiece16 str);

bool EqualsCaseInsensitiveASCII(StringPiece a, StringPiece b);
bool EqualsCaseInsensitiveASCII(StringPiece16 a, StringPiece16 b);

// -1, 0 or 1. Narrow characters order as signed bytes (0x80-0xFF before
// ASCII), wide characters as signed 32-bit values.
int CompareCaseInsensitiveASCII(StringPiece a, StringPiece b);
int CompareCaseInsensitiveASCII(StringPiece16 a, StringPiece16 b);

// lowercase_ascii is compared as written: only str is lower-cased.
bool LowerCaseEqualsASCII(StringPiece str, StringPiece lowercase_ascii);
bool LowerCaseEqualsASCII(StringPiece16 str, StringPiece lowercase_ascii);

bool EqualsASCII(StringPiece16 str, StringPiece ascii);

bool StartsWith(StringPiece str, StringPiece search_for, CompareCase case_sensitivity);
bool StartsWith(StringPiece16 str, StringPiece16 search_for, CompareCase case_sensitivity);
bool EndsWith(StringPiece str, StringPiece search_for, CompareCase case_sensitivity);
bool EndsWith(StringPiece16 str, StringPiece16 search_for, CompareCase case_sensitivity);

bool ContainsOnlyChars(StringPiece input, StringPiece characters);
bool ContainsOnlyChars(StringPiece16 input, StringPiece16 characters);

bool IsUnicodeWhitespace(wchar_t c);

// The view of input without the characters of trim_chars at the requested ends.
StringPiece TrimString(StringPiece input, StringPiece trim_chars, TrimPositions positions);
StringPiece16 TrimString(StringPiece16 input, StringPiece16 trim_chars, TrimPositions positions);

// Trims both ends into output. True when anything was removed (also when the
// whole non-empty input was); false for an empty input.
bool TrimString(StringPiece input, StringPiece trim_chars, std::string* output);
bool TrimString(StringPiece16 input, StringPiece16 trim_chars, std::wstring* output);

// Trims white space into output and answers the ends actually trimmed.
TrimPositions TrimWhitespace(StringPiece16 input, TrimPositions positions, std::wstring* output);
StringPiece16 TrimWhitespace(StringPiece16 input, TrimPositions positions);
TrimPositions TrimWhitespaceASCII(StringPiece input, TrimPositions positions, std::string* output);
StringPiece TrimWhitespaceASCII(StringPiece input, TrimPositions positions);

// Drops leading and trailing white space and turns each inner run into one
// space; with trim_sequences_with_line_breaks, a run holding CR or LF joins
// its neighbours with nothing between.
std::string CollapseWhitespace(StringPiece text, bool trim_sequences_with_line_breaks);
std::wstring CollapseWhitespace(StringPiece16 text, bool trim_sequences_with_line_breaks);

bool IsStringASCII(StringPiece str);
bool IsStringASCII(StringPiece16 str);

// IsStringUTF8 and IsStringUTF8AllowingNoncharacters come with
// Utils/Base/TextConversions.h.

// The longest prefix of at most byte_size bytes that ends after a complete
// valid character; the whole input when byte_size exceeds its length.
void TruncateUTF8ToByteSize(const std::string& input, size_t byte_size, std::string* output);

// 0-15 for a hexadecimal digit, 0 for any other character.
char HexDigitToInt(wchar_t c);

// Whether a zero-terminated wide printf format means the same everywhere
// (no %s or %c without 'l', no %S, %C, %F, %D, %O, %U).
bool IsWprintfFormatPortable(const wchar_t* format);

const std::string& EmptyString();
const std::wstring& EmptyString16();

}  // namespace base
