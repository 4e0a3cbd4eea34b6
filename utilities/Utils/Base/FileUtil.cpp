/*
 * Wraps Boost.Filesystem, std::filesystem and POSIX calls so that file-system failures come back
 * as values and not as exceptions. Most library calls fill an error code, which ResultOf or
 * Labelled turns into a message that starts with the operation's label. Copies that may overwrite
 * ask IsSameFile first and then go through Boost. Temporary names are built in layers:
 * CreateTemporaryFileName finds the system folder, CreateTemporaryFileNameIn makes a private
 * folder there, and CreateUniqueFileName supplies the random name.
 */
#include "Utils/Base/FileUtil.h"

#include <stdlib.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Utils/Base/StringUtil.h"
#include "Utils/Base/WideFileText.h"
#include "Utils/Log/QelLog.h"

namespace Base {

namespace bfs = boost::filesystem;

namespace {

// unique_path replaces each '%' with a random hexadecimal digit and keeps the dashes, so a name
// carries 16 digits, or 64 random bits.
constexpr const char* kUniqueNameModel = "%%%%-%%%%-%%%%-%%%%";

// Boost and the standard library have separate error code types, hence a pair of overloads here
// and for ResultOf.
std::string Labelled(const char* label, const boost::system::error_code& error)
{
    return std::string(label) + ": " + error.message();
}

std::string Labelled(const char* label, const std::error_code& error)
{
    return std::string(label) + ": " + error.message();
}

util::VoidOrError ResultOf(const char* label, const boost::system::error_code& error)
{
    if (error) {
        return util::MakeError(Labelled(label, error));
    }
    return util::Success();
}

util::VoidOrError ResultOf(const char* label, const std::error_code& error)
{
    if (error) {
        return util::MakeError(Labelled(label, error));
    }
    return util::Success();
}

// The library's copy with overwrite_existing empties a file copied onto
// itself before noticing; such a copy is refused first.
bool IsSameFile(const FilePath& from, const FilePath& to)
{
    boost::system::error_code error;
    // equivalent resolves links, so a link to the source counts as the source. An error counts as
    // "not the same", which lets a missing path go on to the copy and be reported there with its
    // real cause.
    return bfs::equivalent(from.AsBoostPath(), to.AsBoostPath(), error) && !error;
}

util::VoidOrError SameFileError(const char* label)
{
    // No system call has failed at this point, so the code is made by hand; its message reads
    // "File exists".
    return util::MakeError(Labelled(label, boost::system::error_code(EEXIST, boost::system::system_category())));
}

// Boost's copy answers the cause of a failed write (ENOSPC for a full
// disk), where the standard library's answers EIO for every one.
boost::system::error_code BoostCopyError(
    const FilePath& from, const FilePath& to, bfs::copy_options options, bool recursive)
{
    if (recursive) {
        options |= bfs::copy_options::recursive;
    }
    boost::system::error_code error;
    bfs::copy(from.AsBoostPath(), to.AsBoostPath(), options, error);
    return error;
}

// Does not compare source and target itself: a caller that passes overwrite_existing must call
// IsSameFile first.
util::VoidOrError BoostCopy(
    const char* label, const FilePath& from, const FilePath& to, bfs::copy_options options, bool recursive)
{
    return ResultOf(label, BoostCopyError(from, to, options, recursive));
}

}  // namespace

bool PathExists(const FilePath& path)
{
    boost::system::error_code error;
    const bfs::file_status status = bfs::status(path.AsBoostPath(), error);
    // False also covers a status that could not be read, for instance below a folder the process
    // may not search, so it does not prove that the path is absent.
    return !error && status.type() != bfs::file_not_found && status.type() != bfs::status_error;
}

bool DirectoryExists(const FilePath& path)
{
    boost::system::error_code error;
    const bfs::file_status status = bfs::status(path.AsBoostPath(), error);
    return !error && status.type() == bfs::directory_file;
}

util::BoolOrError IsDirectory(const FilePath& path)
{
    boost::system::error_code error;
    const bfs::file_status status = bfs::status(path.AsBoostPath(), error);
    // The type is tested before the error because a missing path can come with an error code as
    // well; in the other order it would be reported as a failure and not as false.
    if (status.type() == bfs::file_not_found) {
        return false;
    }
    if (error) {
        return util::MakeError(Labelled("is_directory", error));
    }
    return status.type() == bfs::directory_file;
}

util::BoolOrError IsDirectoryEmpty(const FilePath& path)
{
    const util::BoolOrError isDirectory = IsDirectory(path);
    // Only the error matters here, not the value. A missing path passes as false and then fails in
    // is_empty, so its message carries that label.
    if (isDirectory.has_error()) {
        return isDirectory;
    }
    boost::system::error_code error;
    const bool empty = bfs::is_empty(path.AsBoostPath(), error);
    if (error) {
        return util::MakeError(Labelled("is_empty", error));
    }
    return empty;
}

util::BoolOrError IsRegularFile(const FilePath& path)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path.value(), error);
    // Unlike in IsDirectory the error is tested first, so a missing path is an error. The text has
    // no label; ReadFileToString adds its own.
    if (error) {
        return util::MakeError(error.message());
    }
    return status.type() == std::filesystem::file_type::regular;
}

