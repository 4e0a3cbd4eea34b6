/*
 * Reads JSON text by recursive descent and reports what it finds to a Builder as a series of
 * calls. The parser keeps one position in the text, and its read methods start at the first
 * character of their item and leave the position just after it. A syntax error is thrown as a
 * Failure holding an offset, which unwinds the whole recursion; Read catches it and only then
 * works out line and column. The overload that returns a Value runs the same parser with a builder
 * that grows a tree in place.
 */
#include "Utils/Base/Json/JsonReader.h"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace Json {
namespace {

constexpr wchar_t kReplacementCharacter = 0xFFFD;

// Thrown inside the parser only; Read turns it into a ParseError.
struct Failure {
    // Points to a string literal, so it stays valid while the exception unwinds the parser.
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
    // Created once, on the first call, and kept for the life of the process. In a locale with a
    // decimal comma, plain strtod would stop at the point of "1.5".
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    const double value = strtod_l(text.c_str(), nullptr, cLocale);
    // strtod returns an infinity on overflow but zero or a tiny value on underflow, so this test
    // singles out the overflow.
    outOfRange = std::isinf(value);
    return value;
}

// True for a character that a string holds as it is: neither the closing
// quotation mark, nor a backslash, nor a control character.
bool IsPlainInString(wchar_t c)
{
    // The cast matters where wchar_t is signed: a negative value becomes a large one instead of
    // passing for a control character.
    return c != L'"' && c != L'\\' && static_cast<std::uint32_t>(c) >= 0x20;
}

class Parser {
public:
    Parser(std::wstring_view text, Builder& builder) : m_text(text), m_builder(builder) { }

    void ReadDocument() { ReadValue(0); }

private:
    // Being noreturn lets methods with a result, such as ReadEscape, end in a call to Fail without
    // a return statement.
    [[noreturn]] void Fail(const char* reason, std::size_t offset) const { throw Failure{reason, offset}; }
    [[noreturn]] void Fail(const char* reason) const { Fail(reason, m_pos); }

    bool AtEnd() const { return m_pos >= m_text.size(); }
    // The end of the text and a real NUL character look alike here. The callers treat both as "no
    // match"; where the difference matters, AtEnd or PeekIs is used.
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
                // Stops before the line break, which the next round of the outer loop skips as
                // white space.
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

    void ReadValue(int depth)
    {
        SkipSpaceAndComments();
        switch (Peek()) {
        case L'{':
            ReadObject(depth + 1);
            return;
        case L'[':
            ReadArray(depth + 1);
            return;
        case L'"':
            m_builder.String(ReadString());
            return;
        case L't':
            ReadLiteral(L"true");
            m_builder.Bool(true);
            return;
        case L'f':
            ReadLiteral(L"false");
            m_builder.Bool(false);
            return;
        case L'n':
            ReadLiteral(L"null");
            m_builder.Null();
            return;
        default:
            // A minus sign must have a digit after it, so "-x" fails at the minus, before anything
            // is consumed.
            if (IsDigit(Peek()) || (PeekIs(L'-') && m_pos + 1 < m_text.size() && IsDigit(m_text[m_pos + 1]))) {
                ReadNumber();
                return;
            }
            Fail("not a value");
        }
    }

    // The outermost container has depth 1. The check runs before the bracket is consumed, so the
    // error points at the bracket that goes too deep.
    void CheckDepth(int depth) const
    {
        if (depth > kMaxDepth) {
            Fail("error");
        }
    }

    void ReadObject(int depth)
    {
        CheckDepth(depth);
        ++m_pos;
        m_builder.BeginObject();
        SkipSpaceAndComments();
        if (PeekIs(L'}')) {
            ++m_pos;
            m_builder.EndObject();
            return;
        }
        while (true) {
            if (!PeekIs(L'"')) {
                Fail("not an object");
            }
            // The key is held here until the colon has been seen, so the builder gets no Key for a
            // pair without one.
            std::wstring key = ReadString();
            SkipSpaceAndComments();
            if (!PeekIs(L':')) {
                Fail("no colon in pair");
            }
            ++m_pos;
            m_builder.Key(std::move(key));
            ReadValue(depth);
            SkipSpaceAndComments();
            if (PeekIs(L'}')) {
                ++m_pos;
                m_builder.EndObject();
                return;
            }
            if (!PeekIs(L',')) {
                Fail("not an object");
            }
            ++m_pos;
            // The loop goes back to demanding a quotation mark, so a trailing comma is an error:
            // {"a":1,} fails at the closing brace, column 8.
            SkipSpaceAndComments();
        }
    }

