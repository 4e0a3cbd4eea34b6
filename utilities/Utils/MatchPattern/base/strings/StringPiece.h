/*
 * Lets callers pass, compare and search text without copying it. One class template serves both
 * character widths; trimming and substr only adjust or derive the pointer and length and leave the
 * characters alone. Equality and ordering go through compare, and searches return an index or
 * npos. Searches for a set of characters build a small lookup object from the set and walk the
 * view against it, except where an empty or one-character set has a shorter answer.
 */
#pragma once

// Non-owning views of narrow (char) and wide (wchar_t) text: a pointer and a
// length, no terminator required. A view never owns, copies or grows the text
// it looks at; the text must outlive it. Only the conversion to an owned
// string allocates.
//
// Runs of narrow text compare as unsigned bytes, runs of wide text as signed
// 32-bit values. A violated precondition of the iterator constructor,
// operator[], front(), back(), remove_prefix() or remove_suffix() is written
// as an internal check record; the operation then stays inside the viewed
// text (an empty view, a zero character or a clamped count).

#include "Utils/MatchPattern/base/Check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <iterator>
#include <string>

namespace base {

using string16 = std::wstring;

template <typename STRING_TYPE>
class BasicStringPiece {
public:
    using value_type = typename STRING_TYPE::value_type;
    using size_type = size_t;
    using difference_type = ptrdiff_t;
    using pointer = const value_type*;
    using const_pointer = const value_type*;
    using const_iterator = const value_type*;
    using iterator = const_iterator;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;
    using reverse_iterator = const_reverse_iterator;

    // The largest size_type value; as a default position or count it means as far as the view
    // goes, since std::min cuts it down.
    static constexpr size_type npos = static_cast<size_type>(-1);

    constexpr BasicStringPiece() = default;
    // Stops at the first zero character, so text with embedded zeros needs the pointer and length
    // form. A null pointer gives an empty view.
    constexpr BasicStringPiece(const value_type* str)
        : ptr_(str), length_(str == nullptr ? 0 : std::char_traits<value_type>::length(str))
    {
    }
    // Implicit, so a temporary string may be passed as an argument; a view kept beyond that full
    // expression would dangle.
    BasicStringPiece(const STRING_TYPE& str) : ptr_(str.data()), length_(str.size()) { }
    constexpr BasicStringPiece(const value_type* offset, size_type len) : ptr_(offset), length_(len) { }
    BasicStringPiece(const typename STRING_TYPE::const_iterator& begin, const typename STRING_TYPE::const_iterator& end)
    {
        // An empty range leaves ptr_ null, because an end iterator may not be dereferenced.
        // Swapped iterators end in the same empty view.
        if (URL_CHECK_MSG(begin <= end, "StringPiece iterators swapped or invalid.") && begin != end) {
            ptr_ = &*begin;
            length_ = static_cast<size_type>(end - begin);
        }
    }

    constexpr const value_type* data() const { return ptr_; }
    constexpr size_type size() const { return length_; }
    constexpr size_type length() const { return length_; }
    constexpr bool empty() const { return length_ == 0; }
    constexpr size_type max_size() const { return length_; }
    constexpr size_type capacity() const { return length_; }

    constexpr const_iterator begin() const { return ptr_; }
    constexpr const_iterator end() const { return ptr_ + length_; }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    value_type operator[](size_type i) const { return URL_CHECK(i < length_) ? ptr_[i] : value_type(); }
    value_type front() const { return URL_CHECK(0UL != length_) ? ptr_[0] : value_type(); }
    // The test comes first because length_ - 1 would wrap on an empty view.
    value_type back() const { return URL_CHECK(0UL != length_) ? ptr_[length_ - 1] : value_type(); }

    void remove_prefix(size_type n)
    {
        // Clamped to the whole length, the view ends up empty with ptr_ at the old end.
        if (!URL_CHECK(n <= length_)) {
            n = length_;
        }
        ptr_ += n;
        length_ -= n;
    }
    void remove_suffix(size_type n)
    {
        if (!URL_CHECK(n <= length_)) {
            n = length_;
        }
        length_ -= n;
    }

    // A default view has a null pointer, which must not reach the string constructor.
    STRING_TYPE as_string() const { return empty() ? STRING_TYPE() : STRING_TYPE(ptr_, length_); }
    explicit operator STRING_TYPE() const { return as_string(); }

