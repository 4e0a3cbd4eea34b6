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
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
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
        throw std::runtime_error("UnderCountEntries: the end records are cut short");
    }
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

void AppendLittleEndian(std::string& bytes, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i) {
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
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
    info.tmz_date.tm_year = 2020;
    info.tmz_date.tm_mday = 1;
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
    Open(name, 0100644, Z_DEFLATED, false, size >= kZip64Size);
    const std::vector<char> zeros(std::size_t{1} << 20, '\0');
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
    Open(name, 0100644, deflated ? Z_DEFLATED : 0, true, false);
    Write(data.data(), data.size());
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
    m_zip = nullptr;
    if (closed != ZIP_OK) {
        throw std::runtime_error("ArchiveWriter: cannot close " + m_path.string());
    }
}

void UnderCountEntries(const fs::path& archive, std::uint16_t count)
{
    std::string bytes = ReadFileText(archive);
    if (bytes.size() < kEndRecordSize ||
        ReadLittleEndian(bytes, bytes.size() - kEndRecordSize, 4) != kEndRecordSignature) {
        throw std::runtime_error("UnderCountEntries: " + archive.string() + " has no end record without comment");
    }
    std::size_t end = bytes.size() - kEndRecordSize;
    std::uint64_t directorySize = ReadLittleEndian(bytes, end + 12, 4);
    std::uint64_t directoryOffset = ReadLittleEndian(bytes, end + 16, 4);
    const std::size_t locator = end - kZip64LocatorSize;
    if (end >= kZip64LocatorSize && ReadLittleEndian(bytes, locator, 4) == kZip64LocatorSignature) {
        end = static_cast<std::size_t>(ReadLittleEndian(bytes, locator + 8, 8));
        directorySize = ReadLittleEndian(bytes, end + 40, 8);
        directoryOffset = ReadLittleEndian(bytes, end + 48, 8);
    }
    if (directorySize >= kZip64Size || directoryOffset >= kZip64Size) {
        throw std::runtime_error("UnderCountEntries: " + archive.string() + " needs zip64");
    }
    bytes.resize(end);
    AppendLittleEndian(bytes, kEndRecordSignature, 4);
    AppendLittleEndian(bytes, 0, 2);
    AppendLittleEndian(bytes, 0, 2);
    AppendLittleEndian(bytes, count, 2);
    AppendLittleEndian(bytes, count, 2);
    AppendLittleEndian(bytes, directorySize, 4);
    AppendLittleEndian(bytes, directoryOffset, 4);
    AppendLittleEndian(bytes, 0, 2);
    WriteFileText(archive, bytes);
}

}  // namespace TestSupport
