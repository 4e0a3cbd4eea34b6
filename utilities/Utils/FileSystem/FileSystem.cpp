/*
 * Carries out the file operations of the interface, mostly by handing a path to the Base utilities
 * and passing their result back. The work done here is turning stream mode bits into an fopen
 * mode, copying the bytes of one file, and walking folders to list, copy or delete what they hold.
 * Both listing calls share one routine and differ only in the kind of entry asked for. The tree
 * copy has its destination checked and made before it walks the source. An entry that fails in the
 * copy or delete walk is logged and the walk goes on.
 */
#include "Utils/FileSystem/FileSystem.h"

#include <sys/stat.h>

#include <boost/filesystem/operations.hpp>
#include <cstdio>
#include <ios>
#include <memory>

#include "Utils/Base/FileEnumerator.h"
#include "Utils/Base/FileUtil.h"
#include "Utils/Base/WideFileText.h"
#include "Utils/FileSystem/ProcessFolders.h"
#include "Utils/Log/QelLog.h"

namespace {

// unique_ptr runs this only for a non-null pointer, so a failed fopen never reaches fclose. The
// result of fclose is dropped, which suits a file that was only read.
struct FileCloser {
    void operator()(FILE* file) const { fclose(file); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

// WriteFile gets its mode as a plain int, so the bits are ints here too and can be combined in
// case labels.
constexpr int kApp = 1;
constexpr int kAte = 2;
constexpr int kBinary = 4;
constexpr int kIn = 8;
constexpr int kOut = 16;
constexpr int kTrunc = 32;

// Stops the build where the standard library gives these bits other values, since callers' flags
// would then be read as different modes.
static_assert(kApp == std::ios_base::app && kAte == std::ios_base::ate && kBinary == std::ios_base::binary &&
    kIn == std::ios_base::in && kOut == std::ios_base::out && kTrunc == std::ios_base::trunc);

// The fopen mode the file-stream rules give for the mode bits without
// binary and ate; empty for a combination that cannot be opened.
std::string FopenModeFor(int openMode)
{
    // Neither masked bit affects the choice: 26 (out, in and ate) becomes 24 and gives "r+", and
    // 20 (out and binary) becomes 16 and gives "w".
    switch (openMode & ~(kBinary | kAte)) {
    case kOut:
    case kOut | kTrunc:
        return "w";
    case kOut | kApp:
        return "a";
    case kIn | kOut:
        return "r+";
    case kIn | kOut | kTrunc:
        return "w+";
    case kIn | kOut | kApp:
        return "a+";
    // Reached by trunc together with app, such as 49, by any mode without out, and by bits not
    // named above.
    default:
        return "";
    }
}

// Compares device and inode instead of path text, so a symbolic link, a hard link or another
// spelling of the path is recognised. If either lookup fails the answer is false, which lets
// CopyFile go on to create a missing destination.
bool IsSameFile(FILE* open, const Base::FilePath& path)
{
    struct stat first { };
    struct stat second { };
    return fstat(fileno(open), &first) == 0 && stat(path.value().c_str(), &second) == 0 &&
        first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool IsSymbolicLink(const Base::FilePath& path)
{
    // symlink_status looks at the link itself, not its target. With the error argument it does not
    // throw for a failed lookup, which then counts as no link.
    boost::system::error_code error;
    return boost::filesystem::symlink_status(path.AsBoostPath(), error).type() == boost::filesystem::symlink_file;
}

}  // namespace

bool FileSystem::FileExists(const Base::FilePath& path)
{
    return Base::PathExists(path);
}

util::VoidOrError FileSystem::DeleteFile(const Base::FilePath& path)
{
    return Base::DeleteFile(path);
}

util::VoidOrError FileSystem::DeleteDirectory(const Base::FilePath& path)
{
    return Base::DeletePathRecursively(path);
}

util::VoidOrError WorkingFolderFileSystem::DeleteDirectory(const Base::FilePath& path)
{
    return Base::RemoveWorkingFolder(path);
}

std::optional<int64_t> FileSystem::GetFileSize(const Base::FilePath& path)
{
    return Base::GetFileSize(path);
}

bool FileSystem::CopyFile(const Base::FilePath& from, const Base::FilePath& to)
{
    FileHandle source(fopen(from.value().c_str(), "r"));
    if (!source) {
        return false;
    }
    // Opening the destination with "w" would empty the source too.
    if (IsSameFile(source.get(), to)) {
        return false;
    }
    // A plain pointer, because the result of closing this file decides the answer. The old content
    // is gone once this succeeds, even if the copy fails later.
    FILE* destination = fopen(to.value().c_str(), "w");
    if (destination == nullptr) {
        return false;
    }
    bool ok = true;
    char buffer[8192];
    size_t count = 0;
    // A file of 10000 bytes arrives as 8192, then 1808, then 0. Zero means either the end or a
    // read error, so ferror has to tell them apart afterwards.
    while (ok && (count = fread(buffer, 1, sizeof(buffer), source.get())) > 0) {
        ok = fwrite(buffer, 1, count, destination) == count;
    }
    ok = ok && !ferror(source.get());
    // fclose stands first so that it runs even when ok is already false. It also writes out
    // buffered bytes, so a full disk may show up only here.
    ok = fclose(destination) == 0 && ok;
    return ok;
}

bool FileSystem::ReadFile(const Base::FilePath& path, std::wstring& output)
{
    util::ValueOrError<std::wstring> text = Base::ReadWideFileText(path);
    if (text.has_error()) {
        return false;
    }
    output = std::move(text).get_value();
    return true;
}

util::ValueOrError<std::wstring> FileSystem::ReadFile(const Base::FilePath& path)
{
    return Base::ReadWideFileText(path);
}

bool FileSystem::WriteFile(const Base::FilePath& path, const std::wstring& text, int openMode)
{
    // Must come before the lookup: app alone (1) becomes 17 and appends, where without out it
    // would be refused.
    openMode |= kOut;
    std::string fopenMode = FopenModeFor(openMode);
    if (fopenMode.empty()) {
        return false;
    }
    // Added after the check for an empty mode, which would otherwise become "b" and no longer be
    // recognised as refused.
    if (openMode & kBinary) {
        fopenMode += "b";
    }
    // fopen has no letter for ate, so the start position travels as a separate flag.
    return !Base::WriteWideFileText(path, text, fopenMode, (openMode & kAte) != 0).has_error();
}

void FileSystem::GetAllDirectories(const Base::FilePath& path, std::vector<Base::FilePath>& output)
{
    GetAllEntries(path, Base::FileEnumerator::DIRECTORIES, output);
}

void FileSystem::GetAllFiles(const Base::FilePath& path, std::vector<Base::FilePath>& output)
{
    GetAllEntries(path, Base::FileEnumerator::FILES, output);
}

std::wstring FileSystem::GetLauncherName()
{
    return std::wstring();
}

void FileSystem::GetAllEntries(const Base::FilePath& path, int fileType, std::vector<Base::FilePath>& output)
{
    const util::BoolOrError isDirectory = Base::IsDirectory(path);
    if (isDirectory.has_error()) {
        QEL_LOG(ERROR, "FILESYSTEM") << "GetAllEntries: Failed to check whether path: '" << path
                                     << "' is a directory: " << isDirectory.get_error();
        return;
    }
    if (!isDirectory.get_value()) {
        QEL_LOG(ERROR, "FILESYSTEM") << "GetAllEntries: '" << path << "' is not a directory";
        return;
    }
    Base::FileEnumerator enumerator(path, false, fileType);
    enumerator.ForEach([&](const Base::FilePath& entry) { output.push_back(entry); });
}

bool FileSystem::CheckCreateDestinationDirectory(const Base::FilePath& from, const Base::FilePath& to)
{
    // Asked first so that a missing source gets its own message; the folder check below would only
    // call it not a directory.
    if (!Base::PathExists(from)) {
        QEL_LOG(ERROR, "FILESYSTEM") << "Source directory " << from << " does not exist";
        return false;
    }
    const util::BoolOrError isDirectory = Base::IsDirectory(from);
    if (isDirectory.has_error()) {
        QEL_LOG(ERROR, "FILESYSTEM") << "Failed to check whether path: '" << from
                                     << "' is a directory: " << isDirectory.get_error();
        return false;
    }
    if (!isDirectory.get_value()) {
        QEL_LOG(ERROR, "FILESYSTEM") << "Source directory " << from << " is not a directory";
        return false;
    }
    if (Base::PathExists(to)) {
        return true;
    }
    const util::VoidOrError created = Base::CreateDirectory(to);
    if (created.has_error()) {
        QEL_LOG(ERROR, "FILESYSTEM") << "Failed to create directory '" << to << "': " << created.get_error();
        return false;
    }
    return true;
}

bool FileSystem::CopyDirectoryRecursively(const Base::FilePath& from, const Base::FilePath& to)
{
    if (!CheckCreateDestinationDirectory(from, to)) {
        return false;
    }
    // The components of an entry past this count are its path relative to the source. With from
    // "src/in", the entry "src/in/x/f" leaves "x" and "f", so the target is to/x/f.
    const size_t rootDepth = from.GetComponents().size();
    Base::FileEnumerator enumerator(from, true, Base::FileEnumerator::FILES | Base::FileEnumerator::DIRECTORIES);
    enumerator.ForEach([&](const Base::FilePath& entry) {
        const std::vector<std::string> components = entry.GetComponents();
        Base::FilePath target = to;
        for (size_t i = rootDepth; i < components.size(); ++i) {
            target = target.Append(components[i]);
        }
        // The recursive walk delivers the contents of subfolders as entries of their own. A file
        // that already exists at the target comes back as an error and keeps its content.
        const util::VoidOrError copied = Base::CopyDirectoryExcl(entry, target, false);
        if (copied.has_error()) {
            QEL_LOG(ERROR, "FILESYSTEM") << "Failed when copying from '" << entry << "' to '" << target
                                         << "': " << copied.get_error();
        }
    });
    return true;
}

void FileSystem::DeleteReadOnlyDirAndFilesRecursively(const Base::FilePath& folder)
{
    namespace bfs = boost::filesystem;
    Base::FileEnumerator enumerator(folder, true, Base::FileEnumerator::FILES);
    enumerator.ForEach([](const Base::FilePath& file) {
        // Changing permissions through a link would alter the file it points at, possibly outside
        // the folder.
        if (!IsSymbolicLink(file)) {
            boost::system::error_code error;
            // add_perms keeps the bits already set, so 0444 becomes 0666.
            bfs::permissions(
                file.AsBoostPath(), bfs::add_perms | bfs::owner_write | bfs::group_write | bfs::others_write, error);
            if (error) {
                QEL_LOG(ERROR, "FILESYSTEM")
                    << "Error setting permissions for: " << file << "; ec.message: " << error.message();
            }
        }
        // Tried even when the permission change failed, since on POSIX removing a file depends on
        // access to its folder, not to the file.
        const util::VoidOrError removed = Base::DeleteFile(file);
        if (removed.has_error()) {
            QEL_LOG(ERROR, "FILE_SYSTEM") << "Failed to remove file '" << file << "': " << removed.get_error();
        }
    });
    // The walk asked only for files, so the folders themselves are still there. This has to follow
    // it, and also tries again whatever files could not be removed above.
    const util::VoidOrError removed = Base::DeletePathRecursively(folder);
    if (removed.has_error()) {
        QEL_LOG(ERROR, "FILE_SYSTEM") << "Failed to remove directory '" << folder << "': " << removed.get_error();
    }
}