util::VoidOrError CreateDirectory(const FilePath& path)
{
    boost::system::error_code error;
    // The returned bool is ignored because it is false for a directory that already exists, which
    // counts as success.
    bfs::create_directories(path.AsBoostPath(), error);
    return ResultOf("create_directories", error);
}

util::VoidOrError DeleteFile(const FilePath& path)
{
    boost::system::error_code error;
    // A missing path makes remove return false without setting the error, so the error alone
    // decides the result.
    bfs::remove(path.AsBoostPath(), error);
    return ResultOf("remove", error);
}

util::VoidOrError DeletePathRecursively(const FilePath& path)
{
    boost::system::error_code error;
    bfs::remove_all(path.AsBoostPath(), error);
    return ResultOf("remove_all", error);
}

util::VoidOrError Move(const FilePath& from, const FilePath& to)
{
    std::error_code error;
    // A rename cannot cross file systems; such a move comes back as an error, with no fallback to
    // copying.
    std::filesystem::rename(from.value(), to.value(), error);
    return ResultOf("rename", error);
}

util::VoidOrError CopyFile(const FilePath& from, const FilePath& to)
{
    if (IsSameFile(from, to)) {
        return SameFileError("CopyFile");
    }
    boost::system::error_code error;
    bfs::copy_file(from.AsBoostPath(), to.AsBoostPath(), bfs::copy_options::overwrite_existing, error);
    return ResultOf("CopyFile", error);
}

util::VoidOrErrorOf<FileError> CopyTree(const FilePath& from, const FilePath& to)
{
    // Calls BoostCopyError directly because the caller gets the number as well as the text. A
    // refused self-copy takes the same form: EEXIST with "copy: File exists".
    const boost::system::error_code error = IsSameFile(from, to)
        ? boost::system::error_code(EEXIST, boost::system::system_category())
        : BoostCopyError(from, to, bfs::copy_options::overwrite_existing | bfs::copy_options::copy_symlinks, true);
    if (!error) {
        return util::Success<FileError>();
    }
    return util::MakeError(FileError{Labelled("copy", error), error.value()});
}

util::VoidOrError CopyDirectory(const FilePath& from, const FilePath& to, bool recursive)
{
    if (IsSameFile(from, to)) {
        return SameFileError("CopyDirectory");
    }
    return BoostCopy(
        "CopyDirectory", from, to, bfs::copy_options::overwrite_existing | bfs::copy_options::copy_symlinks, recursive);
}

util::VoidOrError CopyDirectoryExcl(const FilePath& from, const FilePath& to, bool recursive)
{
    // With neither overwrite_existing nor skip_existing, the copy itself fails on an existing file
    // before writing to it, so no IsSameFile check is needed.
    return BoostCopy("CopyDirectoryExcl", from, to, bfs::copy_options::copy_symlinks, recursive);
}

util::VoidOrError CopyDirectorySkip(const FilePath& from, const FilePath& to, bool recursive)
{
    return BoostCopy(
        "CopyDirectorySkip", from, to, bfs::copy_options::skip_existing | bfs::copy_options::copy_symlinks, recursive);
}

std::optional<int64_t> GetFileSize(const FilePath& path)
{
    boost::system::error_code error;
    const boost::uintmax_t size = bfs::file_size(path.AsBoostPath(), error);
    // On failure file_size returns the largest unsigned value, which the cast below would turn
    // into -1, so the error has to be tested first.
    if (error) {
        QEL_LOG(ERROR, "FILE_PATH") << "Failed to get size of file: '" << path << "' with error: " << error.message();
        return std::nullopt;
    }
    return static_cast<int64_t>(size);
}

