/*
 * Builds zip files through minizip one entry at a time, so that a test chooses the mode, sizes and
 * checksum each entry states. Each Add function opens an entry with Open, feeds it through Write
 * and closes it before returning, so one entry at most is open on the shared handle m_zip. Close
 * writes the directory and clears the handle, which tells the destructor that nothing is left to
 * do. UnderCountEntries works on the finished file's bytes instead, so it must come after Close.
 */
#include "ArchiveWriter.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "FileText.h"

namespace TestSupport {

namespace {

namespace fs = std::filesystem;

// The upper byte is the host system, 3 for Unix, which makes readers take the high half of the
// external attributes as a Unix mode; the lower byte, 20, is zip version 2.0.
constexpr unsigned long kMadeByUnix = (3 << 8) | 20;
constexpr std::uint64_t kZip64Size = 0xFFFFFFFFu;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::uint32_t kEndRecordSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;

zipFile Zip(void* zip)
{
    return static_cast<zipFile>(zip);
}

// Raw deflate (no zlib header), as zip entries hold it.
std::string Deflate(const std::string& data)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("ArchiveWriter: deflateInit2 failed");
    }
    // With room for deflateBound bytes, one deflate call with Z_FINISH can take the whole input,
    // so no output loop is needed.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    // The length is taken and the stream freed before the status check, so the throw leaks
    // nothing.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) {
        throw std::runtime_error("ArchiveWriter: deflate failed");
    }
    return out;
}

std::uint64_t ReadLittleEndian(const std::string& bytes, std::size_t at, int size)
{
    if (at + static_cast<std::size_t>(size) > bytes.size()) {
        throw std::runtime_error("UnderCountEntries: the end record is cut short");
    }
    std::uint64_t value = 0;
    // Goes from the highest byte down: 50 4b 05 06 gives 0x06, 0x0605, 0x06054b, then 0x06054b50.
    for (int i = size - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

}  // namespace

ArchiveWriter::ArchiveWriter(const fs::path& path, bool append)
    : m_path(path), m_zip(zipOpen64(path.c_str(), append ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE))
{
    if (m_zip == nullptr) {
        throw std::runtime_error("ArchiveWriter: cannot open " + path.string());
    }
}

ArchiveWriter::~ArchiveWriter()
{
    if (m_zip != nullptr) {
        zipClose(Zip(m_zip), nullptr);
    }
}

void ArchiveWriter::Open(const std::string& name, mode_t mode, int method, bool raw, bool zip64)
{
    zip_fileinfo info{};
    // The month stays 0, January, so every entry is dated 1 January 2020 and the output does not
    // depend on the clock.
    info.tmz_date.tm_year = 2020;
    info.tmz_date.tm_mday = 1;
    // The Unix mode belongs in the upper 16 bits: 0100644 is 0x81A4 and becomes 0x81A40000.
    info.external_fa = static_cast<uLong>(mode) << 16;
    const int level = method == Z_DEFLATED ? Z_BEST_SPEED : 0;
    // Runs of zeros pack as well and far faster with run-length matching only.
    const int strategy = method == Z_DEFLATED ? Z_RLE : Z_DEFAULT_STRATEGY;
    if (zipOpenNewFileInZip4_64(Zip(m_zip), name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method, level,
            raw ? 1 : 0, -MAX_WBITS, 8, strategy, nullptr, 0, kMadeByUnix, 0, zip64 ? 1 : 0) != ZIP_OK) {
        throw std::runtime_error("ArchiveWriter: cannot add " + name + " to " + m_path.string());
    }
}

void ArchiveWriter::Write(const char* data, std::size_t size)
{
    // The size is narrowed to unsigned, so one call must stay below 4 GiB.
    if (size > 0 && zipWriteInFileInZip(Zip(m_zip), data, static_cast<unsigned>(size)) != ZIP_OK) {
        throw std::runtime_error("ArchiveWriter: cannot write " + m_path.string());
    }
}

void ArchiveWriter::Add(const std::string& name, const std::string& contents, mode_t mode, bool deflated)
{
    Open(name, mode, deflated ? Z_DEFLATED : 0, false, false);
    Write(contents.data(), contents.size());
    if (zipCloseFileInZip(Zip(m_zip)) != ZIP_OK) {
        throw std::runtime_error("ArchiveWriter: cannot close " + name + " in " + m_path.string());
    }
}

void ArchiveWriter::AddZeros(const std::string& name, std::uint64_t size)
{
    // The zip64 choice is made before any data is written, because the local header must already
    // have room for 64-bit sizes.
    Open(name, 0100644, Z_DEFLATED, false, size >= kZip64Size);
    const std::vector<char> zeros(std::size_t{1} << 20, '\0');
    // Feeds one block of 1 MiB repeatedly, so memory use does not grow with size: 2.5 MiB goes out
    // as 1, 1 and 0.5 MiB, and size 0 writes nothing.
    for (std::uint64_t left = size; left > 0;) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
        Write(zeros.data(), chunk);
        left -= chunk;
    }
    if (zipCloseFileInZip(Zip(m_zip)) != ZIP_OK) {
        throw std::runtime_error("ArchiveWriter: cannot close " + name + " in " + m_path.string());
    }
}

