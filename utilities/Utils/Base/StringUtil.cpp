#include "Utils/Base/StringUtil.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;

bool IsSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

[[noreturn]] void ThrowToBytesError()
{
    throw std::range_error("wstring_convert: to_bytes error");
}

[[noreturn]] void ThrowFromBytesError()
{
    throw std::range_error("wstring_convert: from_bytes error");
}

void AppendUTF8(std::string& out, char32_t c)
{
    if (c > kMaxCodePoint || IsSurrogate(c)) {
        ThrowToBytesError();
    }
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes the sequence starting at text[pos], advancing pos past it.
char32_t DecodeUTF8(const std::string& text, std::size_t& pos)
{
    const auto lead = static_cast<unsigned char>(text[pos++]);
    if (lead < 0x80) {
        return lead;
    }
    std::size_t continuation;
    char32_t c;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        continuation = 1;
        c = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        continuation = 2;
        c = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        continuation = 3;
        c = lead & 0x07;
        minimum = 0x10000;
    } else {
        ThrowFromBytesError();
    }
    if (text.size() - pos < continuation) {
        ThrowFromBytesError();
    }
    for (std::size_t i = 0; i < continuation; ++i) {
        const auto byte = static_cast<unsigned char>(text[pos++]);
        if ((byte & 0xC0) != 0x80) {
            ThrowFromBytesError();
        }
        c = (c << 6) | (byte & 0x3F);
    }
    if (c < minimum || c > kMaxCodePoint || IsSurrogate(c)) {
        ThrowFromBytesError();
    }
    return c;
}

}  // namespace

std::string WideToUTF8(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        AppendUTF8(out, static_cast<char32_t>(c));
    }
    return out;
}

std::wstring UTF8ToWide(const std::string& text)
{
    std::wstring out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        out += static_cast<wchar_t>(DecodeUTF8(text, pos));
    }
    return out;
}

std::string Base64Encode(const std::string& bytes)
{
    CryptoPP::Base64Encoder encoder(nullptr, false);
    encoder.Put(reinterpret_cast<const CryptoPP::byte*>(bytes.data()), bytes.size());
    encoder.MessageEnd();
    const auto size = static_cast<std::size_t>(
        std::min<CryptoPP::lword>(encoder.MaxRetrievable(), std::numeric_limits<std::uint32_t>::max()));
    std::string out(size, '\0');
    encoder.Get(reinterpret_cast<CryptoPP::byte*>(out.data()), out.size());
    return out;
}

std::string Base64Decode(const std::string& text)
{
    std::string out;
    CryptoPP::StringSource source(text, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(out)));
    return out;
}