    // Precondition (not tested): pos <= size().
    size_type copy(value_type* buf, size_type n, size_type pos = 0) const
    {
        // A count past the end is cut to what remains. No terminator is written, so the caller
        // must go by the returned count.
        const size_type count = std::min(n, length_ - pos);
        if (count > 0) {
            std::char_traits<value_type>::copy(buf, ptr_ + pos, count);
        }
        return count;
    }
    // Precondition (not tested): pos <= size().
    BasicStringPiece substr(size_type pos, size_type n = npos) const
    {
        // On "abcdef", substr(2) takes min(npos, 4) = 4 characters, "cdef", from the same buffer.
        return BasicStringPiece(ptr_ + pos, std::min(n, length_ - pos));
    }

    bool equals(BasicStringPiece other) const { return compare(other) == 0; }
    // Orders by the first differing character, then by length, so "ab" comes before "abc". Zero
    // characters are compared like any others.
    int compare(BasicStringPiece other) const
    {
        const size_type common = std::min(length_, other.length_);
        for (size_type i = 0; i < common; ++i) {
            if (ptr_[i] != other.ptr_[i]) {
                // Byte 0xE9 must sort after 'z', 233 against 122; as a signed char it would be
                // negative and sort before.
                return Ordered(ptr_[i]) < Ordered(other.ptr_[i]) ? -1 : 1;
            }
        }
        if (length_ == other.length_) {
            return 0;
        }
        return length_ < other.length_ ? -1 : 1;
    }

    size_type find(BasicStringPiece s, size_type pos = 0) const
    {
        if (pos > length_) {
            return npos;
        }
        // Answered before the scan, since MatchesAt reads the first character of s. An empty s is
        // found at pos, even when pos equals the length.
        if (s.length_ == 0) {
            return pos;
        }
        if (s.length_ > length_) {
            return npos;
        }
        // Adding on the left avoids an unsigned subtraction. In "abcbc", find("bc", 2) fails at 2
        // and matches at 3.
        for (size_type p = pos; p + s.length_ <= length_; ++p) {
            if (MatchesAt(s, p)) {
                return p;
            }
        }
        return npos;
    }
    size_type find(value_type c, size_type pos = 0) const
    {
        for (size_type p = pos; p < length_; ++p) {
            if (ptr_[p] == c) {
                return p;
            }
        }
        return npos;
    }

    size_type rfind(BasicStringPiece s, size_type pos = npos) const
    {
        if (s.length_ > length_) {
            return npos;
        }
        if (s.length_ == 0) {
            return std::min(pos, length_);
        }
        const size_type last = std::min(length_ - s.length_, pos);
        size_type found = npos;
        // Scans forward and keeps the latest match: "bc" in "abcbc" is found at 1, then at 3, and
        // 3 is returned. pos limits where a match may start, not where it ends.
        for (size_type p = 0; p <= last; ++p) {
            if (MatchesAt(s, p)) {
                found = p;
            }
        }
        return found;
    }
    size_type rfind(value_type c, size_type pos = npos) const
    {
        if (length_ == 0) {
            return npos;
        }
        // The decrement inside the condition lets index 0 be tested although p is unsigned: for
        // length 3 and the default pos, the indexes read are 2, 1, 0.
        for (size_type p = std::min(pos, length_ - 1) + 1; p-- > 0;) {
            if (ptr_[p] == c) {
                return p;
            }
        }
        return npos;
    }

    size_type find_first_of(BasicStringPiece set, size_type pos = 0) const
    {
        if (length_ == 0 || set.length_ == 0 || pos >= length_) {
            return npos;
        }
        if (set.length_ == 1) {
            return find(set.ptr_[0], pos);
        }
        const Membership members(set);
        for (size_type p = pos; p < length_; ++p) {
            if (members.Contains(ptr_[p])) {
                return p;
            }
        }
        return npos;
    }
    size_type find_first_of(value_type c, size_type pos = 0) const { return find(c, pos); }

    size_type find_first_not_of(BasicStringPiece set, size_type pos = 0) const
    {
        if (length_ == 0 || pos >= length_) {
            return npos;
        }
        // Every character is outside an empty set, so the first one examined is the answer.
        if (set.length_ == 0) {
            return pos;
        }
        const Membership members(set);
        for (size_type p = pos; p < length_; ++p) {
            if (!members.Contains(ptr_[p])) {
                return p;
            }
        }
        return npos;
    }
    size_type find_first_not_of(value_type c, size_type pos = 0) const
    {
        // The view points at the by-value parameter c, which lives until the call returns.
        return find_first_not_of(BasicStringPiece(&c, 1), pos);
    }

