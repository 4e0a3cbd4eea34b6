/*
 * Packs a folder into a new zip archive through minizip. PackInto creates the archive, lets Packer
 * add the tree, closes the archive and deletes it if either step failed. Packer lists the whole
 * tree, sorts it and writes one entry per folder, link or regular file, each through the sequence
 * OpenEntry, WriteData, CloseEntry. Errors travel through an Error pointer beside a false result,
 * and Pack turns them into the returned value.
 */
#include "platform/Zip/Zip.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

namespace Platform::Zip {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kReadBufferSize = 256 * 1024;
// Made by Unix (3), zip format version 2.0.
constexpr unsigned long kVersionMadeBy = (3 << 8) | 20;
constexpr int kMemoryLevel = 8;
// From this size on, an entry no longer fits the 32-bit size fields and is opened as zip64.
constexpr std::uintmax_t kZip64Threshold = 0xFFFFFFFFu;

// Returns false in every case, so that a caller can fill the error and leave in one statement.
bool FailPack(Error* error, ErrorCode code, std::string message)
{
    error->code = code;
    error->message = std::move(message);
    return false;
}

zip_fileinfo FileInfo(const struct stat& status)
{
    zip_fileinfo info{};
    std::tm local{};
    const std::time_t modified = status.st_mtime;
    localtime_r(&modified, &local);
    info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
    info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
    // A zip date holds the years 1980 to 2107 only, so a file dated 1970 is stored as 1980.
    info.tmz_date.tm_year = static_cast<uInt>(std::clamp(local.tm_year + 1900, 1980, 2107));
    // The Unix mode, kind bits included, goes in the upper 16 bits: 0100644 (0x81A4) becomes
    // 0x81A40000. This is how an unpacker can tell links from files.
    info.external_fa = static_cast<uLong>(status.st_mode) << 16;
    return info;
}

class Packer {
public:
    Packer(zipFile zip, std::string archive) : m_zip(zip), m_archive(std::move(archive)) { }

    bool AddTree(const fs::path& folder, Error* error);

private:
    bool AddItem(const fs::path& path, const std::string& name, Error* error);
    bool OpenEntry(const std::string& name, const struct stat& status, bool compressed, Error* error);
    bool WriteData(const char* data, std::size_t size, Error* error);
    bool CloseEntry(Error* error);

