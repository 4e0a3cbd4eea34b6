#include "platform/Zip/Zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "platform/Zip/ZipLinks.h"

namespace Platform::Zip {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBufferSize = 256 * 1024;
constexpr std::size_t kCompressedBufferSize = 64 * 1024;
constexpr std::size_t kMaxNameSize = 65535;
constexpr std::size_t kMaxLinkTargetSize = 4096;
constexpr unsigned long kMadeByUnix = 3;
constexpr unsigned long kEncryptedFlag = 1;
constexpr mode_t kPermissionBits = 0777;
// Stored permission bits that are restored: all but write access for group
// and others.
constexpr mode_t kRestoredBits = 0755;
constexpr int kStored = 0;
constexpr const char* kStagingPattern = ".unzip-XXXXXX";
// The end records, found as the unpacker finds them.
constexpr std::size_t kEndSearchSpan = 0xFFFF;
constexpr std::uint32_t kEndRecordSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndRecordSignature = 0x06064b50;
constexpr std::uint64_t kDirectoryHeaderSize = 46;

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
    // The permission bits to give it, 0 when the packer stored none.
    mode_t RestoredMode() const { return (UnixMode() & kPermissionBits) != 0 ? UnixMode() & kRestoredBits : 0; }
};

// What an entry of a kind other than file, folder or link is, for the
// refusal's text; none for those three (and when no kind is stored).
std::optional<std::string> RefusedKind(mode_t mode)
{
    switch (mode & S_IFMT) {
    case 0:
    case S_IFREG:
    case S_IFDIR:
    case S_IFLNK:
        return std::nullopt;
    case S_IFIFO:
        return "a FIFO";
    case S_IFCHR:
        return "a character device";
    case S_IFBLK:
        return "a block device";
    case S_IFSOCK:
        return "a socket";
    default:
        std::ostringstream kind;
        kind << "an entry of type 0" << std::oct << (mode & S_IFMT);
        return kind.str();
    }
}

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

// Little-endian numbers read from a file at given places.
class FileNumbers {
public:
    explicit FileNumbers(const std::string& path) : m_fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) { }
    ~FileNumbers()
    {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    FileNumbers(const FileNumbers&) = delete;
    FileNumbers& operator=(const FileNumbers&) = delete;

    std::optional<std::uint64_t> Size() const
    {
        struct stat status { };
        return m_fd >= 0 && fstat(m_fd, &status) == 0 ? std::optional<std::uint64_t>(status.st_size) : std::nullopt;
    }
    bool Read(std::uint64_t offset, std::size_t size, std::string* bytes) const
    {
        bytes->resize(size);
        for (std::size_t done = 0; done < size;) {
            const ssize_t count = pread(m_fd, bytes->data() + done, size - done, static_cast<off_t>(offset + done));
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(count);
        }
        return true;
    }
    // A number of size bytes (at most 8) at offset.
    std::optional<std::uint64_t> Number(std::uint64_t offset, std::size_t size) const
    {
        std::string bytes;
        if (!Read(offset, size, &bytes)) {
            return std::nullopt;
        }
        std::uint64_t value = 0;
        for (std::size_t i = size; i-- > 0;) {
            value = (value << 8) | static_cast<unsigned char>(bytes[i]);
        }
        return value;
    }

private:
    int m_fd;
};

// Where the last signature lies in the file's tail (which starts at
// tailStart), as the unpacker searches: never at the file's first byte.
std::optional<std::uint64_t> LastSignature(const std::string& tail, std::uint64_t tailStart, std::uint32_t signature)
{
    const char bytes[] = {static_cast<char>(signature & 0xFF), static_cast<char>((signature >> 8) & 0xFF),
        static_cast<char>((signature >> 16) & 0xFF), static_cast<char>(signature >> 24)};
    const std::size_t at = tail.rfind(std::string_view(bytes, sizeof(bytes)));
    if (at == std::string::npos || tailStart + at == 0) {
        return std::nullopt;
    }
    return tailStart + at;
}

// The size of the archive's directory that its end record states: the zip64
// end record's when a locator in the file's last 65,535 bytes names one (on
// the one disk), else the last end record's there. None when neither is
// found or read.
std::optional<std::uint64_t> StatedDirectorySize(const std::string& archive)
{
    const FileNumbers file(archive);
    const std::optional<std::uint64_t> size = file.Size();
    if (!size) {
        return std::nullopt;
    }
    const std::size_t span = static_cast<std::size_t>(std::min<std::uint64_t>(*size, kEndSearchSpan));
    const std::uint64_t tailStart = *size - span;
    std::string tail;
    if (!file.Read(tailStart, span, &tail)) {
        return std::nullopt;
    }
    if (const auto locator = LastSignature(tail, tailStart, kZip64LocatorSignature)) {
        const auto record = file.Number(*locator + 8, 8);
        if (file.Number(*locator + 4, 4) == 0u && file.Number(*locator + 16, 4) == 1u && record && *record != 0 &&
            file.Number(*record, 4) == kZip64EndRecordSignature) {
            return file.Number(*record + 40, 8);
        }
    }
    const auto end = LastSignature(tail, tailStart, kEndRecordSignature);
    return end ? file.Number(*end + 12, 4) : std::nullopt;
}

