#include "platform/Zip/Zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

namespace Platform::Zip {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBufferSize = 256 * 1024;
constexpr std::size_t kMaxNameSize = 65535;
constexpr std::size_t kMaxLinkTargetSize = 4096;
constexpr unsigned long kMadeByUnix = 3;
constexpr unsigned long kEncryptedFlag = 1;
constexpr mode_t kPermissionBits = 0777;
constexpr const char* kStagingPattern = ".unzip-XXXXXX";

struct Entry {
    std::string name;
    std::string path;  // SafeEntryPath of the name
    unz_file_info64 info{};

    bool IsDirectory() const { return name.back() == '/' || S_ISDIR(UnixMode()); }
    // The Unix mode the packer stored, 0 when it stored none.
    mode_t UnixMode() const
    {
        return (info.version >> 8) == kMadeByUnix ? static_cast<mode_t>(info.external_fa >> 16) : 0;
    }
    bool IsLink() const { return S_ISLNK(UnixMode()); }
};

std::string SystemError(const std::string& what, const std::string& path)
{
    return what + " '" + path + "': " + std::strerror(errno);
}

// An open archive, closed on every path.
class Archive {
public:
    explicit Archive(const std::string& path) : m_file(unzOpen64(path.c_str())) { }
    ~Archive()
    {
        if (m_file != nullptr) {
            unzClose(m_file);
        }
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    unzFile get() const { return m_file; }

private:
    unzFile m_file;
};

class Extraction {
public:
    Extraction(unzFile archive, std::string staging) : m_archive(archive), m_staging(std::move(staging)) { }

    // Unpacks every entry into the staging folder.
    bool UnpackAll(Error* error);
    // Moves the staged entries into the destination, then sets folder modes.
    bool MoveInto(const std::string& destination, Error* error);

private:
    bool ReadEntryInfo(Entry* entry, Error* error);
    bool UnpackEntry(const Entry& entry, Error* error);
    // Makes the folders above path inside the staging folder; refuses a path
    // that runs through a link.
    bool PrepareParents(const Entry& entry, Error* error);
    // Removes what an earlier entry of the same name left (not a folder).
    bool ClearTarget(const Entry& entry, const std::string& target, Error* error);
    bool ReadData(const Entry& entry, const std::function<bool(const char*, std::size_t)>& sink, Error* error);
    bool WriteFile(const Entry& entry, const std::string& target, Error* error);
    bool WriteLink(const Entry& entry, const std::string& target, Error* error);
    bool MoveEntries(const fs::path& from, const fs::path& to, Error* error);
    bool ApplyFolderModes(const std::string& destination, Error* error);

