#pragma once

// The contents of a runtime-like bundle for the benchmarks: at scale 1 about
// 155 MB in an executable (MacOS/Runtime, 60 MB), four shared libraries, a
// resource pack and 3,000 small scripts in nested folders, some executable,
// and two links. Its bytes compress about as well as a real runtime's, to
// about 100 MB. Another scale multiplies the large files' sizes and the
// number of script folders (75 scripts each, at least one folder).

#include <cstdint>
#include <filesystem>

namespace TestSupport {

// Writes the tree into folder (made when missing), as a bundle's Contents
// holds it, and answers the bytes of its regular files. Throws
// std::filesystem::filesystem_error on failure.
std::int64_t WriteRuntimeLikeFolder(const std::filesystem::path& folder, double scale);
// The tree at scale 1.
std::int64_t WriteRuntimeLikeFolder(const std::filesystem::path& folder);

}  // namespace TestSupport
