#include "Utils/Base/Json/JsonReader.h"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace Json {
namespace {

constexpr wchar_t kReplacementCharacter = 0xFFFD;

// Thrown inside the parser only; Read turns it into a ParseError.
struct Failure {
    const char* reason;
    std::size_t offset;
};

bool IsDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

int HexDigitValue(wchar_t c)
{
    if (c >= L'0' && c <= L'9') {
        return c - L'0';
    }
    if (c >= L'a' && c <= L'f') {
        return c - L'a' + 10;
    }
    if (c >= L'A' && c <= L'F') {
        return c - L'A' + 10;
    }
    return -1;
}

// strtod in the "C" locale, whatever locale the process runs in.
double ParseCDouble(const std::string& text, bool& outOfRange)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    const double value = strtod_l(text.c_str(), nullptr, cLocale);
    outOfRange = std::isinf(value);
    return value;
}

class Parser {
public:
    explicit Parser(std::wstring_view text) : m_text(text) {}

    Value ReadDocument() { return ReadValue(0); }

private:
    [[noreturn]] void Fail(const char* reason, std::size_t offset) const { throw Failure{reason, offset}; }
    [[noreturn]] void Fail(const char* reason) const { Fail(reason, m_pos); }

    bool AtEnd() const { return m_pos >= m_text.size(); }
    wchar_t Peek() const { return AtEnd() ? L'\0' : m_text[m_pos]; }
    bool PeekIs(wchar_t c) const { return !AtEnd() && m_text[m_pos] == c; }
    bool NextIs(std::size_t ahead, wchar_t c) const
    {
        return m_pos + ahead < m_text.size() && m_text[m_pos + ahead] == c;
    }

    void SkipSpaceAndComments()
    {
        while (!AtEnd()) {
            const wchar_t c = m_text[m_pos];
            if (c == L' ' || c == L'\t' || c == L'\n' || c == L'\r') {
                ++m_pos;
            } else if (c == L'/' && NextIs(1, L'/')) {
                while (!AtEnd() && m_text[m_pos] != L'\n' && m_text[m_pos] != L'\r') {
                    ++m_pos;
                }
            } else if (c == L'/' && NextIs(1, L'*')) {
                const std::size_t end = m_text.find(L"*/", m_pos + 2);
                m_pos = end == std::wstring_view::npos ? m_text.size() : end + 2;
            } else {
                return;
            }
        }
    }

    Value ReadValue(int depth)
    {
        SkipSpaceAndComments();
        switch (Peek()) {
        case L'{':
            return ReadObject(depth + 1);
        case L'[':
            return ReadArray(depth + 1);
        case L'"':
            return Value(ReadString());
        case L't':
            ReadLiteral(L"true");
            return Value(true);
        case L'f':
            ReadLiteral(L"false");
            return Value(false);
        case L'n':
            ReadLiteral(L"null");
            return Value();
        default:
            if (IsDigit(Peek()) || (PeekIs(L'-') && m_pos + 1 < m_text.size() && IsDigit(m_text[m_pos + 1]))) {
                return ReadNumber();
            }
            Fail("not a value");
        }
    }

    void CheckDepth(int depth) const
    {
        if (depth > kMaxDepth) {
            Fail("error");
        }
    }

    Value ReadObject(int depth)
    {
        CheckDepth(depth);
        ++m_pos;
        Value::Object object;
        SkipSpaceAndComments();
        if (PeekIs(L'}')) {
            ++m_pos;
            return Value(std::move(object));
        }
        while (true) {
            if (!PeekIs(L'"')) {
                Fail("not an object");
            }
            std::wstring key = ReadString();
            SkipSpaceAndComments();
            if (!PeekIs(L':')) {
                Fail("no colon in pair");
            }
            ++m_pos;
            object.insert_or_assign(std::move(key), ReadValue(depth));
            SkipSpaceAndComments();
            if (PeekIs(L'}')) {
                ++m_pos;
                return Value(std::move(object));
            }
            if (!PeekIs(L',')) {
                Fail("not an object");
            }
            ++m_pos;
            SkipSpaceAndComments();
        }
    }

    Value ReadArray(int depth)
    {
        CheckDepth(depth);
        ++m_pos;
        Value::Array array;
        SkipSpaceAndComments();
        if (PeekIs(L']')) {
            ++m_pos;
            return Value(std::move(array));
        }
        while (true) {
            array.push_back(ReadValue(depth));
            SkipSpaceAndComments();
            if (PeekIs(L']')) {
                ++m_pos;
                return Value(std::move(array));
            }
            if (!PeekIs(L',')) {
                Fail("not an array");
            }
            ++m_pos;
        }
    }

    void ReadLiteral(std::wstring_view literal)
    {
        if (m_text.substr(m_pos, literal.size()) != literal) {
            Fail("not a value");
        }
        m_pos += literal.size();
    }