    unzFile m_archive;
    std::string m_staging;
    std::vector<std::pair<std::string, mode_t>> m_folderModes;
};

bool Fail(Error* error, ErrorCode code, std::string message)
{
    error->code = code;
    error->message = std::move(message);
    return false;
}

bool Extraction::UnpackAll(Error* error)
{
    int result = unzGoToFirstFile(m_archive);
    while (result == UNZ_OK) {
        Entry entry;
        if (!ReadEntryInfo(&entry, error) || !UnpackEntry(entry, error)) {
            return false;
        }
        result = unzGoToNextFile(m_archive);
    }
    if (result != UNZ_END_OF_LIST_OF_FILE) {
        return Fail(error, ErrorCode::BadArchive, "Damaged archive directory (error " + std::to_string(result) + ")");
    }
    return true;
}

bool Extraction::ReadEntryInfo(Entry* entry, Error* error)
{
    std::vector<char> name(kMaxNameSize + 1, '\0');
    if (unzGetCurrentFileInfo64(m_archive, &entry->info, name.data(), name.size(), nullptr, 0, nullptr, 0) != UNZ_OK) {
        return Fail(error, ErrorCode::BadArchive, "Unable to read an entry of the archive directory");
    }
    entry->name.assign(name.data(), std::min<std::size_t>(entry->info.size_filename, kMaxNameSize));
    const auto path = SafeEntryPath(entry->name);
    if (!path || (path->empty() && !entry->IsDirectory())) {
        return Fail(error, ErrorCode::UnsafeEntry, "Refused entry name '" + entry->name + "'");
    }
    entry->path = *path;
    if (entry->info.flag & kEncryptedFlag) {
        return Fail(error, ErrorCode::Encrypted, "Entry '" + entry->name + "' is encrypted");
    }
    return true;
}

bool Extraction::UnpackEntry(const Entry& entry, Error* error)
{
    if (entry.path.empty()) {
        return true;
    }
    if (!PrepareParents(entry, error)) {
        return false;
    }
    const std::string target = m_staging + "/" + entry.path;
    if (entry.IsDirectory()) {
        // A folder may be named twice, or have been made as the parent of an
        // earlier entry.
        struct stat status { };
        const bool exists = lstat(target.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
        if (!exists && !ClearTarget(entry, target, error)) {
            return false;
        }
        if (!exists && mkdir(target.c_str(), 0777) != 0) {
            return Fail(error, ErrorCode::WriteFailed, SystemError("Unable to create folder", target));
        }
        if (const mode_t mode = entry.UnixMode() & kPermissionBits) {
            m_folderModes.emplace_back(entry.path, mode);
        }
        return true;
    }
    if (!ClearTarget(entry, target, error)) {
        return false;
    }
    return entry.IsLink() ? WriteLink(entry, target, error) : WriteFile(entry, target, error);
}

bool Extraction::PrepareParents(const Entry& entry, Error* error)
{
    std::string folder = m_staging;
    std::size_t start = 0;
    for (std::size_t slash = entry.path.find('/'); slash != std::string::npos; slash = entry.path.find('/', start)) {
        folder += "/" + entry.path.substr(start, slash - start);
        start = slash + 1;
        struct stat status { };
        if (lstat(folder.c_str(), &status) != 0) {
            if (mkdir(folder.c_str(), 0777) != 0) {
                return Fail(error, ErrorCode::WriteFailed, SystemError("Unable to create folder", folder));
            }
        } else if (S_ISLNK(status.st_mode)) {
            return Fail(
                error, ErrorCode::UnsafeEntry, "Refused entry '" + entry.name + "': its path runs through a link");
        } else if (!S_ISDIR(status.st_mode)) {
            return Fail(error, ErrorCode::WriteFailed, "Entry '" + entry.name + "' lies below a file");
        }
    }
    return true;
}

bool Extraction::ClearTarget(const Entry& entry, const std::string& target, Error* error)
{
    struct stat status { };
    if (lstat(target.c_str(), &status) != 0) {
        return true;
    }
    if (S_ISDIR(status.st_mode)) {
        return Fail(error, ErrorCode::BadArchive, "Entry '" + entry.name + "' names a folder of the archive");
    }
    if (unlink(target.c_str()) != 0) {
        return Fail(error, ErrorCode::WriteFailed, SystemError("Unable to replace", target));
    }
    return true;
}

bool Extraction::ReadData(const Entry& entry, const std::function<bool(const char*, std::size_t)>& sink, Error* error)
{
    if (unzOpenCurrentFile(m_archive) != UNZ_OK) {
        return Fail(error, ErrorCode::BadEntryData, "Unable to read entry '" + entry.name + "'");
    }
    std::vector<char> buffer(kBufferSize);
    ZPOS64_T total = 0;
    int read = 0;
    while ((read = unzReadCurrentFile(m_archive, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) {
        total += static_cast<ZPOS64_T>(read);
        if (total > entry.info.uncompressed_size || !sink(buffer.data(), static_cast<std::size_t>(read))) {
            break;
        }
    }
    const int closed = unzCloseCurrentFile(m_archive);
    if (error->code != ErrorCode::None) {
        return false;
    }
    if (read < 0 || closed != UNZ_OK || total != entry.info.uncompressed_size) {
        return Fail(error, ErrorCode::BadEntryData, "The data of entry '" + entry.name + "' is damaged");
    }
    return true;
}

bool Extraction::WriteFile(const Entry& entry, const std::string& target, Error* error)
{
    const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        return Fail(error, ErrorCode::WriteFailed, SystemError("Unable to create", target));
    }
    bool written = ReadData(
        entry,
        [&](const char* data, std::size_t size) {
            while (size > 0) {
                const ssize_t count = write(fd, data, size);
                if (count < 0 && errno == EINTR) {
                    continue;
                }
                if (count <= 0) {
                    return Fail(error, ErrorCode::WriteFailed, SystemError("Unable to write", target));
                }
                data += count;
                size -= static_cast<std::size_t>(count);
            }
            return true;
        },
        error);
    const mode_t mode = entry.UnixMode() & kPermissionBits;
    if (written && mode != 0 && fchmod(fd, mode) != 0) {
        written = Fail(error, ErrorCode::WriteFailed, SystemError("Unable to set the mode of", target));
    }
    if (close(fd) != 0 && written) {
        written = Fail(error, ErrorCode::WriteFailed, SystemError("Unable to write", target));
    }
    return written;
}

bool Extraction::WriteLink(const Entry& entry, const std::string& target, Error* error)
{
    std::string linkTarget;
    if (!ReadData(
            entry,
            [&](const char* data, std::size_t size) {
                linkTarget.append(data, size);
                return linkTarget.size() <= kMaxLinkTargetSize ||
                    Fail(error, ErrorCode::UnsafeEntry, "Link entry '" + entry.name + "' is too long");
            },
            error)) {
        return false;
    }
    if (!LinkTargetStaysInside(entry.path, linkTarget)) {
        return Fail(error, ErrorCode::UnsafeEntry,
            "Refused link '" + entry.name + "': its target '" + linkTarget + "' lies outside the destination");
    }
    if (symlink(linkTarget.c_str(), target.c_str()) != 0) {
        return Fail(error, ErrorCode::WriteFailed, SystemError("Unable to create link", target));
    }
    return true;
}

bool Extraction::MoveInto(const std::string& destination, Error* error)
{
    return MoveEntries(m_staging, destination, error) && ApplyFolderModes(destination, error);
}

bool Extraction::MoveEntries(const fs::path& from, const fs::path& to, Error* error)
{
    std::error_code code;
    for (const auto& item : fs::directory_iterator(from, code)) {
        const fs::path target = to / item.path().filename();
        const auto sourceStatus = item.symlink_status();
        const auto targetStatus = fs::symlink_status(target, code);
        if (fs::is_directory(sourceStatus) && fs::is_directory(targetStatus)) {
            if (!MoveEntries(item.path(), target, error)) {
                return false;
            }
            continue;
        }
        if (fs::exists(targetStatus)) {
            fs::remove_all(target, code);
            if (code) {
                return Fail(
                    error, ErrorCode::WriteFailed, "Unable to replace '" + target.string() + "': " + code.message());
            }
        }
        fs::rename(item.path(), target, code);
        if (code) {
            return Fail(error, ErrorCode::WriteFailed,
                "Unable to move '" + item.path().string() + "' to '" + target.string() + "': " + code.message());
        }
    }
    if (code) {
        return Fail(error, ErrorCode::WriteFailed, "Unable to list '" + from.string() + "': " + code.message());
    }
    return true;
}

bool Extraction::ApplyFolderModes(const std::string& destination, Error* error)
{
    // Deepest first, so a folder without write access is set after its contents.
    std::stable_sort(m_folderModes.begin(), m_folderModes.end(), [](const auto& a, const auto& b) {
        return std::count(a.first.begin(), a.first.end(), '/') > std::count(b.first.begin(), b.first.end(), '/');
    });
    for (const auto& [path, mode] : m_folderModes) {
        const std::string folder = destination + "/" + path;
        struct stat status { };
        if (lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && chmod(folder.c_str(), mode) != 0) {
            return Fail(error, ErrorCode::WriteFailed, SystemError("Unable to set the mode of", folder));
        }
    }
    return true;
}

// Makes the destination (and its parents) when missing; *created tells
// whether the destination itself was made here.
bool PrepareDestination(const std::string& destination, bool* created, Error* error)
{
    std::error_code code;
    *created = fs::create_directories(destination, code);
    if (code) {
        return Fail(error, ErrorCode::WriteFailed, "Unable to create '" + destination + "': " + code.message());
    }
    if (!fs::is_directory(destination, code)) {
        return Fail(error, ErrorCode::WriteFailed, "'" + destination + "' is not a folder");
    }
    return true;
}

bool ExtractInto(const std::string& archive, const std::string& destination, Error* error)
{
    Archive zip(archive);
    if (zip.get() == nullptr) {
        return Fail(error, ErrorCode::OpenFailed, "Unable to open '" + archive + "' as a zip archive");
    }
    bool created = false;
    if (!PrepareDestination(destination, &created, error)) {
        return false;
    }
    std::string staging = destination + "/" + kStagingPattern;
    if (mkdtemp(staging.data()) == nullptr) {
        const bool result =
            Fail(error, ErrorCode::WriteFailed, SystemError("Unable to create a folder in", destination));
        if (created) {
            rmdir(destination.c_str());
        }
        return result;
    }

    Extraction extraction(zip.get(), staging);
    const bool extracted = extraction.UnpackAll(error) && extraction.MoveInto(destination, error);
    std::error_code code;
    fs::remove_all(staging, code);
    if (!extracted && created) {
        // Entries may already have been moved in when a later move failed.
        fs::remove_all(destination, code);
    }
    return extracted;
}

}  // namespace

util::VoidOrErrorOf<Error> Extract(const std::string& archive, const std::string& destination)
{
    Error error;
    if (!ExtractInto(archive, destination, &error)) {
        return util::MakeError(std::move(error));
    }
    return util::Success<Error>();
}

}  // namespace Platform::Zip
