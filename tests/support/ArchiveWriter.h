#pragma once

// Zip archives written entry by entry, for tests of what unpacking accepts:
// any name and any Unix mode (links, FIFOs, devices, write bits), large
// entries of zeros that pack small, entries whose data passes the size their
// directory states, and end records that under-count the entries. PackFolder (PackRuntime.h) packs a folder the
// program's way; this writes what the program's packer never would.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace TestSupport {

class ArchiveWriter {
public:
    // A new archive at path, or, with append, more entries at the end of the
    // archive there. Throws std::runtime_error on failure, as every member
    // does.
    explicit ArchiveWriter(const std::filesystem::path& path, bool append = false);
    // Closes the archive when Close was not called (a failure is ignored).
    ~ArchiveWriter();

    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    // An entry holding contents, stored or deflated, made by Unix with the
    // mode (its kind and permission bits).
    void Add(const std::string& name, const std::string& contents, mode_t mode, bool deflated = false);
    // A deflated regular file of size zero bytes, mode 0644 (1 GiB packs to
    // about 1 MB).
    void AddZeros(const std::string& name, std::uint64_t size);
    // A regular file (mode 0644) whose data is contents, stored or deflated,
    // while its directory states statedSize bytes with the CRC of the first
    // statedSize of them: the data passes the stated size.
    void AddUnderstated(const std::string& name, const std::string& contents, std::uint64_t statedSize, bool deflated);
    // Writes the directory and the end record.
    void Close();

private:
    void Open(const std::string& name, mode_t mode, int method, bool raw, bool zip64);
    void Write(const char* data, std::size_t size);

    std::filesystem::path m_path;
    void* m_zip;
};

// Rewrites the end record of a closed archive (one without zip64 records) to
// state `count` entries, as a writer without zip64 states the count modulo
// 65,536. Throws std::runtime_error on failure.
void UnderCountEntries(const std::filesystem::path& archive, std::uint16_t count);

}  // namespace TestSupport
