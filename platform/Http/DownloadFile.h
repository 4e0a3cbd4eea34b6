#pragma once

// DownloadFile: a file being written in place of a destination. The bytes go
// to a fresh temporary file in the destination's folder; Commit renames it
// over the destination. Until Commit succeeds the destination is untouched,
// and a DownloadFile destroyed without a successful Commit removes its
// temporary file.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace Platform {

class DownloadFile {
public:
    // Creates the temporary file; on failure Error() says why and every
    // other operation fails.
    explicit DownloadFile(std::filesystem::path destination);
    ~DownloadFile();

    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

    // Appends bytes; false when they could not all be written (Error()).
    bool Write(const char* data, std::size_t size);
    // Closes the temporary file and renames it over the destination.
    bool Commit();

    const std::optional<std::string>& Error() const { return m_error; }

private:
    void Fail(const std::string& what);
    void Discard();

    std::filesystem::path m_destination;
    std::filesystem::path m_tempPath;
    int m_fd = -1;
    bool m_committed = false;
    std::optional<std::string> m_error;
};

}  // namespace Platform
