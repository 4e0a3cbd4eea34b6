#pragma once

// Character tests and trimming shared by the URL parsers and canonicalisers.

namespace url {

// Controls and space are trimmed from the ends of URL text. Narrow text is
// compared as unsigned bytes, so UTF-8 letters at either end stay; wide code
// units are compared as signed values.
inline bool ShouldTrimFromURL(char c)
{
    return static_cast<unsigned char>(c) <= 0x20;
}
inline bool ShouldTrimFromURL(wchar_t c)
{
    return c <= 0x20;
}

template <typename CHAR>
inline bool IsURLSlash(CHAR c)
{
    return c == '/' || c == '\\';
}

// Moves *begin past leading, and with trim_end *len before trailing,
// trimmable code units.
template <typename CHAR>
inline void TrimURL(const CHAR* spec, int* begin, int* len, bool trim_end = true)
{
    while (*begin < *len && ShouldTrimFromURL(spec[*begin])) {
        ++*begin;
    }
    if (trim_end) {
        while (*len > *begin && ShouldTrimFromURL(spec[*len - 1])) {
            --*len;
        }
    }
}

// Number of '/' or '\' starting at begin_offset.
template <typename CHAR>
inline int CountConsecutiveSlashes(const CHAR* str, int begin_offset, int str_len)
{
    int count = 0;
    while (begin_offset + count < str_len && IsURLSlash(str[begin_offset + count])) {
        ++count;
    }
    return count;
}

}  // namespace url
