#pragma once

// Percent-escaping of text for the parts of a URL, HTML escaping of the five
// markup characters and its reverse, and the URL unescaping functions under
// this namespace. Every escape is "%" and two upper-case hexadecimal digits;
// which bytes are escaped depends on the variant. Stateless; any thread.

#include "Utils/MatchPattern/base/strings/StringPiece.h"
#include "Utils/MatchPattern/base/strings/Unescape.h"

#include <string>

namespace net {

// Keeps A-Z a-z 0-9 - . _ ~
std::string EscapeAllExceptUnreserved(base::StringPiece text);
// Keeps A-Z a-z 0-9 ! ' ( ) * - . _ ~ ; with use_plus a blank becomes "+".
std::string EscapeQueryParamValue(base::StringPiece text, bool use_plus);
// Keeps A-Z a-z 0-9 ! $ & ' ( ) * + , - . / ; = @ _ ~
std::string EscapePath(base::StringPiece path);
// Keeps A-Z a-z 0-9 ! ( ) * , - . / : _ ~ ; with use_plus a blank becomes "+".
std::string EscapeUrlEncodedData(base::StringPiece path, bool use_plus);
// Escapes bytes 0x80-0xFF and "%".
std::string EscapeNonASCIIAndPercent(base::StringPiece input);
// Escapes bytes 0x80-0xFF.
std::string EscapeNonASCII(base::StringPiece input);
// Keeps A-Z a-z 0-9 ! # $ & ' ( ) * + , - . / : ; = ? @ [ ] _ ~ and every
// "%" already followed by two hexadecimal digits.
std::string EscapeExternalHandlerValue(base::StringPiece text);

// "<" ">" "&" the double quote and the apostrophe as "&lt;" "&gt;" "&amp;"
// "&quot;" "&#39;"; every other character as it is.
void AppendEscapedCharForHTML(char c, std::string* output);
std::string EscapeForHTML(base::StringPiece text);
std::wstring EscapeForHTML(base::StringPiece16 text);

// Replaces each of the five entities by its character in one pass from the
// start; a replacement never combines with the text after it.
std::wstring UnescapeForHTML(base::StringPiece16 text);

using base::ContainsEncodedBytes;
using base::UnescapeAndDecodeUTF8URLComponentWithAdjustments;
using base::UnescapeBinaryURLComponent;
using base::UnescapeBinaryURLComponentSafe;
using base::UnescapeURLComponent;

}  // namespace net