    void ReadArray(int depth)
    {
        CheckDepth(depth);
        ++m_pos;
        m_builder.BeginArray();
        SkipSpaceAndComments();
        if (PeekIs(L']')) {
            ++m_pos;
            m_builder.EndArray();
            return;
        }
        while (true) {
            // After a comma a value is required, so "[1,]" fails at the closing bracket with "not
            // a value".
            ReadValue(depth);
            SkipSpaceAndComments();
            if (PeekIs(L']')) {
                ++m_pos;
                m_builder.EndArray();
                return;
            }
            if (!PeekIs(L',')) {
                Fail("not an array");
            }
            ++m_pos;
        }
    }

    void ReadLiteral(std::wstring_view literal)
    {
        // substr stops at the end of the text, so a cut-off "tru" compares unequal without reading
        // past it. The position has not moved yet, and the error points at the first letter.
        if (m_text.substr(m_pos, literal.size()) != literal) {
            Fail("not a value");
        }
        m_pos += literal.size();
    }

    // Reads "\uXXXX" at the current position when it is there.
    bool TryReadUnicodeEscape(unsigned& codeUnit)
    {
        // Nothing is consumed unless all six characters fit, so a caller that fails afterwards
        // still points at the backslash.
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

    // Turns one escape, or a surrogate pair of two, into a single character. For D83D and DE00:
    // 0x3D shifted left by 10 is 0xF400, plus 0x200 and 0x10000 gives 0x1F600. That value needs a
    // wchar_t wider than 16 bits.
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
            // The position is already past the escape; stepping back two makes the error point at
            // the backslash.
            Fail("error", m_pos - 2);
        }
    }

    // Reads a string from its opening quotation mark; runs of plain
    // characters are taken over at once.
    std::wstring ReadString()
    {
        ++m_pos;
        std::wstring text;
        while (true) {
            const std::size_t runStart = m_pos;
            while (m_pos < m_text.size() && IsPlainInString(m_text[m_pos])) {
                ++m_pos;
            }
            text.append(m_text.data() + runStart, m_pos - runStart);
            // This test has to come before the character at the position is read below.
            if (AtEnd()) {
                Fail("error");
            }
            const wchar_t c = m_text[m_pos];
            if (c == L'"') {
                ++m_pos;
                return text;
            }
            // The run can also stop at a raw control character, such as a tab, which is an error
            // at that character.
            if (c != L'\\') {
                Fail("error");
            }
            text.push_back(ReadEscape());
        }
    }

    void SkipDigits()
    {
        while (IsDigit(Peek())) {
            ++m_pos;
        }
    }

    void ReadNumber()
    {
        const std::size_t start = m_pos;
        if (PeekIs(L'-')) {
            ++m_pos;
        }
        // A leading zero ends the integer part, so "[01]" reads 0 and then fails at the 1 with
        // "not an array".
        if (PeekIs(L'0')) {
            ++m_pos;
        } else {
            SkipDigits();
        }
        bool isReal = false;
        // The point belongs to the number only if a digit follows; "1.}" reads as the integer 1
        // and leaves the point unread.
        if (PeekIs(L'.') && m_pos + 1 < m_text.size() && IsDigit(m_text[m_pos + 1])) {
            ++m_pos;
            SkipDigits();
            isReal = true;
        }
        if (PeekIs(L'e') || PeekIs(L'E')) {
            // Looks ahead without moving, so an "e" with no digits after it stays outside the
            // number.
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
        // Every character of a number is ASCII; most numbers fit the buffer.
        const std::size_t length = m_pos - start;
        char buffer[64];
        std::string longText;
        // Numbers of up to 64 characters avoid the string. There is no terminating NUL, which is
        // why the conversions below work with an end pointer.
        char* const text = length <= sizeof(buffer) ? buffer : (longText.resize(length), longText.data());
        for (std::size_t i = 0; i < length; ++i) {
            text[i] = static_cast<char>(m_text[start + i]);
        }
        const char* const end = text + length;
        // Tried from narrow to wide: 9223372036854775807 is still an Int, 18446744073709551615 a
        // UInt, and 18446744073709551616 falls through to a real, as does -9223372036854775809.
        if (!isReal) {
            std::int64_t signedValue = 0;
            if (std::from_chars(text, end, signedValue).ec == std::errc()) {
                m_builder.Int(signedValue);
                return;
            }
            std::uint64_t unsignedValue = 0;
            if (text[0] != '-' && std::from_chars(text, end, unsignedValue).ec == std::errc()) {
                m_builder.UInt(unsignedValue);
                return;
            }
        }
        double real = 0;
        if (std::from_chars(text, end, real).ec != std::errc()) {
            // Beyond the range of a double: strtod tells an underflow, which
            // reads as zero or a subnormal, from an overflow.
            bool outOfRange = false;
            real = ParseCDouble(std::string(text, length), outOfRange);
            if (outOfRange) {
                Fail("error", start);
            }
        }
        m_builder.Real(real);
    }

    // A view only: the text has to outlive the parser.
    std::wstring_view m_text;
    Builder& m_builder;
    std::size_t m_pos = 0;
};

// Builds a Value tree.
class ValueBuilder final : public Builder {
public:
    Value Take() { return std::move(m_root); }

