#pragma once

// Older file and text helpers of the program, answering yes or no and
// logging what failed (category "COMMON", "GENERAL"). Files are read as wide
// text of one byte per character.

#include <cstdint>
#include <string>

#include "Utils/Base/FilePath.h"

namespace Utils::Common {

// Replaces output with the whole file. False for a missing path, a folder or
// a file that cannot be opened or read (output untouched then).
bool ReadFile(const Base::FilePath& path, std::wstring& output);

// Copies one file. With overwrite false an existing destination is left as it
// is and the copy fails; a folder as the source fails.
bool CopyFile(const Base::FilePath& from, const Base::FilePath& to, bool overwrite);

// True when the path exists or has been created with its parents; otherwise
// false with *error set to "Failed to create directory '<path>': <reason>".
bool CreateDirectoryIfNeeded(const Base::FilePath& path, std::wstring* error);

// True when a new file can be created in the folder and removed again.
bool HasWriteAccess(const Base::FilePath& folder);

// Replaces every occurrence of search, left to right, never searching the
// inserted text again; the number of replacements. An empty search replaces
// nothing.
int ReplaceAll(std::wstring& text, const std::wstring& search, const std::wstring& replacement);

// first without one trailing '/', then '/', then second without one leading
// '/'. With normalize, '\' becomes '/' and "//" becomes '/' in both texts
// first. An empty first text is an error: it is logged and the empty text
// returned.
std::wstring JoinPath(const std::wstring& first, const std::wstring& second, bool normalize);

// The 32-bit integer stored least significant byte first at the byte offset;
// an offset outside the buffer is reported as an assertion and reads 0 or
// writes nothing.
int32_t ReadInt32At(const std::string& buffer, int offset);
void WriteInt32At(std::string& buffer, int offset, int32_t value);

}  // namespace Utils::Common
