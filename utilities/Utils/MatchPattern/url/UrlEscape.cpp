#include "Utils/MatchPattern/url/UrlEscape.h"

#include "Utils/MatchPattern/base/Check.h"
#include "Utils/MatchPattern/url/SharedCharClass.h"

#include <cstdint>

namespace url {
namespace {

void AppendUTF16Value(uint32_t code_point, CanonOutputW* output)
{
    if (code_point < 0x10000) {
        output->push_back(static_cast<wchar_t>(code_point));
        return;
    }
    output->push_back(static_cast<wchar_t>((code_point >> 10) + 0xD7C0));
    output->push_back(static_cast<wchar_t>((code_point & 0x3FF) | 0xDC00));
}

void UnescapeInto(const char* input, int length, CanonOutput* unescaped)
{
    for (int i = 0; i < length; i++) {
        unsigned char value;
        if (input[i] == '%' && DecodeEscaped(input, &i, length, &value)) {
            unescaped->push_back(static_cast<char>(value));
        } else {
            unescaped->push_back(input[i]);
        }
    }
}

}  // namespace

void DecodeURLEscapeSequences(const char* input, int length, DecodeURLMode mode, CanonOutputW* output)
{
    if (length <= 0) {
        return;
    }

    RawCanonOutputT<char, 1024> unescaped;
    UnescapeInto(input, length, &unescaped);

    const int output_initial_length = output->length();
    const char* bytes = unescaped.data();
    const int bytes_length = unescaped.length();
    for (int i = 0; i < bytes_length; i++) {
        const unsigned char uch = static_cast<unsigned char>(bytes[i]);
        if (uch < 0x80) {
            output->push_back(static_cast<wchar_t>(uch));
            continue;
        }
        uint32_t code_point;
        if (ReadUTFChar(bytes, &i, bytes_length, &code_point)) {
            AppendUTF16Value(code_point, output);
            continue;
        }
        if (mode == DecodeURLMode::Utf8) {
            URL_CHECK(code_point == 0xFFFDU);
            output->push_back(static_cast<wchar_t>(code_point));
            continue;
        }
        output->set_length(output_initial_length);
        for (int j = 0; j < bytes_length; j++) {
            output->push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[j])));
        }
        return;
    }
}

void EncodeURIComponent(const char* input, int length, CanonOutput* output)
{
    for (int i = 0; i < length; i++) {
        const unsigned char c = static_cast<unsigned char>(input[i]);
        if (IsCharOfType(c, SharedCharClass::COMPONENT)) {
            output->push_back(static_cast<char>(c));
        } else {
            AppendEscapedChar(c, output);
        }
    }
}

}  // namespace url
