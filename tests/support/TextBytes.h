#pragma once

// Whether bytes are text, judged apart from the code that reads them: ASCII
// bytes by their range, the others by the C library's converter (iconv).

#include <iconv.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace TestSupport {

// Whether the C library's converter reads the bytes whole as UTF-8 (to
// UTF-32).
inline bool LibraryReadsUtf8(std::string_view bytes)
{
    const iconv_t converter = iconv_open("UTF-32LE", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error("no UTF-8 converter");
    }
    std::string in(bytes);
    std::vector<char> out(4 * in.size() + 4);
    char* inAt = in.data();
    std::size_t inLeft = in.size();
    char* outAt = out.data();
    std::size_t outLeft = out.size();
    const bool read = iconv(converter, &inAt, &inLeft, &outAt, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0;
    iconv_close(converter);
    return read;
}

// Whether the bytes are text: no control character (a byte below 0x20 other
// than tab, CR and LF, or DEL), and UTF-8 the C library reads whole.
inline bool IsText(std::string_view bytes)
{
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t' && c != '\r' && c != '\n') || byte == 0x7f) {
            return false;
        }
    }
    return LibraryReadsUtf8(bytes);
}

}  // namespace TestSupport
