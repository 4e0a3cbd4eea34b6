/*
 * Replaces substrings or characters inside a string, joins views and offers small buffer helpers,
 * with the narrow and wide overloads forwarding to shared templates. Both kinds of replacement run
 * through one routine, which asks a matcher object where the next match is and how long a match
 * is. It then picks a path by length: equal lengths are overwritten in place, shorter replacements
 * compact the text towards the front, and longer ones either rebuild the string or first shift its
 * tail to the end. Removing characters is replacement with an empty view.
 */
#include "Utils/MatchPattern/base/strings/StringReplace.h"

#include "Utils/MatchPattern/base/Check.h"

#include <algorithm>

namespace base {
namespace {

enum class ReplaceType { REPLACE_ALL, REPLACE_FIRST };

// Finds a whole text. It keeps a view, not a copy, so the text must stay alive and unchanged while
// the string is being edited.
template <typename Str>
class SubstringMatcher {
public:
    explicit SubstringMatcher(BasicStringPiece<Str> find_this) : find_this_(find_this) { }
    size_t Find(const Str& input, size_t pos) const { return input.find(find_this_.data(), pos, find_this_.size()); }
    size_t MatchSize() const { return find_this_.size(); }

private:
    BasicStringPiece<Str> find_this_;
};

// Finds any single character of a set, so a match is one character long however large the set is.
template <typename Str>
class CharacterMatcher {
public:
    explicit CharacterMatcher(BasicStringPiece<Str> characters) : characters_(characters) { }
    size_t Find(const Str& input, size_t pos) const
    {
        return input.find_first_of(characters_.data(), pos, characters_.size());
    }
    // An empty set reports length 0, which the replacement routine takes as nothing to do.
    size_t MatchSize() const { return characters_.empty() ? 0 : 1; }

private:
    BasicStringPiece<Str> characters_;
};

// Replaces matches at or after initial_offset; true when anything was replaced.
template <typename Str, typename Matcher>
bool DoReplaceMatchesAfterOffset(Str* str, size_t initial_offset, const Matcher& matcher,
    BasicStringPiece<Str> replace_with, ReplaceType replace_type)
{
    using Traits = typename Str::traits_type;
    const size_t find_length = matcher.MatchSize();
    // An empty search text must stop here: it would match at every position, and loops that
    // advance by the match length would never move on. An offset equal to the size passes this
    // test and finds nothing.
    if (find_length == 0 || initial_offset > str->size()) {
        return false;
    }
    const size_t first_match = matcher.Find(*str, initial_offset);
    if (first_match == Str::npos) {
        return false;
    }
    const size_t replace_length = replace_with.size();

    // One match means the tail moves at most once, so the string's own replace serves for any pair
    // of lengths.
    if (replace_type == ReplaceType::REPLACE_FIRST) {
        str->replace(first_match, find_length, replace_with.data(), replace_length);
        return true;
    }

    if (find_length == replace_length) {
        // The search resumes behind the text just written, so a replacement is never itself
        // searched. In "abab" with "ab" to "ba", the matches are at 0 and 2 and the result is
        // "baba".
        for (size_t offset = first_match; offset != Str::npos; offset = matcher.Find(*str, offset + replace_length)) {
            Traits::copy(str->data() + offset, replace_with.data(), replace_length);
        }
        return true;
    }

    size_t str_length = str->size();
    size_t expansion = 0;
    // Growth needs the number of matches before anything moves, because the final size decides
    // between the two paths below. For "banana" with "a" to "xyz", 3 matches times 2 extra
    // characters give an expansion of 6 and a final length of 12.
    if (replace_length > find_length) {
        size_t match_count = 0;
        for (size_t match = first_match; match != Str::npos; match = matcher.Find(*str, match + find_length)) {
            ++match_count;
        }
        expansion = match_count * (replace_length - find_length);
        const size_t final_length = str_length + expansion;

        if (str->capacity() < final_length) {
            // One allocation: rebuild from a moved-out copy.
            Str source = std::move(*str);
            // A moved-from string is valid but has unspecified content, so it is emptied before
            // being appended to.
            str->clear();
            str->reserve(final_length);
            size_t position = 0;
            // Searching runs on the untouched source, so it meets the same matches that were
            // counted. The count is at least 1 here, and reaching zero ends the loop without
            // another search.
            for (size_t match = first_match;; match = matcher.Find(source, position)) {
                str->append(source, position, match - position);
                str->append(replace_with.data(), replace_length);
                position = match + find_length;
                if (--match_count == 0) {
                    break;
                }
            }
            str->append(source, position, str_length - position);
            return true;
        }

        // Room enough: move the text after the first match to its final
        // place at the end, then fill in from the front.
        const size_t shift_source = first_match + find_length;
        // In "banana" with "a" to "xyz" the first match is at 1, so "nana" moves from 2 to 8 and
        // ends exactly at the new length 12.
        const size_t shift_destination = shift_source + expansion;
        // The string must grow before the move, since the destination reaches past the old end.
        // The capacity test above has already shown that this needs no new buffer.
        str->resize(final_length);
        Traits::move(str->data() + shift_destination, str->data() + shift_source, str_length - shift_source);
        str_length = final_length;
    }

    // The write position never passes the read position, so text still to
    // be searched is never overwritten.
    Str& text = *str;
    // When shrinking, expansion is 0 and both positions start at the first match. When growing,
    // reading starts ahead by the whole expansion, and each replacement uses up part of that lead.
    // For "banana" with "a" to "xyz" they start at 1 and 7 and both finish at 12.
    size_t write_offset = first_match;
    size_t read_offset = first_match + expansion;
    do {
        if (replace_length != 0) {
            Traits::copy(text.data() + write_offset, replace_with.data(), replace_length);
            write_offset += replace_length;
        }
        read_offset += find_length;
        // Taking the minimum turns npos into the end of the text, so whatever follows the last
        // match is moved like any other gap.
        const size_t match = std::min(matcher.Find(text, read_offset), str_length);
        const size_t length = match - read_offset;
        if (length != 0) {
            Traits::move(text.data() + write_offset, text.data() + read_offset, length);
            write_offset += length;
            read_offset += length;
        }
    } while (read_offset < str_length);
    // Cuts off leftovers after shrinking: "aXbXc" without "X" ends with a write position of 3.
    // After growing, the write position already equals the size.
    text.resize(write_offset);
    return true;
}

template <typename Str>
bool ReplaceCharsT(
    BasicStringPiece<Str> input, BasicStringPiece<Str> replace_chars, BasicStringPiece<Str> replace_with, Str* output)
{
    // The copy is skipped when input already is the whole output. Otherwise output receives the
    // input even if no character matches, so a false result still leaves it filled.
    if (input.data() != output->data() || input.size() != output->size()) {
        output->assign(input.data(), input.size());
    }
    return DoReplaceMatchesAfterOffset(
        output, 0, CharacterMatcher<Str>(replace_chars), replace_with, ReplaceType::REPLACE_ALL);
}

template <typename Str>
typename Str::value_type* WriteIntoT(Str* str, size_t length_with_null)
{
    // Zero would make length_with_null - 1 wrap to a huge size. After the failed check the call
    // goes on as if given 1 and yields an empty string.
    if (!URL_CHECK(length_with_null >= 1u)) {
        length_with_null = 1;
    }
    str->reserve(length_with_null);
    str->resize(length_with_null - 1);
    return str->data();
}

template <typename CHAR>
size_t LcpyT(CHAR* dst, const CHAR* src, size_t dst_size)
{
    // A terminator met within dst_size ends the copy, and its index is the length of src.
    // Otherwise the last slot is overwritten: "abcdef" into 4 characters leaves "abc" and returns
    // 6, so a result of dst_size or more means truncation.
    for (size_t i = 0; i < dst_size; ++i) {
        if ((dst[i] = src[i]) == 0) {
            return i;
        }
    }
    if (dst_size != 0) {
        dst[dst_size - 1] = 0;
    }
    // This reads src to its terminator, so src must be terminated even when only part of it fits.
    return std::char_traits<CHAR>::length(src);
}

}  // namespace

namespace internal {

template <typename Str>
Str JoinStringT(std::initializer_list<BasicStringPiece<Str>> parts, BasicStringPiece<Str> separator)
{
    // Without this return, parts.size() - 1 would wrap round for an empty list.
    if (parts.size() == 0) {
        return Str();
    }
    size_t total_size = separator.size() * (parts.size() - 1);
    for (const BasicStringPiece<Str>& part : parts) {
        total_size += part.size();
    }
    Str result;
    result.reserve(total_size);
    // The separator goes before every part but the first, so empty parts still get theirs: "a", ""
    // and "b" with ", " give "a, , b", 2 + 4 = 6 characters.
    bool first = true;
    for (const BasicStringPiece<Str>& part : parts) {
        if (!first) {
            result.append(separator.data(), separator.size());
        }
        result.append(part.data(), part.size());
        first = false;
    }
    URL_CHECK(total_size == result.size());
    return result;
}

}  // namespace internal

void ReplaceSubstringsAfterOffset(
    std::string* str, size_t start_offset, StringPiece find_this, StringPiece replace_with)
{
    DoReplaceMatchesAfterOffset(
        str, start_offset, SubstringMatcher<std::string>(find_this), replace_with, ReplaceType::REPLACE_ALL);
}
void ReplaceSubstringsAfterOffset(
    std::wstring* str, size_t start_offset, StringPiece16 find_this, StringPiece16 replace_with)
{
    DoReplaceMatchesAfterOffset(
        str, start_offset, SubstringMatcher<std::wstring>(find_this), replace_with, ReplaceType::REPLACE_ALL);
}

void ReplaceFirstSubstringAfterOffset(
    std::string* str, size_t start_offset, StringPiece find_this, StringPiece replace_with)
{
    DoReplaceMatchesAfterOffset(
        str, start_offset, SubstringMatcher<std::string>(find_this), replace_with, ReplaceType::REPLACE_FIRST);
}
void ReplaceFirstSubstringAfterOffset(
    std::wstring* str, size_t start_offset, StringPiece16 find_this, StringPiece16 replace_with)
{
    DoReplaceMatchesAfterOffset(
        str, start_offset, SubstringMatcher<std::wstring>(find_this), replace_with, ReplaceType::REPLACE_FIRST);
}

bool ReplaceChars(StringPiece input, StringPiece replace_chars, StringPiece replace_with, std::string* output)
{
    return ReplaceCharsT(input, replace_chars, replace_with, output);
}
bool ReplaceChars(StringPiece16 input, StringPiece16 replace_chars, StringPiece16 replace_with, std::wstring* output)
{
    return ReplaceCharsT(input, replace_chars, replace_with, output);
}

bool RemoveChars(StringPiece input, StringPiece remove_chars, std::string* output)
{
    return ReplaceCharsT(input, remove_chars, StringPiece(), output);
}
bool RemoveChars(StringPiece16 input, StringPiece16 remove_chars, std::wstring* output)
{
    return ReplaceCharsT(input, remove_chars, StringPiece16(), output);
}

std::string JoinString(std::initializer_list<StringPiece> parts, StringPiece separator)
{
    return internal::JoinStringT(parts, separator);
}
std::wstring JoinString(std::initializer_list<StringPiece16> parts, StringPiece16 separator)
{
    return internal::JoinStringT(parts, separator);
}

char* WriteInto(std::string* str, size_t length_with_null)
{
    return WriteIntoT(str, length_with_null);
}
wchar_t* WriteInto(std::wstring* str, size_t length_with_null)
{
    return WriteIntoT(str, length_with_null);
}

size_t strlcpy(char* dst, const char* src, size_t dst_size)
{
    return LcpyT(dst, src, dst_size);
}
size_t wcslcpy(wchar_t* dst, const wchar_t* src, size_t dst_size)
{
    return LcpyT(dst, src, dst_size);
}

}  // namespace base
