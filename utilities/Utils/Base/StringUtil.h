#pragma once

// Text operations; the conversions between wide text, UTF-8 and Base64 come
// with them through TextConversions.h.

#include <string>
#include <vector>

#include "Utils/Base/TextConversions.h"
#include "Utils/Base/value_or_error.h"

// Text operations. Case mapping and white space are ASCII-only: only A-Z and
// a-z change case, white space is exactly " \t\n\v\f\r", and bytes of 0x80 or
// above (characters above U+007F in wide text) pass through every operation
// unchanged. Every operation exists for narrow and for wide text with the same
// rules; inputs are never changed.

enum class CompareCase : int {
    SENSITIVE = 0,
    INSENSITIVE = 1,
};

// A bit set; only the two low bits count.
enum TrimPositions : int {
    TRIM_NONE = 0,
    TRIM_LEADING = 1,
    TRIM_TRAILING = 2,
    TRIM_ALL = 3,
};

// A CompareCase other than INSENSITIVE compares case-sensitively.
bool StartsWith(const std::string& text, const std::string& prefix, CompareCase compareCase);
bool StartsWith(const std::wstring& text, const std::wstring& prefix, CompareCase compareCase);
bool EndsWith(const std::string& text, const std::string& suffix, CompareCase compareCase);
bool EndsWith(const std::wstring& text, const std::wstring& suffix, CompareCase compareCase);

bool EqualsCaseInsensitive(const std::string& a, const std::string& b);
bool EqualsCaseInsensitive(const std::wstring& a, const std::wstring& b);

std::string ToLower(const std::string& text);
std::wstring ToLower(const std::wstring& text);
std::string ToUpper(const std::string& text);
std::wstring ToUpper(const std::wstring& text);

// Removes every character of the set trimChars from the chosen ends. With
// both low bits of positions clear the input comes back unchanged (after an
// assertion report unless positions is TRIM_NONE).
std::string TrimString(const std::string& input, const std::string& trimChars, TrimPositions positions);
std::wstring TrimString(const std::wstring& input, const std::wstring& trimChars, TrimPositions positions);
std::string TrimWhitespace(const std::string& input, TrimPositions positions);
std::wstring TrimWhitespace(const std::wstring& input, TrimPositions positions);

// Cuts at every character of delimiters, never merging neighbours: "a,,b,"
// at "," gives "a", "", "b", "". The empty text gives one empty item.
std::vector<std::string> Split(const std::string& text, const std::string& delimiters);
std::vector<std::wstring> Split(const std::wstring& text, const std::wstring& delimiters);

// Cuts at every non-empty match of a Perl-syntax regular expression; empty
// items are kept. Fails with "Regex error: " and the engine's description
// when the pattern does not compile or the search gives up.
util::ValueOrError<std::vector<std::string>> SplitRegex(const std::string& text, const std::string& pattern);
util::ValueOrError<std::vector<std::wstring>> SplitRegex(const std::wstring& text, const std::wstring& pattern);

// Replaces every occurrence of search, found left to right without overlap;
// inserted text is not searched again. An empty search changes nothing.
std::string ReplaceChars(
    const std::string& input, const std::string& search, const std::string& replacement, CompareCase case_sensitivity);
std::wstring ReplaceChars(const std::wstring& input, const std::wstring& search, const std::wstring& replacement,
    CompareCase case_sensitivity);
// Replaces only the leftmost occurrence.
std::string ReplaceFirst(
    const std::string& input, const std::string& search, const std::string& replacement, CompareCase case_sensitivity);
std::wstring ReplaceFirst(const std::wstring& input, const std::wstring& search, const std::wstring& replacement,
    CompareCase case_sensitivity);
