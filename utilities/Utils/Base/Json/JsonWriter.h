#pragma once

// Writes a JSON value as wide text that is pure ASCII and reads back (through
// JsonReader) as an equal value, apart from reals, which keep 16 significant
// digits.
//
// - Object members are written in ascending key order.
// - Compact: no white space outside strings.
// - Pretty: every member or element on its own line, indented by four spaces
//   per level; a member is written as key " : " value; the closing bracket
//   stands on its own line at its parent's indentation; no line feed at the
//   end.
// - Reals: 16 significant digits, the decimal point always shown, zeros at the
//   end of the fraction removed down to one digit, the exponent (if any) kept
//   after it: 1.0, 0.1, 2.5e-07, 1.0e+21. Where 16 digits round beyond the
//   largest double (1.7976931348623157e+308 and its neighbour), the shortest
//   digits that read back to the same real are written instead. A NaN or an
//   infinity, which JSON cannot hold, is written as null.
// - Strings: '"' and '\' escaped with a backslash; backspace, form feed, line
//   feed, carriage return and tab as \b \f \n \r \t; every other character
//   outside printable ASCII as \u and four upper-case hex digits, characters
//   above U+FFFF as a surrogate pair of two such escapes. A code unit that is
//   no Unicode character (above U+10FFFF) is written as \uFFFD.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "Utils/Base/Json/JsonValue.h"

namespace Json {

enum class Format { Compact, Pretty };

std::wstring Write(const Value& value, Format format);

// Writes one document, in the form above, from calls that walk it depth
// first: a container's Begin, its members (in an object each one preceded by
// its Key, the keys in ascending order), then its End. Write(Value) is such a
// walk; holders of other trees walk them the same way. Each thread keeps its
// writing buffer from one text to the next while it is small (up to 64 K
// characters); a larger text takes its buffer with it (see Take). Writers
// alive at the same time on one thread each write their own text.
class Writer {
public:
    explicit Writer(Format format);
    // Writes the text into `sink` as it goes, one byte per character (the
    // text is ASCII), holding no more than a piece of it at a time; Finish
    // writes the rest. The sink must outlive the writer.
    Writer(Format format, std::ostream& sink);

    void Null();
    void Bool(bool value);
    void Int(std::int64_t value);
    void UInt(std::uint64_t value);
    void Real(double value);
    void String(std::wstring_view value);
    void BeginObject();
    void Key(std::wstring_view key);
    void EndObject();
    void BeginArray();
    void EndArray();

    // The text written; the writer is spent. A text of up to 64 K
    // characters comes in a string of its exact size, a larger one in the
    // buffer it was written into.
    std::wstring Take();
    // For a writer with a sink: writes what is left of the text into it; the
    // writer is spent.
    void Finish();

private:
    void BeginMember();
    void Open(wchar_t bracket);
    void Close(wchar_t bracket);
    void AppendAscii(std::string_view ascii);
    void AppendString(std::wstring_view text);
    // A character that is not plain printable ASCII, or '"' or '\\'.
    void AppendEscape(wchar_t c);
    void AppendUnicodeEscape(std::uint32_t codeUnit);
    // Hands the text so far to the sink once it is a piece long.
    void FlushIfFull();
    void Flush();

    // The thread's writing buffer while this writer has it; with a sink, the
    // piece not yet written.
    std::wstring m_out;
    std::ostream* m_sink = nullptr;
    bool m_pretty;
    std::size_t m_level = 0;
    // The innermost open container has no member yet.
    bool m_empty = true;
    // A key was written and its value is next.
    bool m_afterKey = false;
};

}  // namespace Json
