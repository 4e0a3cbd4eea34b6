#pragma once

// Zip archives: unpacking into a folder and packing a folder.
//
// Extract guarantees:
// - Nothing is written outside the destination. An entry whose name is
//   absolute, holds a ".." component or a backslash, or is empty, a link
//   whose target is absolute or climbs above the destination, and an entry
//   whose path runs through a link of the archive, are refused, and the
//   whole extraction fails. A link's target is judged on the tree the whole
//   archive unpacks to, following the archive's other links as the system
//   would (whatever their order in the archive), so a link that leads out
//   through another link is refused too, as is one that takes more links to
//   resolve than the system follows (40; loops of links among them).
// - All or nothing: entries are unpacked into a fresh private folder inside
//   the destination first and moved into place only when every entry has
//   been unpacked and checked (sizes and CRC). Then each moved entry replaces
//   what the destination held under its name; folders are merged. On any
//   failure the destination is left as it was (a destination that the call
//   created is removed again).
// - Every entry of the directory is unpacked, or none: an archive whose end
//   record counts fewer entries than its directory holds (as a writer
//   without zip64 counts modulo 65,536) is refused as damaged.
// - Encrypted entries are refused (archives are unpacked without password),
//   and so are entries of a kind other than file, folder or link (FIFOs,
//   devices, sockets).
// - Unix permission bits stored by the packer are restored on files and
//   folders, except write access for group and others; set-id and sticky
//   bits are not. A folder always keeps read, write and search access for
//   its owner, so what is unpacked can always be removed. Links are created
//   as links.
// - Nothing is made past the caller's bound on the number of files, folders
//   and links, nothing is written past its bound on the total size, and an
//   entry's data must be exactly its stated size with its stated CRC: data
//   that inflates past the stated size fails as soon as it does.
//
// Pack stores the folder's files, folders and links (as links) under names
// relative to the folder, with their permission bits and modification times;
// the archive file itself is left out when it lies inside the folder. A
// failed pack removes the partial archive.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Utils/Base/value_or_error.h"

namespace Platform::Zip {

enum class ErrorCode : int {
    // Only while no failure has happened yet.
    None = 0,
    // The archive cannot be opened or is not a zip archive.
    OpenFailed = 1,
    // The archive's structure is damaged.
    BadArchive = 2,
    // An entry would leave the destination or the folder the rules allow, or
    // is of a kind other than file, folder or link.
    UnsafeEntry = 3,
    Encrypted = 4,
    // An entry's data cannot be read or does not match its size or CRC,
    // or it uses an unsupported compression method.
    BadEntryData = 5,
    // Writing into the destination (or the archive, when packing) failed.
    WriteFailed = 6,
    // The folder to pack cannot be read.
    ReadFailed = 7,
    // The entries unpack to more bytes, or make more files, folders and
    // links, than the rules allow.
    TooLarge = 8,
};

struct Error {
    ErrorCode code = ErrorCode::None;
    std::string message;
};

// What one extraction accepts besides the rules above.
struct ExtractRules {
    // The most bytes the entries may unpack to, files and link targets
    // together. An entry that would pass it fails the extraction (TooLarge)
    // before its data is read.
    std::uint64_t maxTotalSize = 0;
    // The most files, folders and links the entries may make together: every
    // entry of the directory counts, and so does each folder made for an
    // entry that the archive does not name first. An archive whose end record
    // counts more entries fails the extraction (TooLarge) before anything is
    // made; otherwise the entry that would pass it fails it before anything
    // of that entry is made.
    std::uint64_t maxEntries = 0;
    // When not empty, a top-level folder name: every entry must be that
    // folder or lie inside it, or the extraction fails (UnsafeEntry).
    std::string onlyBelow;
};

util::VoidOrErrorOf<Error> Extract(
    const std::string& archive, const std::string& destination, const ExtractRules& rules);
util::VoidOrErrorOf<Error> Pack(const std::string& folder, const std::string& archive);

// The entry name as a relative path of plain components ("a/./b//c" gives
// "a/b/c", "dir/" gives "dir", "./" gives ""), or nullopt when the name is
// refused by the rules above.
std::optional<std::string> SafeEntryPath(std::string_view name);
// Whether a link at the relative path entryPath with this target resolves to
// a place inside the destination by its text alone (the first check of each
// link, before the whole tree is there).
bool LinkTargetStaysInside(const std::string& entryPath, std::string_view target);

}  // namespace Platform::Zip
