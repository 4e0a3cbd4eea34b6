#pragma once

// A private temporary folder (mode 0700) made on construction and removed
// with everything in it on destruction.

#include <filesystem>

namespace TestSupport {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();

    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}  // namespace TestSupport
