/*
 * Cuts text into pieces at separator characters or at a delimiter text, and builds key and value
 * pairs on top of that. The public overloads only choose the character type and whether pieces are
 * returned as strings or as views, then forward to one of two loops. Both loops pass their raw
 * pieces to AppendPiece, which trims, filters and converts them. Pair splitting takes the pieces
 * as views, cuts each at its first key-value delimiter and copies the halves into the output.
 */
#include "Utils/MatchPattern/base/strings/StringSplit.h"

#include "Utils/MatchPattern/base/strings/StringUtil.h"

namespace base {
namespace {

// The argument serves only to select the overload by character type, so AppendPiece can be one
// template for narrow and wide text.
StringPiece WhitespaceFor(StringPiece)
{
    return StringPiece(kWhitespaceASCII);
}
StringPiece16 WhitespaceFor(StringPiece16)
{
    return StringPiece16(kWhitespaceWide);
}

// The second parameter is a null pointer used only for its type: a string type selects the copying
// form, a view type the one that returns the piece as it is.
template <typename Str>
Str PieceToOutput(BasicStringPiece<Str> piece, Str*)
{
    return piece.as_string();
}
template <typename Str>
BasicStringPiece<Str> PieceToOutput(BasicStringPiece<Str> piece, BasicStringPiece<Str>*)
{
    return piece;
}

template <typename Str, typename Output>
void AppendPiece(
    BasicStringPiece<Str> piece, WhitespaceHandling whitespace, SplitResult result_type, std::vector<Output>* result)
{
    // Trimming comes before the emptiness test, so a piece of nothing but whitespace is dropped
    // under SPLIT_WANT_NONEMPTY.
    if (whitespace == TRIM_WHITESPACE) {
        piece = TrimString(piece, WhitespaceFor(piece), TRIM_ALL);
    }
    if (result_type == SPLIT_WANT_ALL || !piece.empty()) {
        result->push_back(PieceToOutput(piece, static_cast<Output*>(nullptr)));
    }
}

template <typename Str, typename Output>
std::vector<Output> SplitStringT(BasicStringPiece<Str> input, BasicStringPiece<Str> separators,
    WhitespaceHandling whitespace, SplitResult result_type)
{
    std::vector<Output> result;
    // Without this return, the loop would add one empty piece for an empty input.
    if (input.empty()) {
        return result;
    }
    size_t start = 0;
    while (true) {
        const size_t end = input.find_first_of(separators, start);
        const size_t stop = end == BasicStringPiece<Str>::npos ? input.size() : end;
        // The piece is added before the exit test, so text after the last separator counts even
        // when empty. "1..2" at "." stops at 1, at 2 and at the end, giving "1", "" and "2".
        AppendPiece(input.substr(start, stop - start), whitespace, result_type, &result);
        if (end == BasicStringPiece<Str>::npos) {
            return result;
        }
        start = end + 1;
    }
}

template <typename Str, typename Output>
std::vector<Output> SplitStringUsingSubstrT(BasicStringPiece<Str> input, BasicStringPiece<Str> delimiter,
    WhitespaceHandling whitespace, SplitResult result_type)
{
    std::vector<Output> result;
    // An empty delimiter would match without advancing, and the loop would never end. This path
    // bypasses AppendPiece, so the piece is neither trimmed nor dropped when empty.
    if (delimiter.empty()) {
        result.push_back(PieceToOutput(input, static_cast<Output*>(nullptr)));
        return result;
    }
    size_t begin = 0;
    while (true) {
        const size_t end = input.find(delimiter, begin);
        const size_t stop = end == BasicStringPiece<Str>::npos ? input.size() : end;
        AppendPiece(input.substr(begin, stop - begin), whitespace, result_type, &result);
        if (end == BasicStringPiece<Str>::npos) {
            return result;
        }
        // Skips the whole delimiter, so matches do not overlap: in "a:::b" with "::" the match at
        // 1 resumes at 3 and leaves ":b".
        begin = end + delimiter.size();
    }
}

}  // namespace

std::vector<std::string> SplitString(
    StringPiece input, StringPiece separators, WhitespaceHandling whitespace, SplitResult result_type)
{
    return SplitStringT<std::string, std::string>(input, separators, whitespace, result_type);
}
std::vector<std::wstring> SplitString(
    StringPiece16 input, StringPiece16 separators, WhitespaceHandling whitespace, SplitResult result_type)
{
    return SplitStringT<std::wstring, std::wstring>(input, separators, whitespace, result_type);
}
std::vector<StringPiece> SplitStringPiece(
    StringPiece input, StringPiece separators, WhitespaceHandling whitespace, SplitResult result_type)
{
    return SplitStringT<std::string, StringPiece>(input, separators, whitespace, result_type);
}
std::vector<StringPiece16> SplitStringPiece(
    StringPiece16 input, StringPiece16 separators, WhitespaceHandling whitespace, SplitResult result_type)
{
    return SplitStringT<std::wstring, StringPiece16>(input, separators, whitespace, result_type);
}

std::vector<std::string> SplitStringUsingSubstr(
    StringPiece input, StringPiece delimiter, WhitespaceHandling whitespace, SplitResult result_type)
{
    return SplitStringUsingSubstrT<std::string, std::string>(input, delimiter, whitespace, result_type);
}
std::vector<std::wstring> SplitStringUsingSubstr(
    StringPiece16 input, StringPiece16 delimiter, WhitespaceHandling whitespace, SplitResult result_type)
{
    return SplitStringUsingSubstrT<std::wstring, std::wstring>(input, delimiter, whitespace, result_type);
}
std::vector<StringPiece> SplitStringPieceUsingSubstr(
    StringPiece input, StringPiece delimiter, WhitespaceHandling whitespace, SplitResult result_type)
{
    return SplitStringUsingSubstrT<std::string, StringPiece>(input, delimiter, whitespace, result_type);
}
std::vector<StringPiece16> SplitStringPieceUsingSubstr(
    StringPiece16 input, StringPiece16 delimiter, WhitespaceHandling whitespace, SplitResult result_type)
{
    return SplitStringUsingSubstrT<std::wstring, StringPiece16>(input, delimiter, whitespace, result_type);
}

bool SplitStringIntoKeyValuePairs(
    StringPiece input, char key_value_delimiter, char key_value_pair_delimiter, StringPairs* key_value_pairs)
{
    // The view refers to this function's own parameter, which lives until the call returns; the
    // pairs hold copies and do not depend on it.
    return SplitStringIntoKeyValuePairsUsingSubstr(
        input, key_value_delimiter, StringPiece(&key_value_pair_delimiter, 1), key_value_pairs);
}

bool SplitStringIntoKeyValuePairsUsingSubstr(
    StringPiece input, char key_value_delimiter, StringPiece key_value_pair_delimiter, StringPairs* key_value_pairs)
{
    key_value_pairs->clear();
    // Only the outside of each pair is trimmed. "a = 1" split at '=' keeps the key "a " and the
    // value " 1".
    const std::vector<StringPiece> pairs =
        SplitStringPieceUsingSubstr(input, key_value_pair_delimiter, TRIM_WHITESPACE, SPLIT_WANT_NONEMPTY);
    key_value_pairs->reserve(pairs.size());

    bool success = true;
    for (const StringPiece& pair : pairs) {
        // The entry is added before parsing, so a malformed piece still takes its place in the
        // output, as a pair of empty strings if it has no delimiter.
        key_value_pairs->emplace_back();
        const size_t end_key = pair.find(key_value_delimiter);
        if (end_key == StringPiece::npos) {
            success = false;
            continue;
        }
        key_value_pairs->back().first = pair.substr(0, end_key).as_string();
        const StringPiece rest = pair.substr(end_key);
        // A run of delimiters after the key counts as one, so "b==2" gives "2". Later ones belong
        // to the value: "a=1=2" gives "1=2".
        const size_t begin_value = rest.find_first_not_of(key_value_delimiter);
        // The key stays stored with an empty value, and the remaining pairs are still processed.
        if (begin_value == StringPiece::npos) {
            success = false;
            continue;
        }
        key_value_pairs->back().second = rest.substr(begin_value).as_string();
    }
    return success;
}

}  // namespace base
