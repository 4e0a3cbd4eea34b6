#pragma once

// Reads the first JSON value of a wide text.
//
// Grammar: standard JSON, plus comments ("//" to the end of the line and
// "/* ... */") wherever white space may stand. Reading stops after the first
// complete value: whatever follows it is never looked at, so "{} x" reads as
// an empty object. A number with a fraction or an exponent is a real (1.0 and
// 1e2 are reals, 1 is an integer); an integer that does not fit 64 bits
// (signed, or unsigned when positive) is read as a real, and a real beyond
// the range of a double is an error. A "\u" escape of a UTF-16 surrogate pair
// gives the one character it encodes; a lone surrogate escape gives U+FFFD.
// Duplicate keys keep the last member.
//
// Containers nest at most kMaxDepth deep; deeper text is an error, so no
// input can exhaust the stack.
//
// Errors carry a reason ("not a value", "not an object", "not an array",
// "no colon in pair", or "error" for anything else: a bad string, escape or
// number, or nesting too deep) and the position where reading failed. Lines
// and columns count from 1; a line ends at "\n", "\r\n" or "\r"; a tab moves
// the column to the next tab stop, one every four columns (1, 5, 9, ...).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Utils/Base/Json/JsonValue.h"

namespace Json {

inline constexpr int kMaxDepth = 1000;

struct ParseError {
    std::string reason;
    unsigned line = 0;
    unsigned column = 0;
};

// Receives a document as the reader meets it, depth first: a container's
// Begin, its members (in an object each one preceded by its Key), then its
// End. After an error the reader stops calling; what the builder holds then
// is a partial document.
class Builder {
public:
    virtual void Null() = 0;
    virtual void Bool(bool value) = 0;
    virtual void Int(std::int64_t value) = 0;
    virtual void UInt(std::uint64_t value) = 0;
    virtual void Real(double value) = 0;
    virtual void String(std::wstring&& value) = 0;
    virtual void BeginObject() = 0;
    virtual void Key(std::wstring&& key) = 0;
    virtual void EndObject() = 0;
    virtual void BeginArray() = 0;
    virtual void EndArray() = 0;

protected:
    ~Builder() = default;
};

// Reads into `builder`; the error, if any. Never throws for bad input.
std::optional<ParseError> Read(std::wstring_view text, Builder& builder);

// Either the value read or the error; never throws for bad input.
std::variant<Value, ParseError> Read(std::wstring_view text);

}  // namespace Json
