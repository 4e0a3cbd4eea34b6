#pragma once

// The registry kept in XML property-list files "FileRegistry.plist": the
// user's in the program's data folder (HKCU) and the machine's in the machine's
// Application Support folder, "Corvane", "qel" (HKLM).
//
// Guarantees:
// - An operation that changes something reads the file whole and writes the
//   whole document back. A read-only operation uses the parsed content kept
//   from an earlier read of the same file while one stat shows the file's
//   identity (device and inode), size, modification and status-change times
//   unchanged, and otherwise reads and checks the file whole; so each
//   operation sees the changes of other processes. Content read while a
//   change of its file could still leave the stamps as they were (they are
//   not older than the read by their resolution, which may be one or two
//   seconds) is not kept, nor is a file that failed to read, and a change
//   made through this registry drops what it kept of that file.
// - The content kept holds a file's small dictionaries; a large one is read
//   from the same file when a lookup first goes through it
//   (Platform::PlistFile). An operation, reading to answer or to change,
//   takes a read only when a second read of the file gives the same text
//   (a writer in place sets the stamps as it starts copying, so they cannot
//   tell a read taken meanwhile; see Platform::ReadXmlPropertyListFile). One
//   that finds the file changed in place while it read it (the two reads
//   differ, or a later lookup finds its size or modification time changed)
//   reads it again, at most three times, then fails with "Failed to read
//   registry file '<file>': the file kept changing while it was read"; a
//   read that fails, the first, the second or that of a large dictionary,
//   fails the operation at once with the system's message. A file replaced
//   by another while it is read is read whole from the old one and
//   answered. (A writer that rewrites the file in several writes leaves it a
//   mix between them; no read can tell that from a file that holds that
//   text. Nor can the second read tell a mix from a
//   writer it cannot wait for, one that copies without the file's lock: a
//   writer through a shared mapping of the file, or any writer in place on a
//   file system whose seek for data does not wait for a copy, as ramfs; with
//   such a writer a lookup may answer, and a change write back, a mix of two
//   versions. Nor can a lookup tell a writer that rewrites the file in place
//   at the same size and puts its modification time back (touch -r, a copy
//   that keeps times) between two visits of a large dictionary: the later
//   visit reads the new text where the old one's dictionary lay, and may
//   answer a value the key never had.)
// - An operation that changes a file holds an exclusive lock on the lock file
//   beside it ("FileRegistry.plist.lock") from reading until the new file is
//   in place, so read-modify-write sequences of processes and threads never
//   interleave. Read-only operations open the file read-only under a shared
//   lock, so a machine file the user may read but not write still serves.
// - A change is written to a temporary file in the same folder, flushed and
//   renamed over the old file, keeping the old file's mode (a new file gets
//   0644). A crash or a failed write leaves the previous file intact, and
//   the next change removes the temporary files of writes killed midway. A
//   change that leaves the file's text as it was writes nothing.
// - Names are matched ignoring ASCII letter case; a setter or DeleteKey acts
//   on the entry such a lookup finds, so a read after a write returns what
//   was written. A new entry keeps the caller's letter case.
// - Elements of kinds the registry does not use (arrays, dates, data, ...)
//   are kept when a file is written back.
// - A damaged file makes every operation fail and is never repaired or
//   replaced; the error is "Failed to read registry file '<file>': " and what
//   the reading step found (the parser's description, not the system message
//   of an error number that a parse failure never set). So does a file that
//   is not a regular file (opening one never waits on a FIFO) or is larger
//   than Platform::kMaxPlistFileBytes. The HKLM file is never created by the
//   program.

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Utils/Base/FilePath.h"
#include "Utils/Registry/IRegistry.h"

namespace Platform {
class PlistFile;
class PlistValue;
}  // namespace Platform

class FileBasedRegistry : public IRegistry {
public:
    // The registry over the standard HKLM and HKCU files.
    static std::unique_ptr<FileBasedRegistry> Create();

    // Creates the HKCU file (and its folder) when missing; failures are only
    // logged, in category "REGISTRY".
    FileBasedRegistry(Base::FilePath machineRegistryFile, Base::FilePath userRegistryFile);

    util::VoidOrError CreateKey(const Registry::KeyPath& key) const override;
    util::BoolOrError KeyExists(const Registry::KeyPath& key) const override;
    util::VoidOrError DeleteKey(const Registry::KeyPath& key) const override;
    util::VoidOrError RemoveValue(const Registry::KeyPath& key, const std::string& name) const override;
    util::BoolOrError ValueExists(const Registry::KeyPath& key, const std::string& name) const override;
    util::ValueOrError<std::vector<std::string>> GetSubKeys(const Registry::KeyPath& key) const override;
    util::ValueOrError<std::wstring> GetWStringValue(
        const Registry::KeyPath& key, const std::string& name) const override;
    util::VoidOrError SetWStringValue(
        const Registry::KeyPath& key, const std::string& name, const std::wstring& value) const override;
    util::ValueOrError<std::string> GetStringValue(
        const Registry::KeyPath& key, const std::string& name) const override;
    util::VoidOrError SetStringValue(
        const Registry::KeyPath& key, const std::string& name, const std::string& value) const override;
    util::ValueOrError<std::int32_t> GetIntValue(const Registry::KeyPath& key, const std::string& name) const override;
    util::VoidOrError SetIntValue(
        const Registry::KeyPath& key, const std::string& name, std::int32_t value) const override;
    util::ValueOrError<bool> GetBoolValue(const Registry::KeyPath& key, const std::string& name) const override;
    util::VoidOrError SetBoolValue(const Registry::KeyPath& key, const std::string& name, bool value) const override;

private:
    struct ScopedDictionary;
    struct KeyOfDocument;
    enum class Kind { String, Number };

    // What one stat tells of the version of a file.
    struct FileVersion {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        timespec changed{};
        static FileVersion Of(const struct stat& status);
        bool operator==(const FileVersion& other) const;
    };
    // A file's parsed content and the version of the file it was read from.
    struct KeptDocument {
        FileVersion version;
        std::shared_ptr<const Platform::PlistFile> root;
    };

    Base::FilePath LocationToFilePath(Registry::RootKey root) const;
    KeptDocument& KeptDocumentOf(Registry::RootKey root) const;
    // The root's file parsed: the kept content while the file is unchanged;
    // null when the file changed while it was read.
    util::ValueOrError<std::shared_ptr<const Platform::PlistFile>> ReadDocument(Registry::RootKey root) const;
    // The key in the root's file, read to be changed: under the exclusive lock.
    util::ValueOrError<std::unique_ptr<ScopedDictionary>> ReadFileAndGoToRegKey(
        Registry::RootKey root, const Base::FilePath& keyPath) const;
    // The key in the root's file, read only.
    util::ValueOrError<KeyOfDocument> FindKey(const Registry::KeyPath& key) const;
    util::ValueOrError<std::optional<Platform::PlistValue>> GetValueOfClass(
        const Registry::KeyPath& key, const std::string& name, Kind kind) const;
    util::VoidOrError SetValueInPlistFile(Registry::RootKey root, const std::string& name,
        const std::optional<Platform::PlistValue>& value, const Base::FilePath& keyPath) const;
    void CreateEmptyFileIfNeeded() const;

    Base::FilePath m_machineRegistryFile;
    Base::FilePath m_userRegistryFile;
    // Guards the two kept documents below.
    mutable std::mutex m_keptMutex;
    mutable KeptDocument m_keptMachineDocument;
    mutable KeptDocument m_keptUserDocument;
};
