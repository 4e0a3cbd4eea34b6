/*
 * Generates file contents in memory, writes them out as a bundle tree and adds up their sizes.
 * Seeds and indexes are fixed, so the same scale gives the same bytes on each run of a platform.
 * The links are made last and must not exist yet, so a second run into the same folder throws.
 */
#include "RuntimeLikeFolder.h"

#include <algorithm>
#include <fstream>
#include <string>

namespace TestSupport {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr int kSmallFolders = 40;
constexpr int kSmallFilesPerFolder = 75;

// Bytes that compress about as well as machine code: runs of random bytes
// with repeated stretches between them.
std::string BinaryLike(std::size_t size, std::uint64_t seed)
{
    std::string bytes;
    bytes.reserve(size);
    // The xorshift steps below would stay at zero for ever if they started there; the added 1
    // keeps the seeds used here away from it.
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    while (bytes.size() < size) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // About one step in 16 repeats 32 bytes from 64 bytes back, which gives a compressor
        // something to find.
        if (state % 16 == 0 && bytes.size() > 64) {
            bytes.append(bytes, bytes.size() - 64, 32);
        } else {
            bytes.append(reinterpret_cast<const char*>(&state), sizeof(state));
        }
    }
    // The last append may overshoot, so the surplus is cut.
    bytes.resize(size);
    return bytes;
}

std::string TextLike(std::size_t size, int index)
{
    std::string text;
    while (text.size() < size) {
        // The growing text size makes each line differ from the one before.
        text += "function module" + std::to_string(index) + "_" + std::to_string(text.size()) +
            "(value) { return value * " + std::to_string(text.size() % 97) + "; }\n";
    }
    text.resize(size);
    return text;
}

std::int64_t Write(const fs::path& path, const std::string& contents, fs::perms mode = fs::perms(0644))
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
    // Sets the exact mode, whatever the umask left.
    fs::permissions(path, mode);
    return static_cast<std::int64_t>(contents.size());
}

}  // namespace

std::int64_t WriteRuntimeLikeFolder(const fs::path& folder, double scale)
{
    const auto scaled = [scale](
                            std::size_t size) { return static_cast<std::size_t>(static_cast<double>(size) * scale); };
    std::int64_t bytes = Write(folder / "MacOS/Runtime", BinaryLike(scaled(60 * kMiB), 1), fs::perms(0755));
    for (int i = 0; i < 4; ++i) {
        bytes += Write(folder / "Frameworks" / ("lib" + std::to_string(i) + ".so"),
            BinaryLike(scaled(8 * kMiB), 10 + i), fs::perms(0755));
    }
    bytes += Write(folder / "Resources/resources.pak", BinaryLike(scaled(30 * kMiB), 20));
    // Rounds to the nearest count: scale 0.1 gives 4 folders, and 0.01 gives 0, raised to 1.
    const int smallFolders = std::max(1, static_cast<int>(kSmallFolders * scale + 0.5));
    for (int small = 0; small < smallFolders; ++small) {
        for (int file = 0; file < kSmallFilesPerFolder; ++file) {
            const int index = small * kSmallFilesPerFolder + file;
            // Sizes cycle from 4 to 19 KiB: folder 2, file 3 has index 153, remainder 9, and so
            // 13,312 bytes.
            bytes += Write(folder / "Resources/locales" / std::to_string(small) / (std::to_string(file) + ".js"),
                TextLike(4096 + (index % 16) * 1024, index));
        }
    }
    // Both targets are relative to the link's own folder, so the tree can be moved whole.
    fs::create_directory_symlink("Frameworks", folder / "Libraries");
    fs::create_symlink("../MacOS/Runtime", folder / "Frameworks/current");
    return bytes;
}

std::int64_t WriteRuntimeLikeFolder(const fs::path& folder)
{
    return WriteRuntimeLikeFolder(folder, 1);
}

}  // namespace TestSupport
