#include "Utils/Base/Json/JsonWriter.h"

#include <charconv>
#include <cmath>

namespace Json {
namespace {

void AppendAscii(std::wstring& out, std::string_view ascii)
{
    out.append(ascii.begin(), ascii.end());
}

void AppendUnicodeEscape(std::wstring& out, std::uint32_t codeUnit)
{
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    out += L"\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out.push_back(static_cast<wchar_t>(kHexDigits[(codeUnit >> shift) & 0xF]));
    }
}

void WriteString(std::wstring& out, const std::wstring& text)
{
    out.push_back(L'"');
    for (const wchar_t c : text) {
        const auto code = static_cast<std::uint32_t>(c);
        switch (c) {
        case L'"':
            out += L"\\\"";
            break;
        case L'\\':
            out += L"\\\\";
            break;
        case L'\b':
            out += L"\\b";
            break;
        case L'\f':
            out += L"\\f";
            break;
        case L'\n':
            out += L"\\n";
            break;
        case L'\r':
            out += L"\\r";
            break;
        case L'\t':
            out += L"\\t";
            break;
        default:
            if (code >= 0x20 && code < 0x7F) {
                out.push_back(c);
            } else if (code <= 0xFFFF) {
                AppendUnicodeEscape(out, code);
            } else if (code <= 0x10FFFF) {
                const std::uint32_t offset = code - 0x10000;
                AppendUnicodeEscape(out, 0xD800 + (offset >> 10));
                AppendUnicodeEscape(out, 0xDC00 + (offset & 0x3FF));
            } else {
                AppendUnicodeEscape(out, 0xFFFD);
            }
        }
    }
    out.push_back(L'"');
}

void WriteReal(std::wstring& out, double value)
{
    if (!std::isfinite(value)) {
        out += L"null";
        return;
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 16);
    std::string text(buffer, result.ptr);
    // The general form drops the point together with the zeros after it;
    // keep one zero so that a real reads back as a real.
    const std::size_t exponent = text.find('e');
    const std::size_t mantissaEnd = exponent == std::string::npos ? text.size() : exponent;
    if (text.find('.') >= mantissaEnd) {
        text.insert(mantissaEnd, ".0");
    }
    AppendAscii(out, text);
}

class Writer {
public:
    Writer(std::wstring& out, Format format) : m_out(out), m_pretty(format == Format::Pretty) {}

    void WriteValue(const Value& value, int level)
    {
        switch (value.type()) {
        case Value::Type::Null:
            m_out += L"null";
            break;
        case Value::Type::Bool:
            m_out += value.GetBool() ? L"true" : L"false";
            break;
        case Value::Type::Int:
            AppendAscii(m_out, std::to_string(value.GetInt64()));
            break;
        case Value::Type::UInt:
            AppendAscii(m_out, std::to_string(value.GetUInt64()));
            break;
        case Value::Type::Real:
            WriteReal(m_out, value.GetReal());
            break;
        case Value::Type::String:
            WriteString(m_out, value.GetString());
            break;
        case Value::Type::Object:
            WriteObject(value.GetObject(), level);
            break;
        case Value::Type::Array:
            WriteArray(value.GetArray(), level);
            break;
        }
    }

private:
    void Indent(int level)
    {
        if (m_pretty) {
            m_out.append(static_cast<std::size_t>(level) * 4, L' ');
        }
    }

    void NewLine()
    {
        if (m_pretty) {
            m_out.push_back(L'\n');
        }
    }

    void WriteObject(const Value::Object& object, int level)
    {
        m_out.push_back(L'{');
        NewLine();
        bool first = true;
        for (const auto& [key, member] : object) {
            if (!first) {
                m_out.push_back(L',');
                NewLine();
            }
            first = false;
            Indent(level + 1);
            WriteString(m_out, key);
            m_out += m_pretty ? L" : " : L":";
            WriteValue(member, level + 1);
        }
        if (!object.empty()) {
            NewLine();
        }
        Indent(level);
        m_out.push_back(L'}');
    }

    void WriteArray(const Value::Array& array, int level)
    {
        m_out.push_back(L'[');
        NewLine();
        bool first = true;
        for (const Value& element : array) {
            if (!first) {
                m_out.push_back(L',');
                NewLine();
            }
            first = false;
            Indent(level + 1);
            WriteValue(element, level + 1);
        }
        if (!array.empty()) {
            NewLine();
        }
        Indent(level);
        m_out.push_back(L']');
    }

    std::wstring& m_out;
    bool m_pretty;
};

}  // namespace

std::wstring Write(const Value& value, Format format)
{
    std::wstring out;
    Writer(out, format).WriteValue(value, 0);
    return out;
}

}  // namespace Json
