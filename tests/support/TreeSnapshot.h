#pragma once

// What a folder holds, for checking that an unpacked, installed or copied
// tree equals its source: every item below the folder by its path relative
// to the folder, described by its permission bits (octal), kind and content.
// A file of at most 64 bytes shows its text, a larger one its size and a
// 64-bit FNV-1a hash of its bytes; a link shows its target (never followed);
// any other kind shows as "other".

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>

namespace TestSupport {

using TreeSnapshot = std::map<std::string, std::string>;

// The snapshot of the folder; empty when it does not exist.
TreeSnapshot SnapshotTree(const std::filesystem::path& folder);

// The paths whose descriptions differ, one line each ("missing", "added" or
// both descriptions), at most `limit` lines; empty when the two are equal.
std::string TreeDifferences(const TreeSnapshot& expected, const TreeSnapshot& actual, std::size_t limit = 10);

}  // namespace TestSupport