// The inflater of one extraction, reset for each deflated entry.
class Inflater {
public:
    Inflater() = default;
    ~Inflater()
    {
        if (m_ready) {
            inflateEnd(&m_stream);
        }
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Ready for a new raw deflate stream; false when zlib has no memory.
    bool Reset()
    {
        if (m_ready) {
            return inflateReset(&m_stream) == Z_OK;
        }
        m_ready = inflateInit2(&m_stream, -MAX_WBITS) == Z_OK;
        return m_ready;
    }
    z_stream& Stream() { return m_stream; }

private:
    z_stream m_stream{};
    bool m_ready = false;
};

class Extraction {
public:
    Extraction(unzFile archive, std::string staging, const ExtractRules& rules)
        : m_archive(archive), m_staging(std::move(staging)), m_rules(rules)
    {
    }

    // Unpacks every entry into the staging folder; fails unless the entries
    // walked fill exactly the directory size that the end record states, and
    // unless every link leads inside the staging folder on the tree unpacked.
    bool UnpackAll(std::uint64_t statedDirectorySize, Error* error);
    // Moves the staged entries into the destination, then sets folder modes.
    bool MoveInto(const std::string& destination, Error* error);

private:
    bool ReadEntryInfo(Entry* entry, Error* error);
    // Counts the entry, or a folder made for it, against the rules' bound;
    // fails at the first one past it, before it is made.
    bool CountMade(const Entry& entry, Error* error);
    bool UnpackEntry(const Entry& entry, Error* error);
    // Makes the folders above path inside the staging folder; refuses a path
    // that runs through a link.
    bool PrepareParents(const Entry& entry, Error* error);
    // Removes what an earlier entry of the same name left (not a folder).
    bool ClearTarget(const Entry& entry, const std::string& target, Error* error);
    using Sink = std::function<bool(const char*, std::size_t)>;
    // Hands the entry's data to the sink, inflated when it is deflated; fails
    // unless it is exactly the stated size with the stated CRC, and as soon
    // as it passes the stated size.
    bool ReadData(const Entry& entry, const Sink& sink, Error* error);
    bool CopyStored(const Entry& entry, const Sink& sink, uLong* crc, Error* error);
    bool Inflate(const Entry& entry, const Sink& sink, uLong* crc, Error* error);
    // Takes size more bytes of the entry's data, failing past its stated size.
    bool Count(const Entry& entry, std::size_t size, ZPOS64_T* total, Error* error);
    bool WriteFile(const Entry& entry, const std::string& target, Error* error);
    bool WriteLink(const Entry& entry, const std::string& target, Error* error);
    bool MoveEntries(const fs::path& from, const fs::path& to, Error* error);
    bool ApplyFolderModes(const std::string& destination, Error* error);

    unzFile m_archive;
    std::string m_staging;
    const ExtractRules& m_rules;
    // The bytes of the entries unpacked so far.
    std::uint64_t m_unpacked = 0;
    // The entries walked so far and the folders made for them.
    std::uint64_t m_made = 0;
    bool m_madeLinks = false;
    Inflater m_inflater;
    // The buffers every entry uses in turn: its name, its stored data and its
    // unpacked data.
    std::unique_ptr<char[]> m_name = std::make_unique_for_overwrite<char[]>(kMaxNameSize + 1);
    std::unique_ptr<char[]> m_compressed = std::make_unique_for_overwrite<char[]>(kCompressedBufferSize);
    std::unique_ptr<char[]> m_buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
    std::vector<std::pair<std::string, mode_t>> m_folderModes;
};

bool Fail(Error* error, ErrorCode code, std::string message)
{
    error->code = code;
    error->message = std::move(message);
    return false;
}

bool FailDamaged(Error* error, const Entry& entry)
{
    return Fail(error, ErrorCode::BadEntryData, "The data of entry '" + entry.name + "' is damaged");
}

bool Extraction::UnpackAll(std::uint64_t statedDirectorySize, Error* error)
{
    // An archive whose end record counts more entries than the rules allow
    // is refused before anything is made; one that counts fewer (see below)
    // meets the bound as its entries are made.
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(m_archive, &global) == UNZ_OK && global.number_entry > m_rules.maxEntries) {
        return Fail(error, ErrorCode::TooLarge,
            "The archive makes more than " + std::to_string(m_rules.maxEntries) +
                " files, folders and links: its directory holds " + std::to_string(global.number_entry) + " entries");
    }
    // The unpacker walks as many entries as the end record counts, but a
    // writer without zip64 counts modulo 65,536, and a count of 65,535 walks
    // on until a read fails. The directory's size tells where it ends.
    std::uint64_t walked = 0;
    for (int result = unzGoToFirstFile(m_archive); result != UNZ_END_OF_LIST_OF_FILE;
         result = unzGoToNextFile(m_archive)) {
        if (result != UNZ_OK) {
            return Fail(
                error, ErrorCode::BadArchive, "Damaged archive directory (error " + std::to_string(result) + ")");
        }
        Entry entry;
        if (!ReadEntryInfo(&entry, error) || !UnpackEntry(entry, error)) {
            return false;
        }
        walked +=
            kDirectoryHeaderSize + entry.info.size_filename + entry.info.size_file_extra + entry.info.size_file_comment;
        if (walked >= statedDirectorySize) {
            break;
        }
    }
    if (walked != statedDirectorySize) {
        return Fail(error, ErrorCode::BadArchive,
            "The archive directory's entries take " + std::to_string(walked) + " bytes where its end record states " +
                std::to_string(statedDirectorySize) + ": the end record does not count every entry");
    }
    // A link's target may run through links the archive makes later, so the
    // links are judged once the whole tree is there.
    std::string why;
    if (m_madeLinks && !LinksStayInside(m_staging, &why)) {
        return Fail(error, ErrorCode::UnsafeEntry, why);
    }
    return true;
}

