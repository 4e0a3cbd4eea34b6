#include "Utils/Base/Json/JsonWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ostream>

namespace Json {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Each thread writes into a buffer it keeps from one text to the next, and
// hands out a copy of the exact size: a small text is then neither grown
// afresh each time nor left with room to spare. A buffer above this many
// characters is handed out with its text instead of kept, so a thread that
// once wrote a large document does not hold its size for the rest of its
// life.
constexpr std::size_t kKeptBufferSize = 64 * 1024;
thread_local std::wstring t_buffer;

// A writer with a sink hands its text over in pieces of about this many
// characters.
constexpr std::size_t kSinkPieceSize = 16 * 1024;

bool IsPlainAscii(wchar_t c)
{
    return c >= 0x20 && c < 0x7F && c != L'"' && c != L'\\';
}

// The digits of `value` in the general form: `precision` significant digits,
// or the shortest that read back to `value` when `precision` is 0.
std::string GeneralDigits(double value, int precision)
{
    char buffer[64];
    const auto result = precision > 0
        ? std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, precision)
        : std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general);
    return std::string(buffer, result.ptr);
}

std::string RealText(double value)
{
    std::string text = GeneralDigits(value, 16);
    // Near the largest double, 16 digits can round past it and would not read
    // back at all.
    if (std::fabs(value) > 1e308) {
        double readBack = 0;
        if (std::from_chars(text.data(), text.data() + text.size(), readBack).ec != std::errc()) {
            text = GeneralDigits(value, 0);
        }
    }
    // The general form drops the point together with the zeros after it;
    // keep one zero so that a real reads back as a real.
    const std::size_t exponent = text.find('e');
    const std::size_t mantissaEnd = exponent == std::string::npos ? text.size() : exponent;
    if (text.find('.') >= mantissaEnd) {
        text.insert(mantissaEnd, ".0");
    }
    return text;
}

class ValueWalker {
public:
    explicit ValueWalker(Writer& writer) : m_writer(writer) { }

    void Walk(const Value& value)
    {
        switch (value.type()) {
        case Value::Type::Null:
            m_writer.Null();
            break;
        case Value::Type::Bool:
            m_writer.Bool(value.GetBool());
            break;
        case Value::Type::Int:
            m_writer.Int(value.GetInt64());
            break;
        case Value::Type::UInt:
            m_writer.UInt(value.GetUInt64());
            break;
        case Value::Type::Real:
            m_writer.Real(value.GetReal());
            break;
        case Value::Type::String:
            m_writer.String(value.GetString());
            break;
        case Value::Type::Object:
            m_writer.BeginObject();
            for (const auto& [key, member] : value.GetObject()) {
                m_writer.Key(key);
                Walk(member);
            }
            m_writer.EndObject();
            break;
        case Value::Type::Array:
            m_writer.BeginArray();
            for (const Value& element : value.GetArray()) {
                Walk(element);
            }
            m_writer.EndArray();
            break;
        }
    }

private:
    Writer& m_writer;
};

}  // namespace

std::wstring Write(const Value& value, Format format)
{
    Writer writer(format);
    ValueWalker(writer).Walk(value);
    return writer.Take();
}

Writer::Writer(Format format) : m_out(std::move(t_buffer)), m_pretty(format == Format::Pretty)
{
    m_out.clear();
}

Writer::Writer(Format format, std::ostream& sink) : m_sink(&sink), m_pretty(format == Format::Pretty)
{
    m_out.reserve(kSinkPieceSize);
}

std::wstring Writer::Take()
{
    if (m_out.capacity() > kKeptBufferSize) {
        // Copying a large text to its exact size would touch all of it again.
        return std::move(m_out);
    }
    std::wstring text(m_out);
    t_buffer = std::move(m_out);
    return text;
}

void Writer::Finish()
{
    Flush();
}

void Writer::FlushIfFull()
{
    if (m_sink != nullptr && m_out.size() >= kSinkPieceSize) {
        Flush();
    }
}

void Writer::Flush()
{
    if (m_sink == nullptr) {
        return;
    }
    std::string piece(m_out.size(), '\0');
    std::transform(m_out.begin(), m_out.end(), piece.begin(), [](wchar_t c) { return static_cast<char>(c); });
    m_sink->write(piece.data(), static_cast<std::streamsize>(piece.size()));
    m_out.clear();
}

void Writer::Null()
{
    BeginMember();
    m_out.append(L"null");
}

void Writer::Bool(bool value)
{
    BeginMember();
    m_out.append(value ? L"true" : L"false");
}

void Writer::Int(std::int64_t value)
{
    BeginMember();
    char buffer[24];
    AppendAscii(std::string_view(buffer, std::to_chars(buffer, buffer + sizeof(buffer), value).ptr));
}

