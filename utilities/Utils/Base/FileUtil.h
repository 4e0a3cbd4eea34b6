#pragma once

// File and folder operations. Fallible ones return results whose error text
// is a label naming the operation that failed, ": " and the operating
// system's message (for example "remove: Directory not empty"); none throws
// for a file-system failure.
//
// Files read or written as wide text hold one byte per character: reading
// turns each byte into the character of the same value, and writing refuses
// text with a character above U+00FF before the file is touched.

#include <cstdint>
#include <optional>
#include <string>

#include "Utils/Base/FilePath.h"
#include "Utils/Base/QelValue.h"
#include "Utils/Base/value_or_error.h"

namespace Base {

// Where a file system's features would be described; nothing fills it yet.
struct FileSystemInfo {
    std::string name;
    bool supports_acl = false;

    // "name" (the name as wide text) and "supports_acl".
    QelValue::Dict ToDict() const;
};

// True when the path's status (links followed) is known and the path is
// there; a dangling link counts as absent.
bool PathExists(const FilePath& path);
// PathExists and a directory.
bool DirectoryExists(const FilePath& path);

// True for a directory, false for anything else including a missing path.
// Label "is_directory".
util::BoolOrError IsDirectory(const FilePath& path);
// An error of IsDirectory comes back unchanged; otherwise true for a
// directory without entries or a file of size 0. Label "is_empty".
util::BoolOrError IsDirectoryEmpty(const FilePath& path);
// True for a regular file (links followed); a missing path is an error whose
// text is the system's message alone.
util::BoolOrError IsRegularFile(const FilePath& path);

// Creates the directory and every missing parent; an existing directory is
// success. Label "create_directories".
util::VoidOrError CreateDirectory(const FilePath& path);
// Removes one file, link or empty directory; a missing path is success.
// Label "remove".
util::VoidOrError DeleteFile(const FilePath& path);
// Removes the path and everything below it (links are removed, never
// followed); a missing path is success. Label "remove_all".
util::VoidOrError DeletePathRecursively(const FilePath& path);
// Renames, replacing a file already at `to`. Label "rename".
util::VoidOrError Move(const FilePath& from, const FilePath& to);

// Copies one file, replacing the destination. Label "CopyFile".
util::VoidOrError CopyFile(const FilePath& from, const FilePath& to);
// A failed file operation: "<label>: <the system's message>" and the
// system's error number that message is of.
struct FileError {
    std::string text;
    int code = 0;
};

// Copies a file or a whole tree, replacing existing files and copying links
// as links. Label "copy"; a failed write gives its own cause (a full disk
// "No space left on device", ENOSPC).
util::VoidOrErrorOf<FileError> CopyTree(const FilePath& from, const FilePath& to);
// Copies a file or a directory (its contents too when recursive), links as
// links, replacing existing files. Label "CopyDirectory".
util::VoidOrError CopyDirectory(const FilePath& from, const FilePath& to, bool recursive);
// The same, but an existing target file is an error. Label "CopyDirectoryExcl".
util::VoidOrError CopyDirectoryExcl(const FilePath& from, const FilePath& to, bool recursive);
// The same, but existing target files are left as they are. Label
// "CopyDirectorySkip".
util::VoidOrError CopyDirectorySkip(const FilePath& from, const FilePath& to, bool recursive);

// The size in bytes; no value (after an ERROR record) when it cannot be read.
std::optional<int64_t> GetFileSize(const FilePath& path);
// The system's temporary folder. Label "temp_directory_path".
util::ValueOrError<FilePath> GetTempDir();

// False, with *output untouched, when the working directory cannot be read
// (or needs more than 1024 bytes).
bool GetCurrentDirectory(FilePath* output);
bool SetCurrentDirectory(const FilePath& path);
// The canonical absolute path with every link resolved; empty on failure,
// with errno telling why.
FilePath GetRealPath(const FilePath& path);

// Creates or empties the file and writes the text, one byte per character.
// The error is the system's message, or names the first character that
// cannot be stored (in which case the file is not touched).
util::VoidOrError WriteFile(const FilePath& path, const std::wstring& text);
// The whole file, one character per byte. A missing path gives
// "IsRegularFile: " and the system's message; a path that is not a regular
// file gives "<path> does not exist".
util::ValueOrError<std::wstring> ReadFileToString(const FilePath& path);

// Sets *output to a path that nobody else can have created or can create:
// a name of the form xxxx-xxxx-xxxx-xxxx (random lower-case hexadecimal
// digits) inside a new private folder (mode 0700) in the temporary folder.
// Nothing is created at the path itself. The caller removes the private
// folder, output->DirName(), when done with the path. False (after a WARNING
// record) when the folder cannot be made.
bool CreateTemporaryFileName(FilePath* output);
// The same with the private folder made in `folder`, so that the path lies
// on that folder's file system and can be the target of a rename from it. The
// private folder's name is folderPrefix followed by six random characters.
bool CreateTemporaryFileNameIn(const FilePath& folder, FilePath* output, const std::string& folderPrefix = "qel-");
// Sets *output to prefix, a random xxxx-xxxx-xxxx-xxxx name and suffix joined
// as plain text (the prefix carries the folder and its separator). False
// when the random source fails.
bool CreateUniqueFileName(const std::string& prefix, const std::string& suffix, FilePath* output);

// Always the error "Not implemented".
util::ValueOrError<FileSystemInfo> GetFileSystemInfo(const FilePath& path);

}  // namespace Base
