#pragma once

// Small text functions: the force marker of the self-update URL, decimal
// conversions and substring replacement and removal. None of them fails.

#include <string>

namespace Utils::Common::QelHelpers {

// When url (at least six characters) contains " force", cuts it before the
// first occurrence, logs that a forced update was asked for, and returns
// true; otherwise leaves url unchanged and returns false.
bool ParseForceQelLatestURL(std::wstring& url);

// Base-10 number at the start of text after white space, with an optional
// sign; 0 when there is none; clamped to the range of long.
long WStringToLong(const std::wstring& text);

std::wstring IntToWString(const int& value);
std::string IntToString(const int& value);

// Every occurrence of from replaced by to, left to right; inserted text is
// not searched again. An empty from leaves the text as it is.
std::wstring ReplaceAll(std::wstring text, const std::wstring& from, const std::wstring& to);

// Removes what from text until no occurrence is left, including occurrences
// that form only when a removal joins the pieces around it.
void EraseAll(std::wstring& text, const std::wstring& what);

}  // namespace Utils::Common::QelHelpers
