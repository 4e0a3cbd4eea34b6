#include "platform/CodeSigning/TextLine.h"

#include "platform/CodeSigning/ByteRun.h"

namespace Platform::CodeSigning {

namespace {

// Whether a byte may stand in a line, before its end: from 0x20 up, a tab
// or a CR. Asked of one byte, or of each of a BytePiece's (SkipWhile).
constexpr auto kIsLineByte = [](auto byte) {
    using Byte = decltype(byte);
    return (byte >= Byte{} + 0x20) | (byte == Byte{} + '\t') | (byte == Byte{} + '\r');
};

// Of those, printable ASCII, tab and CR: text in any encoding.
constexpr auto kIsPlain = [](auto byte) {
    using Byte = decltype(byte);
    return ((byte >= Byte{} + 0x20) & (byte < Byte{} + 0x7f)) | (byte == Byte{} + '\t') | (byte == Byte{} + '\r');
};

// The length of the UTF-8 sequence at `bytes`, of `size` bytes at most, that
// is not ASCII, or 0 where it is not well formed: each lead byte with the
// range its second byte must fall in (which excludes overlong forms and
// surrogates).
std::size_t Utf8Sequence(const unsigned char* bytes, std::size_t size)
{
    const unsigned char lead = bytes[0];
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : low;
        high = lead == 0xed ? 0x9f : high;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : low;
        high = lead == 0xf4 ? 0x8f : high;
    } else {
        return 0;
    }
    if (size < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = bytes[i];
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xbf)) {
            return 0;
        }
    }
    return length;
}

}  // namespace

TextLine ReadTextLine(std::string_view bytes)
{
    TextLine line;
    const auto* const start = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t i = 0; i < bytes.size();) {
        // Once a line is not text, only its end is looked for.
        i = static_cast<std::size_t>(line.text ? SkipWhile(start + i, start + bytes.size(), kIsPlain) - start
                                               : SkipWhile(start + i, start + bytes.size(), kIsLineByte) - start);
        if (i == bytes.size()) {
            break;
        }
        const auto c = start[i];
        if (c == '\n') {
            line.size = i + 1;
            line.stop = TextLine::Stop::LineEnd;
            return line;
        }
        if (!kIsLineByte(c)) {
            line.size = i;
            line.stop = TextLine::Stop::OtherByte;
            return line;
        }
        // DEL, or a byte from 0x80 up in a line that is text so far: a UTF-8
        // sequence is checked. Its bytes are all from 0x80 up, so no line end
        // or lower byte hides in it.
        const std::size_t sequence = c == 0x7f ? 0 : Utf8Sequence(start + i, bytes.size() - i);
        line.text = sequence > 0;
        i += sequence > 0 ? sequence : 1;
    }
    line.size = bytes.size();
    return line;
}

}  // namespace Platform::CodeSigning
