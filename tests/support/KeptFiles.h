#pragma once

// The regular files of a folder, watched for changes that hard links made
// elsewhere (LinkOrCopyFile, ProgramRuns::LinkBundle) would carry back to
// them: a file and its links are one file, so a mode, an owner or contents
// changed through a link are the folder's file's. Making a link changes
// none of what is watched.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>

namespace TestSupport {

class KeptFiles {
public:
    // Takes the state of the folder's regular files, all but those skipped.
    explicit KeptFiles(const std::filesystem::path& folder, const std::set<std::filesystem::path>& skipped = {});

    // Fails the running test once for each file whose mode, owner, size or
    // modification time is not what it was when the object was made, naming
    // the file and both states, and gives it back its mode and owner (its
    // contents cannot be). A file replaced by another under its name (a
    // build that links the program again) is no change through a link.
    void Check() const;

    struct State {
        ino_t inode;
        std::filesystem::perms mode;
        uid_t owner;
        gid_t group;
        std::uintmax_t size;
        std::int64_t modifiedNs;
        bool operator==(const State&) const = default;
    };

private:
    std::filesystem::path m_folder;
    std::set<std::filesystem::path> m_skipped;
    std::map<std::filesystem::path, State> m_states;
};

}  // namespace TestSupport