    // Borrowed: PackInto opens and closes it.
    zipFile m_zip;
    std::string m_archive;
};

bool Packer::AddTree(const fs::path& folder, Error* error)
{
    std::error_code code;
    std::vector<fs::path> items;
    for (fs::recursive_directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
        items.push_back(it->path());
    }
    if (code) {
        return FailPack(error, ErrorCode::ReadFailed, "Unable to list '" + folder.string() + "': " + code.message());
    }
    // Sorting makes the entry order independent of the order the disk lists items in, and puts a
    // folder before what it holds, since a path sorts before its own extensions.
    std::sort(items.begin(), items.end());
    // The archive already exists when the folder is listed, so it can be among the items if it
    // lies inside. Comparing canonical paths finds it even when the two are spelled differently.
    const fs::path archive = fs::weakly_canonical(m_archive, code);
    for (const fs::path& item : items) {
        if (!code && fs::weakly_canonical(item, code) == archive) {
            continue;
        }
        if (!AddItem(item, item.lexically_relative(folder).generic_string(), error)) {
            return false;
        }
    }
    return true;
}

bool Packer::AddItem(const fs::path& path, const std::string& name, Error* error)
{
    struct stat status { };
    // Not stat: a link must be packed as a link, not as what it leads to.
    if (lstat(path.c_str(), &status) != 0) {
        return FailPack(
            error, ErrorCode::ReadFailed, "Unable to read '" + path.string() + "': " + std::strerror(errno));
    }
    if (S_ISDIR(status.st_mode)) {
        return OpenEntry(name + "/", status, false, error) && CloseEntry(error);
    }
    if (S_ISLNK(status.st_mode)) {
        std::error_code code;
        const std::string target = fs::read_symlink(path, code).string();
        if (code) {
            return FailPack(
                error, ErrorCode::ReadFailed, "Unable to read link '" + path.string() + "': " + code.message());
        }
        return OpenEntry(name, status, false, error) && WriteData(target.data(), target.size(), error) &&
            CloseEntry(error);
    }
    if (!S_ISREG(status.st_mode)) {
        // Pipes, sockets and devices are left out without failing the pack.
        return true;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return FailPack(
            error, ErrorCode::ReadFailed, "Unable to open '" + path.string() + "': " + std::strerror(errno));
    }
    if (!OpenEntry(name, status, true, error)) {
        return false;
    }
    std::vector<char> buffer(kReadBufferSize);
    // The last read usually comes up short and sets the end state, yet its bytes are still written
    // before the loop ends: 600 KiB arrive as 256, 256 and 88. An empty file gives one read of 0
    // bytes, which WriteData passes over.
    while (file) {
        file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (!WriteData(buffer.data(), static_cast<std::size_t>(file.gcount()), error)) {
            return false;
        }
    }
    // The loop ends on a read error just as on the end of the file; only this check tells them
    // apart.
    if (file.bad()) {
        return FailPack(error, ErrorCode::ReadFailed, "Unable to read '" + path.string() + "'");
    }
    return CloseEntry(error);
}

bool Packer::OpenEntry(const std::string& name, const struct stat& status, bool compressed, Error* error)
{
    const zip_fileinfo info = FileInfo(status);
    const int zip64 = static_cast<std::uintmax_t>(status.st_size) >= kZip64Threshold ? 1 : 0;
    // The negative window size asks zlib for raw deflate data without its own header, as zip
    // entries need. Method 0 stores the data as it is.
    if (zipOpenNewFileInZip4_64(m_zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
            compressed ? Z_DEFLATED : 0, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, kMemoryLevel, Z_DEFAULT_STRATEGY,
            nullptr, 0, kVersionMadeBy, 0, zip64) != ZIP_OK) {
        return FailPack(error, ErrorCode::WriteFailed, "Unable to add '" + name + "' to '" + m_archive + "'");
    }
    return true;
}

bool Packer::WriteData(const char* data, std::size_t size, Error* error)
{
    if (size > 0 && zipWriteInFileInZip(m_zip, data, static_cast<unsigned>(size)) != ZIP_OK) {
        return FailPack(error, ErrorCode::WriteFailed, "Unable to write '" + m_archive + "'");
    }
    return true;
}

bool Packer::CloseEntry(Error* error)
{
    if (zipCloseFileInZip(m_zip) != ZIP_OK) {
        return FailPack(error, ErrorCode::WriteFailed, "Unable to write '" + m_archive + "'");
    }
    return true;
}

bool PackInto(const std::string& folder, const std::string& archive, Error* error)
{
    std::error_code code;
    if (!fs::is_directory(folder, code)) {
        return FailPack(error, ErrorCode::ReadFailed, "'" + folder + "' is not a folder");
    }
    zipFile zip = zipOpen64(archive.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr) {
        return FailPack(error, ErrorCode::WriteFailed, "Unable to create '" + archive + "': " + std::strerror(errno));
    }
    const bool packed = Packer(zip, archive).AddTree(folder, error);
    // Closed even after a failure, since zipClose also releases the handle.
    const bool closed = zipClose(zip, nullptr) == ZIP_OK;
    // A failure of AddTree has already filled the error, and that first cause must not be
    // overwritten.
    if (packed && !closed) {
        FailPack(error, ErrorCode::WriteFailed, "Unable to write '" + archive + "'");
    }
    if (!packed || !closed) {
        unlink(archive.c_str());
        return false;
    }
    return true;
}

}  // namespace

util::VoidOrErrorOf<Error> Pack(const std::string& folder, const std::string& archive)
{
    Error error;
    if (!PackInto(folder, archive, &error)) {
        return util::MakeError(std::move(error));
    }
    return util::Success<Error>();
}

}  // namespace Platform::Zip
