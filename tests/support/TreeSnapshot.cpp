/*
 * Turns a folder tree into a sorted map from relative path to a one-line description, and compares
 * two such maps. SnapshotTree() walks the tree and asks FileContent() about regular files.
 * TreeDifferences() needs only the maps, so a snapshot can outlive the folder it was taken from.
 */
#include "TreeSnapshot.h"

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <vector>

namespace TestSupport {

namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kShownAsText = 64;

std::string FileContent(const fs::path& file, std::uintmax_t size)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    if (size <= kShownAsText) {
        // gcount() is what was really read, so a file that shrank since lstat gives a shorter
        // text.
        in.read(buffer.data(), static_cast<std::streamsize>(size));
        return std::string(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    std::uint64_t hash = 0xcbf29ce484222325ull;
    // The last, partial block makes read() fail but still has a count: 1.5 MiB is hashed as 1 MiB,
    // then 0.5 MiB, and the third read ends the loop.
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i) {
            // The cast keeps bytes above 0x7f from being sign-extended into the upper bits of the
            // hash.
            hash = (hash ^ static_cast<unsigned char>(buffer[static_cast<std::size_t>(i)])) * 0x100000001b3ull;
        }
    }
    std::ostringstream text;
    text << size << " bytes, hash " << std::hex << std::setw(16) << std::setfill('0') << hash;
    return text.str();
}

}  // namespace

TreeSnapshot SnapshotTree(const fs::path& folder)
{
    TreeSnapshot items;
    std::error_code error;
    // A folder that does not exist sets error, so the loop is skipped and the map stays empty.
    // Links to folders are listed but not entered.
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        struct stat status { };
        if (lstat(it->path().c_str(), &status) != 0) {
            continue;
        }
        std::ostringstream description;
        // The mask drops the file type bits: a folder of mode 0755 becomes "0755:folder".
        description << "0" << std::oct << (status.st_mode & 07777) << ":";
        if (S_ISLNK(status.st_mode)) {
            description << "link:" << fs::read_symlink(it->path(), error).string();
        } else if (S_ISDIR(status.st_mode)) {
            description << "folder";
        } else if (S_ISREG(status.st_mode)) {
            description << "file:" << FileContent(it->path(), static_cast<std::uintmax_t>(status.st_size));
        } else {
            description << "other";
        }
        items[it->path().lexically_relative(folder).string()] = description.str();
    }
    return items;
}

std::string TreeDifferences(const TreeSnapshot& expected, const TreeSnapshot& actual, std::size_t limit)
{
    std::vector<std::string> lines;
    for (const auto& [path, description] : expected) {
        const auto found = actual.find(path);
        if (found == actual.end()) {
            lines.push_back(path + ": missing (" + description + ")");
        } else if (found->second != description) {
            lines.push_back(path + ": " + found->second + " where " + description + " was expected");
        }
    }
    // The first pass found missing and changed paths; this one adds those that only actual has.
    for (const auto& [path, description] : actual) {
        if (!expected.contains(path)) {
            lines.push_back(path + ": added (" + description + ")");
        }
    }
    std::string text;
    for (std::size_t i = 0; i < lines.size() && i < limit; ++i) {
        text += lines[i] + "\n";
    }
    // With 13 differences and a limit of 10, ten lines are followed by "... and 3 more".
    if (lines.size() > limit) {
        text += "... and " + std::to_string(lines.size() - limit) + " more\n";
    }
    return text;
}

}  // namespace TestSupport