void Writer::UInt(std::uint64_t value)
{
    BeginMember();
    char buffer[24];
    AppendAscii(std::string_view(buffer, std::to_chars(buffer, buffer + sizeof(buffer), value).ptr));
}

void Writer::Real(double value)
{
    BeginMember();
    if (!std::isfinite(value)) {
        m_out.append(L"null");
        return;
    }
    AppendAscii(RealText(value));
}

void Writer::String(std::wstring_view value)
{
    BeginMember();
    AppendString(value);
}

void Writer::BeginObject()
{
    BeginMember();
    Open(L'{');
}

void Writer::Key(std::wstring_view key)
{
    BeginMember();
    AppendString(key);
    m_out.append(m_pretty ? L" : " : L":");
    m_afterKey = true;
}

void Writer::EndObject()
{
    Close(L'}');
}

void Writer::BeginArray()
{
    BeginMember();
    Open(L'[');
}

void Writer::EndArray()
{
    Close(L']');
}

// Before a key, or a value that has no key: the separator from the member
// before and the member's indentation.
void Writer::BeginMember()
{
    FlushIfFull();
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_level == 0) {
        return;
    }
    if (!m_empty) {
        m_out.push_back(L',');
        if (m_pretty) {
            m_out.push_back(L'\n');
        }
    }
    m_empty = false;
    if (m_pretty) {
        m_out.append(m_level * 4, L' ');
    }
}

void Writer::Open(wchar_t bracket)
{
    m_out.push_back(bracket);
    if (m_pretty) {
        m_out.push_back(L'\n');
    }
    ++m_level;
    m_empty = true;
}

void Writer::Close(wchar_t bracket)
{
    --m_level;
    if (m_pretty) {
        if (!m_empty) {
            m_out.push_back(L'\n');
        }
        m_out.append(m_level * 4, L' ');
    }
    m_out.push_back(bracket);
    // The container just closed is a member of its parent.
    m_empty = false;
}

void Writer::AppendAscii(std::string_view ascii)
{
    m_out.append(ascii.begin(), ascii.end());
}

void Writer::AppendEscape(wchar_t c)
{
    switch (c) {
    case L'"':
        m_out.append(L"\\\"");
        return;
    case L'\\':
        m_out.append(L"\\\\");
        return;
    case L'\b':
        m_out.append(L"\\b");
        return;
    case L'\f':
        m_out.append(L"\\f");
        return;
    case L'\n':
        m_out.append(L"\\n");
        return;
    case L'\r':
        m_out.append(L"\\r");
        return;
    case L'\t':
        m_out.append(L"\\t");
        return;
    default:
        break;
    }
    const auto code = static_cast<std::uint32_t>(c);
    if (code <= 0xFFFF) {
        AppendUnicodeEscape(code);
    } else if (code <= 0x10FFFF) {
        const std::uint32_t offset = code - 0x10000;
        AppendUnicodeEscape(0xD800 + (offset >> 10));
        AppendUnicodeEscape(0xDC00 + (offset & 0x3FF));
    } else {
        AppendUnicodeEscape(0xFFFD);
    }
}

void Writer::AppendUnicodeEscape(std::uint32_t codeUnit)
{
    const wchar_t escape[] = {L'\\', L'u', static_cast<wchar_t>(kHexDigits[(codeUnit >> 12) & 0xF]),
        static_cast<wchar_t>(kHexDigits[(codeUnit >> 8) & 0xF]),
        static_cast<wchar_t>(kHexDigits[(codeUnit >> 4) & 0xF]), static_cast<wchar_t>(kHexDigits[codeUnit & 0xF])};
    m_out.append(escape, std::size(escape));
}

void Writer::AppendString(std::wstring_view text)
{
    m_out.push_back(L'"');
    const wchar_t* const end = text.data() + text.size();
    for (const wchar_t* run = text.data(); run != end;) {
        // A long string goes to the sink piece by piece too.
        FlushIfFull();
        const wchar_t* const runEnd = run + std::min<std::size_t>(end - run, kSinkPieceSize);
        const wchar_t* plainEnd = run;
        while (plainEnd != runEnd && IsPlainAscii(*plainEnd)) {
            ++plainEnd;
        }
        m_out.append(run, static_cast<std::size_t>(plainEnd - run));
        if (plainEnd == end) {
            break;
        }
        if (plainEnd == runEnd) {
            run = runEnd;
            continue;
        }
        AppendEscape(*plainEnd);
        run = plainEnd + 1;
    }
    m_out.push_back(L'"');
}

}  // namespace Json