    void Null() override { Add(Value()); }
    void Bool(bool value) override { Add(Value(value)); }
    void Int(std::int64_t value) override { Add(Value(value)); }
    void UInt(std::uint64_t value) override { Add(Value(value)); }
    void Real(double value) override { Add(Value(value)); }
    void String(std::wstring&& value) override { Add(Value(std::move(value))); }
    // The empty container is stored first and then filled in place, so the pointer pushed is to
    // its final position in the tree.
    void BeginObject() override { m_open.push_back(Add(Value(Value::Object()))); }
    void Key(std::wstring&& key) override { m_key = std::move(key); }
    void EndObject() override { m_open.pop_back(); }
    void BeginArray() override { m_open.push_back(Add(Value(Value::Array()))); }
    void EndArray() override { m_open.pop_back(); }

private:
    // Stores `value` in the innermost open container (or as the document)
    // and returns where it went. Only the innermost container grows, so the
    // open ones never move.
    Value* Add(Value&& value)
    {
        if (m_open.empty()) {
            // With no container open, the value is the document itself.
            m_root = std::move(value);
            return &m_root;
        }
        Value& parent = *m_open.back();
        if (parent.type() == Value::Type::Object) {
            // The pending key is used up when the value is stored, for a container already at its
            // Begin, so keys inside it can reuse m_key. A repeated key overwrites the earlier
            // value.
            return &parent.GetObject().insert_or_assign(std::move(m_key), std::move(value)).first->second;
        }
        return &parent.GetArray().emplace_back(std::move(value));
    }

    Value m_root;
    // The path from the outermost open container to the innermost; every Begin pushes one pointer
    // and the matching End pops it.
    std::vector<Value*> m_open;
    std::wstring m_key;
};

// Line and column of `offset`, counted as ParseError describes.
ParseError ErrorAt(std::wstring_view text, const Failure& failure)
{
    unsigned line = 1;
    unsigned column = 1;
    for (std::size_t i = 0; i < failure.offset && i < text.size(); ++i) {
        const wchar_t c = text[i];
        // In "\r\n" the break is counted at the "\n", and the "\r" before it is skipped below, so
        // the pair counts as one line.
        if (c == L'\n' || (c == L'\r' && !(i + 1 < text.size() && text[i + 1] == L'\n'))) {
            ++line;
            column = 1;
        } else if (c == L'\r') {
            continue;
        } else if (c == L'\t') {
            // Columns 1 to 4 all move to 5, and 5 to 8 move to 9: for column 4, (3 / 4 + 1) * 4 +
            // 1 = 5.
            column = ((column - 1) / 4 + 1) * 4 + 1;
        } else {
            ++column;
        }
    }
    return ParseError{failure.reason, line, column};
}

}  // namespace

std::optional<ParseError> Read(std::wstring_view text, Builder& builder)
{
    try {
        Parser(text, builder).ReadDocument();
        return std::nullopt;
    } catch (const Failure& failure) {
        return ErrorAt(text, failure);
    }
}

std::variant<Value, ParseError> Read(std::wstring_view text)
{
    ValueBuilder builder;
    // On an error the partly built tree is dropped together with the builder.
    if (auto error = Read(text, builder)) {
        return *std::move(error);
    }
    return builder.Take();
}

}  // namespace Json
