/*
 * Turns text into percent-escaped or HTML-escaped form, and five HTML entities back into
 * characters. The percent-escaping functions are thin wrappers that hand one shared loop a 256-bit
 * table fixed at compile time, so the variants differ just in their table and two flags. The
 * narrow and wide HTML functions read one entity table, which keeps escaping and unescaping in
 * step. Nothing is remembered between calls.
 */
#include "Utils/MatchPattern/net/base/Escape.h"

#include "Utils/MatchPattern/base/Check.h"

#include <cstdint>
#include <string>

namespace net {
namespace {

// Bit c is set when byte c is escaped.
struct Charmap {
    uint32_t map[8];

    // The top three bits of c pick the word and the low five the bit: "%" is 0x25 = 37, so word 1,
    // bit 5.
    constexpr bool Contains(unsigned char c) const { return (map[c >> 5] & (1u << (c & 31))) != 0; }
};

// Every byte is escaped except those listed.
constexpr Charmap EscapeAllBut(const char* unescaped)
{
    // Starts with all 256 bits set and clears the listed ones. The list ends at its NUL, so byte 0
    // can't be listed and stays escaped.
    Charmap charmap{{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}};
    for (const char* p = unescaped; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        charmap.map[c >> 5] &= ~(1u << (c & 31));
    }
    return charmap;
}

#define QEL_ALNUM "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"

constexpr Charmap kUnreservedCharmap = EscapeAllBut(QEL_ALNUM "-._~");
constexpr Charmap kQueryCharmap = EscapeAllBut(QEL_ALNUM "!'()*-._~");
constexpr Charmap kPathCharmap = EscapeAllBut(QEL_ALNUM "!$&'()*+,-./;=@_~");
constexpr Charmap kUrlEscape = EscapeAllBut(QEL_ALNUM "!()*,-./:_~");
// "%" is absent from this list, so a "%" that does not begin a valid escape becomes "%25".
constexpr Charmap kExternalHandlerCharmap = EscapeAllBut(QEL_ALNUM "!#$&'()*+,-./:;=?@[]_~");

#undef QEL_ALNUM

constexpr Charmap kNonASCIICharmap = {{0, 0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}};
// 0x20 in word 1 is bit 5, byte 37, which is "%"; the upper four words cover 0x80-0xFF.
constexpr Charmap kNonASCIIAndPercentCharmap = {{0, 0x20, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}};

char IntToHex(int value)
{
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    if (!URL_CHECK_MSG(value >= 0 && value < 16, (std::to_string(value) + " not a hex value").c_str())) {
        return '0';
    }
    return kHexDigits[value];
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Works byte by byte without decoding, so a multi-byte UTF-8 character yields one escape per byte.
std::string Escape(base::StringPiece text, const Charmap& charmap, bool use_plus, bool keep_escaped = false)
{
    std::string escaped;
    // Three output characters per byte is the worst case, so the loop does not outgrow this
    // reservation.
    escaped.reserve(text.length() * 3);
    for (size_t i = 0; i < text.length(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        // Must come before the table test, because the tables used with use_plus also mark the
        // blank as escaped. Those tables escape a literal "+" as "%2B", so the two stay
        // distinguishable.
        if (use_plus && c == ' ') {
            // The bound makes sure both digits exist before they are read. Just the "%" is copied
            // here; the digits pass through the next two rounds as kept characters, so "%aF"
            // retains its letter case.
            escaped.push_back('+');
        } else if (keep_escaped && c == '%' && i + 2 < text.length() && IsHexDigit(text[i + 1]) &&
            IsHexDigit(text[i + 2])) {
            escaped.push_back('%');
        } else if (charmap.Contains(byte)) {
            escaped.push_back('%');
            escaped.push_back(IntToHex(byte >> 4));
            escaped.push_back(IntToHex(byte & 0xF));
        } else {
            escaped.push_back(c);
        }
    }
    return escaped;
}

struct HTMLEntity {
    char character;
    const char* entity;
    const wchar_t* wide_entity;
};

constexpr HTMLEntity kHTMLEntities[] = {
    {'<', "&lt;", L"&lt;"},
    {'>', "&gt;", L"&gt;"},
    {'&', "&amp;", L"&amp;"},
    {'"', "&quot;", L"&quot;"},
    {'\'', "&#39;", L"&#39;"},
};

}  // namespace

std::string EscapeAllExceptUnreserved(base::StringPiece text)
{
    return Escape(text, kUnreservedCharmap, false);
}

std::string EscapeQueryParamValue(base::StringPiece text, bool use_plus)
{
    return Escape(text, kQueryCharmap, use_plus);
}

std::string EscapePath(base::StringPiece path)
{
    return Escape(path, kPathCharmap, false);
}

std::string EscapeUrlEncodedData(base::StringPiece path, bool use_plus)
{
    return Escape(path, kUrlEscape, use_plus);
}

std::string EscapeNonASCIIAndPercent(base::StringPiece input)
{
    return Escape(input, kNonASCIIAndPercentCharmap, false);
}

std::string EscapeNonASCII(base::StringPiece input)
{
    return Escape(input, kNonASCIICharmap, false);
}

std::string EscapeExternalHandlerValue(base::StringPiece text)
{
    return Escape(text, kExternalHandlerCharmap, false, true);
}

void AppendEscapedCharForHTML(char c, std::string* output)
{
    // A character matches at most one entry, so the first hit ends the search.
    for (const HTMLEntity& entity : kHTMLEntities) {
        if (entity.character == c) {
            output->append(entity.entity);
            return;
        }
    }
    output->push_back(c);
}

std::string EscapeForHTML(base::StringPiece text)
{
    std::string result;
    // A lower bound: the string grows further when an entity replaces a character.
    result.reserve(text.size());
    for (char c : text) {
        AppendEscapedCharForHTML(c, &result);
    }
    return result;
}

std::wstring EscapeForHTML(base::StringPiece16 text)
{
    std::wstring result;
    result.reserve(text.size());
    for (wchar_t c : text) {
        const HTMLEntity* match = nullptr;
        for (const HTMLEntity& entity : kHTMLEntities) {
            if (static_cast<wchar_t>(entity.character) == c) {
                match = &entity;
                break;
            }
        }
        if (match != nullptr) {
            result.append(match->wide_entity);
        } else {
            result.push_back(c);
        }
    }
    return result;
}

// Edits a copy in place. After a replacement the index moves past the new character, so "&amp;lt;"
// gives "&lt;" and is not unescaped a second time.
std::wstring UnescapeForHTML(base::StringPiece16 text)
{
    std::wstring result = text.as_string();
    if (text.find(L'&') == base::StringPiece16::npos) {
        return result;
    }
    for (size_t i = 0; i < result.size(); ++i) {
        if (result[i] != L'&') {
            continue;
        }
        for (const HTMLEntity& entity : kHTMLEntities) {
            const std::wstring name(entity.wide_entity);
            // compare() stops at the end of the string, so a cut-off "&lt" is merely unequal.
            // Matching is case-sensitive, and an unknown entity stays as it is.
            if (result.compare(i, name.size(), name) == 0) {
                result.replace(i, name.size(), 1, static_cast<wchar_t>(entity.character));
                break;
            }
        }
    }
    return result;
}

}  // namespace net
