#pragma once

// Wide text stored in files one byte per character: reading turns each byte
// into the character of the same value (0-255); writing turns each character
// into the byte of the same value and refuses text holding a character above
// U+00FF before any file is opened, so a file is never cut short. Errors are
// the system's message for the failing call, or name the character that
// cannot be stored.

#include <string>

#include "Utils/Base/FilePath.h"
#include "Utils/Base/value_or_error.h"

namespace Base {

util::ValueOrError<std::string> WideToFileBytes(const std::wstring& text);
std::wstring FileBytesToWide(const std::string& bytes);

// The whole file.
util::ValueOrError<std::wstring> ReadWideFileText(const FilePath& path);

// Opens the file with an fopen mode ("w", "a", "r+", "w+", "a+", optionally
// with "b"), moves to its end when asked, writes the text and closes the
// file; a failure of any of these steps, the close included, is an error.
util::VoidOrError WriteWideFileText(
    const FilePath& path, const std::wstring& text, const std::string& fopenMode, bool seekToEnd);

}  // namespace Base
