#pragma once

// Whole-file reads for the code-signing layer's own use.

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace Platform::CodeSigning {

// The bytes of the file at path; nullopt when it cannot be opened.
inline std::optional<std::string> ReadFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace Platform::CodeSigning