bool Extraction::CountMade(const Entry& entry, Error* error)
{
    if (m_made >= m_rules.maxEntries) {
        return Fail(error, ErrorCode::TooLarge,
            "The archive makes more than " + std::to_string(m_rules.maxEntries) + " files, folders and links: entry '" +
                entry.name + "' adds more");
    }
    ++m_made;
    return true;
}

bool Extraction::ReadEntryInfo(Entry* entry, Error* error)
{
    if (unzGetCurrentFileInfo64(m_archive, &entry->info, m_name.get(), kMaxNameSize + 1, nullptr, 0, nullptr, 0) !=
        UNZ_OK) {
        return Fail(error, ErrorCode::BadArchive, "Unable to read an entry of the archive directory");
    }
    entry->name.assign(m_name.get(), std::min<std::size_t>(entry->info.size_filename, kMaxNameSize));
    const auto path = SafeEntryPath(entry->name);
    if (!path || (path->empty() && !entry->IsDirectory())) {
        return Fail(error, ErrorCode::UnsafeEntry, "Refused entry name '" + entry->name + "'");
    }
    entry->path = *path;
    if (const auto kind = RefusedKind(entry->UnixMode())) {
        return Fail(error, ErrorCode::UnsafeEntry,
            "Refused entry '" + entry->name + "': " + *kind + " is not a file, folder or link");
    }
    const std::string& only = m_rules.onlyBelow;
    if (!only.empty() && !entry->path.empty() &&
        !(entry->path == only ? entry->IsDirectory() : entry->path.starts_with(only + "/"))) {
        return Fail(error, ErrorCode::UnsafeEntry,
            "Refused entry '" + entry->name + "': only the folder '" + only + "' and what lies in it are unpacked");
    }
    if (entry->info.flag & kEncryptedFlag) {
        return Fail(error, ErrorCode::Encrypted, "Entry '" + entry->name + "' is encrypted");
    }
    return true;
}

