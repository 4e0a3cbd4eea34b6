#pragma once

// Cutting narrow and wide text into pieces, at any of a set of separator
// characters or at every occurrence of a delimiter text, and splitting lists
// of keys and values.
//
// Splitting never fails. With KEEP_WHITESPACE and SPLIT_WANT_ALL every piece
// stays as written: an empty text gives no piece when split at characters
// (one empty piece when split at a delimiter text), n separators give n + 1
// pieces, a text without a separator gives itself. The *Piece forms return
// views into the input, which must outlive them.

#include "Utils/MatchPattern/base/strings/StringPiece.h"

#include <string>
#include <utility>
#include <vector>

namespace base {

enum WhitespaceHandling {
    KEEP_WHITESPACE,
    TRIM_WHITESPACE,
};

enum SplitResult {
    SPLIT_WANT_ALL,
    SPLIT_WANT_NONEMPTY,
};

using StringPairs = std::vector<std::pair<std::string, std::string>>;

std::vector<std::string> SplitString(
    StringPiece input, StringPiece separators, WhitespaceHandling whitespace, SplitResult result_type);
std::vector<std::wstring> SplitString(
    StringPiece16 input, StringPiece16 separators, WhitespaceHandling whitespace, SplitResult result_type);
std::vector<StringPiece> SplitStringPiece(
    StringPiece input, StringPiece separators, WhitespaceHandling whitespace, SplitResult result_type);
std::vector<StringPiece16> SplitStringPiece(
    StringPiece16 input, StringPiece16 separators, WhitespaceHandling whitespace, SplitResult result_type);

// An empty delimiter gives the whole input as the only piece, untrimmed.
std::vector<std::string> SplitStringUsingSubstr(
    StringPiece input, StringPiece delimiter, WhitespaceHandling whitespace, SplitResult result_type);
std::vector<std::wstring> SplitStringUsingSubstr(
    StringPiece16 input, StringPiece16 delimiter, WhitespaceHandling whitespace, SplitResult result_type);
std::vector<StringPiece> SplitStringPieceUsingSubstr(
    StringPiece input, StringPiece delimiter, WhitespaceHandling whitespace, SplitResult result_type);
std::vector<StringPiece16> SplitStringPieceUsingSubstr(
    StringPiece16 input, StringPiece16 delimiter, WhitespaceHandling whitespace, SplitResult result_type);

// Splits 'k1=v1,k2=v2' into pairs (trimmed, empty pairs skipped). Every
// piece becomes a pair in the output; answers false when any piece had no
// key-value delimiter or no value after it.
bool SplitStringIntoKeyValuePairs(
    StringPiece input, char key_value_delimiter, char key_value_pair_delimiter, StringPairs* key_value_pairs);
bool SplitStringIntoKeyValuePairsUsingSubstr(
    StringPiece input, char key_value_delimiter, StringPiece key_value_pair_delimiter, StringPairs* key_value_pairs);

}  // namespace base