    // Reads "\uXXXX" at the current position when it is there.
    bool TryReadUnicodeEscape(unsigned& codeUnit)
    {
        if (!PeekIs(L'\\') || !NextIs(1, L'u') || m_pos + 6 > m_text.size()) {
            return false;
        }
        unsigned value = 0;
        for (std::size_t i = 2; i < 6; ++i) {
            const int digit = HexDigitValue(m_text[m_pos + i]);
            if (digit < 0) {
                return false;
            }
            value = value * 16 + static_cast<unsigned>(digit);
        }
        m_pos += 6;
        codeUnit = value;
        return true;
    }

    wchar_t ReadUnicodeEscape()
    {
        unsigned first = 0;
        if (!TryReadUnicodeEscape(first)) {
            Fail("error");
        }
        if (first >= 0xDC00 && first <= 0xDFFF) {
            return kReplacementCharacter;
        }
        if (first < 0xD800 || first > 0xDBFF) {
            return static_cast<wchar_t>(first);
        }
        const std::size_t afterFirst = m_pos;
        unsigned second = 0;
        if (TryReadUnicodeEscape(second) && second >= 0xDC00 && second <= 0xDFFF) {
            return static_cast<wchar_t>(0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
        }
        // Not a pair: the second escape is read on its own.
        m_pos = afterFirst;
        return kReplacementCharacter;
    }

    wchar_t ReadEscape()
    {
        if (NextIs(1, L'u')) {
            return ReadUnicodeEscape();
        }
        const wchar_t c = m_pos + 1 < m_text.size() ? m_text[m_pos + 1] : L'\0';
        m_pos += 2;
        switch (c) {
        case L'"':
        case L'\\':
        case L'/':
            return c;
        case L'b':
            return L'\b';
        case L'f':
            return L'\f';
        case L'n':
            return L'\n';
        case L'r':
            return L'\r';
        case L't':
            return L'\t';
        default:
            Fail("error", m_pos - 2);
        }
    }

    std::wstring ReadString()
    {
        ++m_pos;
        std::wstring text;
        while (true) {
            if (AtEnd()) {
                Fail("error");
            }
            const wchar_t c = m_text[m_pos];
            if (c == L'"') {
                ++m_pos;
                return text;
            }
            if (c == L'\\') {
                text.push_back(ReadEscape());
            } else if (static_cast<std::uint32_t>(c) < 0x20) {
                Fail("error");
            } else {
                text.push_back(c);
                ++m_pos;
            }
        }
    }

    void SkipDigits()
    {
        while (IsDigit(Peek())) {
            ++m_pos;
        }
    }

    Value ReadNumber()
    {
        const std::size_t start = m_pos;
        if (PeekIs(L'-')) {
            ++m_pos;
        }
        if (PeekIs(L'0')) {
            ++m_pos;
        } else {
            SkipDigits();
        }
        bool isReal = false;
        if (PeekIs(L'.') && m_pos + 1 < m_text.size() && IsDigit(m_text[m_pos + 1])) {
            ++m_pos;
            SkipDigits();
            isReal = true;
        }
        if (PeekIs(L'e') || PeekIs(L'E')) {
            std::size_t digitAt = m_pos + 1;
            if (digitAt < m_text.size() && (m_text[digitAt] == L'+' || m_text[digitAt] == L'-')) {
                ++digitAt;
            }
            if (digitAt < m_text.size() && IsDigit(m_text[digitAt])) {
                m_pos = digitAt;
                SkipDigits();
                isReal = true;
            }
        }
        // Every character of a number is ASCII.
        const std::string text(m_text.begin() + static_cast<std::ptrdiff_t>(start),
                               m_text.begin() + static_cast<std::ptrdiff_t>(m_pos));
        if (!isReal) {
            const char* const end = text.data() + text.size();
            std::int64_t signedValue = 0;
            if (std::from_chars(text.data(), end, signedValue).ec == std::errc()) {
                return Value(signedValue);
            }
            std::uint64_t unsignedValue = 0;
            if (text[0] != '-' && std::from_chars(text.data(), end, unsignedValue).ec == std::errc()) {
                return Value(unsignedValue);
            }
        }
        bool outOfRange = false;
        const double real = ParseCDouble(text, outOfRange);
        if (outOfRange) {
            Fail("error", start);
        }
        return Value(real);
    }

    std::wstring_view m_text;
    std::size_t m_pos = 0;
};

// Line and column of `offset`, counted as ParseError describes.
ParseError ErrorAt(std::wstring_view text, const Failure& failure)
{
    unsigned line = 1;
    unsigned column = 1;
    for (std::size_t i = 0; i < failure.offset && i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'\n' || (c == L'\r' && !(i + 1 < text.size() && text[i + 1] == L'\n'))) {
            ++line;
            column = 1;
        } else if (c == L'\r') {
            continue;
        } else if (c == L'\t') {
            column = ((column - 1) / 4 + 1) * 4 + 1;
        } else {
            ++column;
        }
    }
    return ParseError{failure.reason, line, column};
}

}  // namespace

std::variant<Value, ParseError> Read(std::wstring_view text)
{
    try {
        return Parser(text).ReadDocument();
    } catch (const Failure& failure) {
        return ErrorAt(text, failure);
    }
}

}  // namespace Json
