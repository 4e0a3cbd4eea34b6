/*
 * Joins pieces of narrow or wide text, given as an initializer list of views or a vector of
 * strings. The public overloads only choose a string type; the work is done in one append
 * template. Concatenation is an append to an empty string, so both follow the same growth rule.
 */
#include "Utils/MatchPattern/base/strings/StrCat.h"

#include <algorithm>

namespace base {
namespace {

template <typename DestString, typename Pieces>
void StrAppendT(DestString* dest, const Pieces& pieces)
{
    size_t final_length = dest->size();
    for (const auto& piece : pieces) {
        final_length += piece.size();
    }
    // Taking the larger of the two keeps small appends from reallocating each time: with capacity
    // 100 and a final length of 101, 200 is requested. Growing invalidates views into dest, so
    // pieces must not refer to its text.
    if (dest->capacity() < final_length) {
        dest->reserve(std::max(final_length, dest->capacity() * 2));
    }
    for (const auto& piece : pieces) {
        dest->append(piece.data(), piece.size());
    }
}

template <typename DestString, typename Pieces>
DestString StrCatT(const Pieces& pieces)
{
    DestString result;
    StrAppendT(&result, pieces);
    return result;
}

}  // namespace

std::string StrCat(std::initializer_list<StringPiece> pieces)
{
    return StrCatT<std::string>(pieces);
}
std::wstring StrCat(std::initializer_list<StringPiece16> pieces)
{
    return StrCatT<std::wstring>(pieces);
}
std::string StrCat(const std::vector<std::string>& pieces)
{
    return StrCatT<std::string>(pieces);
}
std::wstring StrCat(const std::vector<std::wstring>& pieces)
{
    return StrCatT<std::wstring>(pieces);
}

void StrAppend(std::string* dest, std::initializer_list<StringPiece> pieces)
{
    StrAppendT(dest, pieces);
}
void StrAppend(std::wstring* dest, std::initializer_list<StringPiece16> pieces)
{
    StrAppendT(dest, pieces);
}
void StrAppend(std::string* dest, const std::vector<std::string>& pieces)
{
    StrAppendT(dest, pieces);
}
void StrAppend(std::wstring* dest, const std::vector<std::wstring>& pieces)
{
    StrAppendT(dest, pieces);
}

}  // namespace base
