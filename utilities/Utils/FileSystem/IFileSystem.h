#pragma once

// The file operations components receive instead of calling the file
// utilities directly, so that a test or another platform can hand them a
// different implementation. Wide file text holds one byte per character.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Utils/Base/FilePath.h"
#include "Utils/Base/value_or_error.h"

class IFileSystem {
public:
    virtual ~IFileSystem() = default;

    virtual bool FileExists(const Base::FilePath& path) = 0;
    // One file, link or empty folder; a missing path is success.
    virtual util::VoidOrError DeleteFile(const Base::FilePath& path) = 0;
    // The path and everything below it; a missing path is success.
    virtual util::VoidOrError DeleteDirectory(const Base::FilePath& path) = 0;
    virtual std::optional<int64_t> GetFileSize(const Base::FilePath& path) = 0;
    // Makes `to` hold exactly the bytes of `from`.
    virtual bool CopyFile(const Base::FilePath& from, const Base::FilePath& to) = 0;
    // Replaces output with the whole file; false (output untouched) when it
    // cannot be read.
    virtual bool ReadFile(const Base::FilePath& path, std::wstring& output) = 0;
    virtual util::ValueOrError<std::wstring> ReadFile(const Base::FilePath& path) = 0;
    // openMode: std::ios_base::openmode bits; out is always added. True only
    // when the file was opened, written and closed without a failure.
    virtual bool WriteFile(const Base::FilePath& path, const std::wstring& text, int openMode) = 0;
    // Append the folder's subfolders, or its other entries, to output.
    virtual void GetAllDirectories(const Base::FilePath& path, std::vector<Base::FilePath>& output) = 0;
    virtual void GetAllFiles(const Base::FilePath& path, std::vector<Base::FilePath>& output) = 0;
    virtual std::wstring GetLauncherName() = 0;
};
