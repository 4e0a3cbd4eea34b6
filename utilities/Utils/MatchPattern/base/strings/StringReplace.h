#pragma once

// In-place replacement of substrings or characters, joining of views, and
// small buffer routines for narrow and wide strings.
//
// Replacement is linear in the string's length for any number of matches
// and allocates at most once (only when the result outgrows the capacity).
// Matches never overlap and are taken left to right.

#include "Utils/MatchPattern/base/strings/StringPiece.h"

#include <cstddef>
#include <initializer_list>
#include <string>

namespace base {

// Every occurrence of find_this at or after start_offset.
void ReplaceSubstringsAfterOffset(
    std::string* str, size_t start_offset, StringPiece find_this, StringPiece replace_with);
void ReplaceSubstringsAfterOffset(
    std::wstring* str, size_t start_offset, StringPiece16 find_this, StringPiece16 replace_with);

// Only the first occurrence at or after start_offset.
void ReplaceFirstSubstringAfterOffset(
    std::string* str, size_t start_offset, StringPiece find_this, StringPiece replace_with);
void ReplaceFirstSubstringAfterOffset(
    std::wstring* str, size_t start_offset, StringPiece16 find_this, StringPiece16 replace_with);

// Copies input into output (input may be output itself) and replaces every
// character of replace_chars there; true when anything was replaced.
bool ReplaceChars(StringPiece input, StringPiece replace_chars, StringPiece replace_with, std::string* output);
bool ReplaceChars(StringPiece16 input, StringPiece16 replace_chars, StringPiece16 replace_with, std::wstring* output);

bool RemoveChars(StringPiece input, StringPiece remove_chars, std::string* output);
bool RemoveChars(StringPiece16 input, StringPiece16 remove_chars, std::wstring* output);

namespace internal {
template <typename Str>
Str JoinStringT(std::initializer_list<BasicStringPiece<Str>> parts, BasicStringPiece<Str> separator);
}  // namespace internal

// The parts in order with the separator between each two.
std::string JoinString(std::initializer_list<StringPiece> parts, StringPiece separator);
std::wstring JoinString(std::initializer_list<StringPiece16> parts, StringPiece16 separator);

// Sizes str to length_with_null - 1 characters (at least 1 expected) and
// returns its buffer, for a C routine that writes a terminator too.
char* WriteInto(std::string* str, size_t length_with_null);
wchar_t* WriteInto(std::wstring* str, size_t length_with_null);

// Copies src up to its terminator or until dst_size is reached, then
// terminates dst (when dst_size is not 0); returns the length of src.
size_t strlcpy(char* dst, const char* src, size_t dst_size);
size_t wcslcpy(wchar_t* dst, const wchar_t* src, size_t dst_size);

}  // namespace base
