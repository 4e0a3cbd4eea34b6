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
//   after it: 1.0, 0.1, 2.5e-07, 1.0e+21. A NaN or an infinity, which JSON
//   cannot hold, is written as null.
// - Strings: '"' and '\' escaped with a backslash; backspace, form feed, line
//   feed, carriage return and tab as \b \f \n \r \t; every other character
//   outside printable ASCII as \u and four upper-case hex digits, characters
//   above U+FFFF as a surrogate pair of two such escapes. A code unit that is
//   no Unicode character (above U+10FFFF) is written as \uFFFD.

#include <string>

#include "Utils/Base/Json/JsonValue.h"

namespace Json {

enum class Format { Compact, Pretty };

std::wstring Write(const Value& value, Format format);

}  // namespace Json
