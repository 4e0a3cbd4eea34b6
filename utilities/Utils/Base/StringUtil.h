#pragma once

// Text at the program's edges. Inside the program text is wide (one Unicode
// code point per wchar_t); files, sockets and HTTP carry UTF-8. The
// conversions are strict: they never return partial or replacement text and
// raise std::range_error for input that has no exact form on the other side.
// All functions are stateless and may be called from any thread.

#include <string>

// UTF-8 text of a wide string. Throws std::range_error
// ("wstring_convert: to_bytes error") for a surrogate (U+D800-U+DFFF) or a
// value above U+10FFFF.
std::string WideToUTF8(const std::wstring& text);

// Wide text of well-formed UTF-8 (RFC 3629). A byte-order mark is kept as
// U+FEFF. Throws std::range_error ("wstring_convert: from_bytes error") for a
// malformed, overlong or truncated sequence, an encoded surrogate or a value
// above U+10FFFF.
std::wstring UTF8ToWide(const std::string& text);

// Standard Base64 (RFC 4648 alphabet) of arbitrary bytes, padded with '=' to
// a multiple of four characters, on one line.
std::string Base64Encode(const std::string& bytes);

// Bytes of Base64 text. Characters outside the standard alphabet (white
// space, '=', '-', '_') are skipped and trailing bits that do not complete a
// byte are dropped; never fails.
std::string Base64Decode(const std::string& text);
