#pragma once

// A line of a CRL file, as a person's editor would see one: a scan reads
// it once (sixteen bytes at a time where it can, ByteRun.h) and tells where
// it stopped and why, so that a caller can keep that answer rather than
// scan the same bytes again.

#include <cstddef>
#include <string_view>

namespace Platform::CodeSigning {

struct TextLine {
    // What ended the scan: a line end (LF), a byte below 0x20 other than tab
    // and CR (then there is no line), or the end of the bytes.
    enum class Stop { LineEnd, OtherByte, End };

    // The bytes up to where the scan stopped: with the LF, before the other
    // byte, or all of them.
    std::size_t size = 0;
    Stop stop = Stop::End;
    // All of it is text: printable ASCII, tab, CR, LF and well-formed UTF-8
    // (shortest forms, no surrogates, up to U+10FFFF). Else it holds other
    // bytes from 0x20 up (Latin-1, say).
    bool text = true;

    // Whether it is a line: it does not stop at another byte, and is not
    // empty.
    bool IsLine() const { return stop != Stop::OtherByte && size > 0; }
    // The bytes the scan examined: with the byte it stopped at.
    std::size_t Examined() const { return stop == Stop::OtherByte ? size + 1 : size; }
};

// The line at the start of `bytes`, up to and with its first LF, or to the
// end of `bytes` (a caller ends a line at a BEGIN by giving the bytes before
// it); or, where a byte below 0x20 other than tab, CR and LF comes first,
// the stretch before it.
TextLine ReadTextLine(std::string_view bytes);

}  // namespace Platform::CodeSigning
