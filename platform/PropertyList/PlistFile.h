#pragma once

// An XML property-list file read for lookups, whose large dictionaries are
// read only when first visited.
//
// Reading checks the whole document as ReadXmlPropertyList does and fails
// with the same error for a damaged one; like ReadXmlPropertyListFile, it
// checks the text read against a second read of the file and fails with code
// ChangedWhileRead when they differ. A file smaller than kPlistLazyBytes
// is kept whole, and so is one whose modification time could still be given
// to a later change (StampTellsLaterChangesApart); of a larger one nothing is
// kept at first: a dictionary reads
// its own entries when they are first asked for, keeping its dictionaries
// smaller than kPlistLazyBytes of text whole and leaving the larger ones to be
// read in turn. Visiting reads the file through a descriptor kept open on
// it, so the same file is read even after it has been replaced; when its size
// or modification time is no longer what it was at reading, or its text no
// longer reads as before, a visit gives code ChangedWhileRead and the caller
// reads the file again. A visit needs no second read: its file's modification
// time was older than the reading by its resolution, so a write begun since
// gives the file another, and the reading's check waited for a write that was
// copying while it read and failed if that write changed what it read. That
// check cannot wait for a writer that copies without the file's lock (through
// a shared mapping of the file, or in place on a file system whose seek for
// data does not wait for a copy, as ramfs; see ReadXmlPropertyListFile): with
// such a writer a reading, and so a visit, may give a mix of two versions.
// Nor can a visit tell a writer that rewrites the file in place at the same
// size and puts its modification time back (touch -r, a copy that keeps
// times) after an earlier visit: the visit reads the new text where the old
// one's dictionary lay, and may give a value the key never had.
//
// Every read of the file that fails, the first, the second or a visit's,
// gives the system's message with code ReadFailed, never ChangedWhileRead.
//
// Entries keep their order and letter case, as ReadXmlPropertyList gives
// them. An entry holds its value as a PlistValue, except that a dictionary's
// entries are in `dictionary` (its `value` holds an empty Dict) and that an
// array's items are checked but not kept (its `value` holds an empty Array).
// A document that is not of the usual shape (see ReadXmlPropertyList's
// one-pass reading) is read whole into memory as before.
//
// Thread-safe: visits of one file may run on any threads at once.

#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Utils/Base/value_or_error.h"
#include "platform/PropertyList/PropertyList.h"

namespace Platform {

// A dictionary of at least this many bytes of text is read when visited.
inline constexpr std::uint64_t kPlistLazyBytes = 256 * 1024;

// Whether a change made to a file after `moment` (a reading of
// CLOCK_REALTIME_COARSE, the clock file systems stamp files with) is sure to
// give it a stamp other than `stamp`: the stamp is older than the moment by
// at least its resolution. A stamp of whole seconds may come from a file
// system that keeps seconds or even two seconds (FAT); the resolution of a
// finer one divides its nanoseconds, so their trailing zeros bound it.
bool StampTellsLaterChangesApart(const timespec& stamp, const timespec& moment);

class PlistFile {
public:
    class Dictionary;

    struct Entry {
        std::string key;
        PlistValue value;
        // The entries of a dictionary; null for any other kind.
        std::unique_ptr<const Dictionary> dictionary;
    };

    class Dictionary {
    public:
        // Reads the entries when first asked for. Code ChangedWhileRead when
        // the file changed since it was read, ReadFailed when a read of it
        // failed; the same error is given then and later.
        util::ValueOrError<const std::vector<Entry>*, PlistError> Entries() const;

        explicit Dictionary(std::vector<Entry> entries);
        Dictionary(const PlistFile& file, std::uint64_t offset, int depth);

    private:
        const PlistFile* m_file = nullptr;
        std::uint64_t m_offset = 0;
        int m_depth = 0;
        mutable std::once_flag m_read;
        mutable std::optional<std::vector<Entry>> m_entries;
        mutable std::optional<PlistError> m_problem;
    };

    // Reads the file open on `descriptor` from its start; the object keeps a
    // descriptor of its own on the same file. A read failure gives the
    // system's message with code ReadFailed.
    static util::ValueOrError<std::unique_ptr<const PlistFile>, PlistError> Read(int descriptor);

    PlistFile(const PlistFile&) = delete;
    PlistFile& operator=(const PlistFile&) = delete;
    ~PlistFile();

    // The root dictionary; null when the root is of another kind.
    const Dictionary* Root() const { return m_root.get(); }
    // The file's status as it was read.
    const struct stat& Status() const { return m_status; }

private:
    PlistFile() = default;
    util::ValueOrError<std::vector<Entry>, PlistError> ReadEntries(std::uint64_t offset, int depth) const;

    int m_descriptor = -1;
    struct stat m_status { };
    // The start and end offsets of every container of kPlistLazyBytes or more,
    // by start.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_large;
    std::unique_ptr<const Dictionary> m_root;
};

}  // namespace Platform