void ArchiveWriter::AddUnderstated(
    const std::string& name, const std::string& contents, std::uint64_t statedSize, bool deflated)
{
    const std::string data = deflated ? Deflate(contents) : contents;
    // Raw mode makes minizip copy the bytes unchanged and take the unpacked size and CRC from the
    // closing call, which is why the data is deflated beforehand.
    Open(name, 0100644, deflated ? Z_DEFLATED : 0, true, false);
    Write(data.data(), data.size());
    // With 100 bytes of contents and a stated size of 10, the CRC covers the first 10 bytes; the
    // minimum keeps it inside contents when the stated size is larger.
    const std::size_t prefix = static_cast<std::size_t>(std::min<std::uint64_t>(statedSize, contents.size()));
    const uLong crc =
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(contents.data()), static_cast<uInt>(prefix));
    if (zipCloseFileInZipRaw64(Zip(m_zip), statedSize, crc) != ZIP_OK) {
        throw std::runtime_error("ArchiveWriter: cannot close " + name + " in " + m_path.string());
    }
}

void ArchiveWriter::Close()
{
    const int closed = zipClose(Zip(m_zip), nullptr);
    // Cleared before the result is checked, since zipClose frees the handle even when it fails and
    // the destructor would otherwise close it again.
    m_zip = nullptr;
    if (closed != ZIP_OK) {
        throw std::runtime_error("ArchiveWriter: cannot close " + m_path.string());
    }
}

void UnderCountEntries(const fs::path& archive, std::uint16_t count)
{
    std::string bytes = ReadFileText(archive);
    // The end record must be exactly the last 22 bytes, so an archive with a trailing comment is
    // refused. A zip64 locator would sit in the 20 bytes before it, hence the minimum of 42 bytes.
    if (bytes.size() < kEndRecordSize + kZip64LocatorSize ||
        ReadLittleEndian(bytes, bytes.size() - kEndRecordSize, 4) != kEndRecordSignature ||
        ReadLittleEndian(bytes, bytes.size() - kEndRecordSize - kZip64LocatorSize, 4) == kZip64LocatorSignature) {
        throw std::runtime_error("UnderCountEntries: " + archive.string() + " does not end in a plain end record");
    }
    // The entries on this disk and in all: bytes 8 and 10 of the record.
    const std::size_t end = bytes.size() - kEndRecordSize;
    // Both counts get the same value, low byte first: 0x0102 is stored as 02 01.
    for (const std::size_t at : {end + 8, end + 10}) {
        bytes[at] = static_cast<char>(count & 0xFF);
        bytes[at + 1] = static_cast<char>(count >> 8);
    }
    WriteFileText(archive, bytes);
}

}  // namespace TestSupport