util::ValueOrError<FilePath> GetTempDir()
{
    boost::system::error_code error;
    const bfs::path folder = bfs::temp_directory_path(error);
    if (error) {
        return util::MakeError(Labelled("temp_directory_path", error));
    }
    return FilePath::FromBoostPath(folder);
}

bool GetCurrentDirectory(FilePath* output)
{
    char buffer[1024] = {};
    // The size includes the terminating null, so the longest path that fits has 1023 bytes.
    if (getcwd(buffer, sizeof(buffer)) == nullptr) {
        return false;
    }
    *output = FilePath(std::string(buffer));
    return true;
}

bool SetCurrentDirectory(const FilePath& path)
{
    // The working directory belongs to the whole process, so this changes what relative paths mean
    // in every thread.
    return chdir(path.value().c_str()) == 0;
}

FilePath GetRealPath(const FilePath& path)
{
    // With a null second argument realpath allocates the result, which this function owns and must
    // release with free once the text is copied.
    char* resolved = realpath(path.value().c_str(), nullptr);
    if (resolved == nullptr) {
        return FilePath();
    }
    FilePath result{std::string(resolved)};
    free(resolved);
    return result;
}

util::VoidOrError WriteFile(const FilePath& path, const std::wstring& text)
{
    return WriteWideFileText(path, text, "wb", false);
}

util::ValueOrError<std::wstring> ReadFileToString(const FilePath& path)
{
    const util::BoolOrError isRegularFile = IsRegularFile(path);
    if (isRegularFile.has_error()) {
        return util::MakeError("IsRegularFile: " + isRegularFile.get_error());
    }
    // The type is checked before opening, so a folder, pipe or device is answered here and never
    // reaches ReadWideFileText.
    if (!isRegularFile.get_value()) {
        return util::MakeError(path.value() + " does not exist");
    }
    return ReadWideFileText(path);
}

bool CreateTemporaryFileName(FilePath* output)
{
    const util::ValueOrError<FilePath> tempDir = GetTempDir();
    if (tempDir.has_error()) {
        QEL_LOG(WARNING, "TEMP_FILE") << "Failed to create temporary file: " << tempDir.get_error();
        return false;
    }
    return CreateTemporaryFileNameIn(tempDir.get_value(), output);
}

bool CreateTemporaryFileNameIn(const FilePath& parent, FilePath* output, const std::string& folderPrefix)
{
    // mkdtemp needs the name to end in six X's and overwrites them in place, hence the modifiable
    // string passed through data().
    std::string folder = parent.Append(folderPrefix + "XXXXXX").value();
    if (mkdtemp(folder.data()) == nullptr) {
        QEL_LOG(WARNING, "TEMP_FILE") << "Failed to create temporary file: mkdtemp: " << strerror(errno);
        return false;
    }
    FilePath name;
    // The prefix is joined as plain text and so must bring its own '/'. The result goes into a
    // local first, which leaves *output untouched on failure.
    if (!CreateUniqueFileName(folder + "/", "", &name)) {
        // The private folder is still empty, so rmdir is enough to leave nothing behind.
        rmdir(folder.c_str());
        QEL_LOG(WARNING, "TEMP_FILE") << "Failed to create temporary file: no random name";
        return false;
    }
    *output = name;
    return true;
}

bool CreateUniqueFileName(const std::string& prefix, const std::string& suffix, FilePath* path)
{
    QEL_ASSERT(path);
    // Still tested after the assertion, since execution can continue past a failed one.
    if (path == nullptr) {
        return false;
    }
    boost::system::error_code error;
    // The name is random but is not looked up on disk; CreateTemporaryFileNameIn gets its
    // exclusivity from the private folder.
    const bfs::path name = bfs::unique_path(kUniqueNameModel, error);
    if (error) {
        return false;
    }
    *path = FilePath(prefix + name.string() + suffix);
    return true;
}

QelValue::Dict FileSystemInfo::ToDict() const
{
    return QelValue::Dict().Set(L"name", UTF8ToWide(name)).Set(L"supports_acl", supports_acl);
}

util::ValueOrError<FileSystemInfo> GetFileSystemInfo(const FilePath&)
{
    return util::MakeError("Not implemented");
}

}  // namespace Base
