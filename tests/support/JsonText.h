#pragma once

// JSON text for the test support's own documents. Header-only, so the
// helper programs (bus_peer) use it without the library.

#include <cstdio>
#include <string>
#include <string_view>

namespace TestSupport {

// A JSON string literal of UTF-8 text.
inline std::string JsonString(std::string_view text)
{
    std::string literal = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            literal += '\\';
            literal += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", static_cast<unsigned>(c));
            literal += escaped;
        } else {
            literal += c;
        }
    }
    return literal + "\"";
}

}  // namespace TestSupport