bool Extraction::UnpackEntry(const Entry& entry, Error* error)
{
    if (!CountMade(entry, error)) {
        return false;
    }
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
        // The owner keeps full access, so that whatever holds the folder can
        // always remove it with everything in it.
        if (const mode_t mode = entry.RestoredMode()) {
            m_folderModes.emplace_back(entry.path, mode | S_IRWXU);
        }
        return true;
    }
    if (entry.info.uncompressed_size > m_rules.maxTotalSize - m_unpacked) {
        return Fail(error, ErrorCode::TooLarge,
            "The archive unpacks to more than " + std::to_string(m_rules.maxTotalSize) + " bytes: entry '" +
                entry.name + "' adds " + std::to_string(entry.info.uncompressed_size));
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
            if (!CountMade(entry, error)) {
                return false;
            }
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

bool Extraction::ReadData(const Entry& entry, const Sink& sink, Error* error)
{
    const uLong method = entry.info.compression_method;
    if (method != kStored && method != Z_DEFLATED) {
        return Fail(error, ErrorCode::BadEntryData,
            "Entry '" + entry.name + "' uses the unsupported compression method " + std::to_string(method));
    }
    int rawMethod = 0;
    if (unzOpenCurrentFile2(m_archive, &rawMethod, nullptr, 1) != UNZ_OK) {
        return Fail(error, ErrorCode::BadEntryData, "Unable to read entry '" + entry.name + "'");
    }
    uLong crc = crc32(0, nullptr, 0);
    const bool read = method == kStored ? CopyStored(entry, sink, &crc, error) : Inflate(entry, sink, &crc, error);
    const int closed = unzCloseCurrentFile(m_archive);
    if (!read) {
        return false;
    }
    if (closed != UNZ_OK || crc != entry.info.crc) {
        return FailDamaged(error, entry);
    }
    m_unpacked += entry.info.uncompressed_size;
    return true;
}

bool Extraction::Count(const Entry& entry, std::size_t size, ZPOS64_T* total, Error* error)
{
    *total += size;
    return *total <= entry.info.uncompressed_size ||
        Fail(error, ErrorCode::BadEntryData,
            "The data of entry '" + entry.name + "' passes its stated size " +
                std::to_string(entry.info.uncompressed_size));
}

bool Extraction::CopyStored(const Entry& entry, const Sink& sink, uLong* crc, Error* error)
{
    char* const buffer = m_buffer.get();
    ZPOS64_T total = 0;
    int read = 0;
    while ((read = unzReadCurrentFile(m_archive, buffer, static_cast<unsigned>(kBufferSize))) > 0) {
        const auto size = static_cast<std::size_t>(read);
        if (!Count(entry, size, &total, error)) {
            return false;
        }
        *crc = crc32(*crc, reinterpret_cast<const Bytef*>(buffer), static_cast<uInt>(size));
        if (!sink(buffer, size)) {
            return false;
        }
    }
    if (read < 0 || total != entry.info.uncompressed_size) {
        return FailDamaged(error, entry);
    }
    return true;
}

bool Extraction::Inflate(const Entry& entry, const Sink& sink, uLong* crc, Error* error)
{
    if (!m_inflater.Reset()) {
        return Fail(error, ErrorCode::BadEntryData, "Unable to inflate entry '" + entry.name + "'");
    }
    z_stream& stream = m_inflater.Stream();
    char* const compressed = m_compressed.get();
    char* const buffer = m_buffer.get();
    ZPOS64_T total = 0;
    int status = Z_OK;
    bool empty = true;
    while (status != Z_STREAM_END) {
        const int read = unzReadCurrentFile(m_archive, compressed, static_cast<unsigned>(kCompressedBufferSize));
        if (read < 0) {
            return FailDamaged(error, entry);
        }
        if (read == 0) {
            break;
        }
        empty = false;
        stream.next_in = reinterpret_cast<Bytef*>(compressed);
        stream.avail_in = static_cast<uInt>(read);
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = static_cast<uInt>(kBufferSize);
            status = inflate(&stream, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
                return FailDamaged(error, entry);
            }
            const std::size_t made = kBufferSize - stream.avail_out;
            if (!Count(entry, made, &total, error)) {
                return false;
            }
            *crc = crc32(*crc, reinterpret_cast<const Bytef*>(buffer), static_cast<uInt>(made));
            if (made > 0 && !sink(buffer, made)) {
                return false;
            }
        } while (status != Z_STREAM_END && (stream.avail_in > 0 || stream.avail_out == 0));
    }
    // Some packers store an empty file as a deflated entry without data.
    const bool ended = status == Z_STREAM_END || (empty && entry.info.uncompressed_size == 0);
    if (!ended || total != entry.info.uncompressed_size) {
        return FailDamaged(error, entry);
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
    const mode_t mode = entry.RestoredMode();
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
    m_madeLinks = true;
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

bool ExtractInto(const std::string& archive, const std::string& destination, const ExtractRules& rules, Error* error)
{
    Archive zip(archive);
    if (zip.get() == nullptr) {
        return Fail(error, ErrorCode::OpenFailed, "Unable to open '" + archive + "' as a zip archive");
    }
    const std::optional<std::uint64_t> statedDirectorySize = StatedDirectorySize(archive);
    if (!statedDirectorySize) {
        return Fail(error, ErrorCode::BadArchive, "Unable to read the end record of '" + archive + "'");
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

    Extraction extraction(zip.get(), staging, rules);
    const bool extracted = extraction.UnpackAll(*statedDirectorySize, error) && extraction.MoveInto(destination, error);
    std::error_code code;
    fs::remove_all(staging, code);
    if (!extracted && created) {
        // Entries may already have been moved in when a later move failed.
        fs::remove_all(destination, code);
    }
    return extracted;
}

}  // namespace

util::VoidOrErrorOf<Error> Extract(
    const std::string& archive, const std::string& destination, const ExtractRules& rules)
{
    Error error;
    if (!ExtractInto(archive, destination, rules, &error)) {
        return util::MakeError(std::move(error));
    }
    return util::Success<Error>();
}

}  // namespace Platform::Zip
