#pragma once

// A line of a CRL file, as a person's editor would see one: read a byte at a
// time, each byte once.

#include <cstddef>
#include <optional>
#include <string_view>

namespace Platform::CodeSigning {

struct TextLine {
    // Its bytes, with its line end (LF) where it has one.
    std::size_t size = 0;
    // All of it is text: printable ASCII, tab, CR, LF and well-formed UTF-8
    // (shortest forms, no surrogates, up to U+10FFFF). Else it holds other
    // bytes from 0x20 up (Latin-1, say).
    bool text = true;
};

// The line at the start of `bytes`, up to and with its first LF, or to the
// end of `bytes` (a caller ends a line at a BEGIN by giving the bytes before
// it). None where a byte below 0x20 other than tab, CR and LF comes first, or
// where `bytes` is empty.
std::optional<TextLine> ReadTextLine(std::string_view bytes);

}  // namespace Platform::CodeSigning