    size_type find_last_of(BasicStringPiece set, size_type pos = npos) const
    {
        if (length_ == 0 || set.length_ == 0) {
            return npos;
        }
        if (set.length_ == 1) {
            return rfind(set.ptr_[0], pos);
        }
        const Membership members(set);
        for (size_type p = std::min(pos, length_ - 1) + 1; p-- > 0;) {
            if (members.Contains(ptr_[p])) {
                return p;
            }
        }
        return npos;
    }
    size_type find_last_of(value_type c, size_type pos = npos) const { return rfind(c, pos); }

    size_type find_last_not_of(BasicStringPiece set, size_type pos = npos) const
    {
        if (length_ == 0) {
            return npos;
        }
        // A pos beyond the end, npos included, starts at the last character.
        const size_type start = std::min(pos, length_ - 1);
        if (set.length_ == 0) {
            return start;
        }
        const Membership members(set);
        for (size_type p = start + 1; p-- > 0;) {
            if (!members.Contains(ptr_[p])) {
                return p;
            }
        }
        return npos;
    }
    size_type find_last_not_of(value_type c, size_type pos = npos) const
    {
        return find_last_not_of(BasicStringPiece(&c, 1), pos);
    }

private:
    static constexpr bool kNarrow = sizeof(value_type) == 1;

    // Narrow runs order as unsigned bytes, wide runs as signed values.
    static auto Ordered(value_type c)
    {
        if constexpr (kNarrow) {
            return static_cast<unsigned char>(c);
        } else {
            return static_cast<int32_t>(c);
        }
    }

    // Precondition: s is not empty and p + s.length_ <= length_; find and rfind ensure both before
    // calling.
    bool MatchesAt(BasicStringPiece s, size_type p) const
    {
        if (ptr_[p] != s.ptr_[0]) {
            return false;
        }
        for (size_type k = 1; k < s.length_; ++k) {
            if (ptr_[p + k] != s.ptr_[k]) {
                return false;
            }
        }
        return true;
    }

    // Narrow sets become a 256-entry table on the stack; wide sets are
    // compared element by element.
    class Membership {
    public:
        explicit Membership(BasicStringPiece set) : set_(set)
        {
            if constexpr (kNarrow) {
                std::memset(table_, 0, sizeof(table_));
                for (value_type c : set) {
                    // The unsigned cast keeps bytes from 0x80 up from becoming negative indexes
                    // where char is signed.
                    table_[static_cast<unsigned char>(c)] = true;
                }
            }
        }
        bool Contains(value_type c) const
        {
            if constexpr (kNarrow) {
                return table_[static_cast<unsigned char>(c)];
            } else {
                for (value_type member : set_) {
                    if (member == c) {
                        return true;
                    }
                }
                return false;
            }
        }

    private:
        // A view, not a copy: the set's text must last as long as this object.
        BasicStringPiece set_;
        // The wide form does not read the table; it keeps one element because an array cannot have
        // size zero.
        bool table_[kNarrow ? 256 : 1];
    };

    const value_type* ptr_ = nullptr;
    size_type length_ = 0;
};

using StringPiece = BasicStringPiece<std::string>;
using StringPiece16 = BasicStringPiece<std::wstring>;

// Template deduction ignores implicit conversions, so literals and owned strings on the right need
// overloads of their own.
template <typename STRING_TYPE>
bool operator==(BasicStringPiece<STRING_TYPE> a, BasicStringPiece<STRING_TYPE> b)
{
    return a.equals(b);
}
template <typename STRING_TYPE>
bool operator==(BasicStringPiece<STRING_TYPE> a, const typename STRING_TYPE::value_type* b)
{
    return a.equals(BasicStringPiece<STRING_TYPE>(b));
}
template <typename STRING_TYPE>
bool operator==(BasicStringPiece<STRING_TYPE> a, const STRING_TYPE& b)
{
    return a.equals(BasicStringPiece<STRING_TYPE>(b));
}
template <typename STRING_TYPE>
bool operator<(BasicStringPiece<STRING_TYPE> a, BasicStringPiece<STRING_TYPE> b)
{
    return a.compare(b) < 0;
}

// Writes the view's characters unchanged, ignoring field width and fill.
std::ostream& operator<<(std::ostream& out, StringPiece piece);

}  // namespace base
