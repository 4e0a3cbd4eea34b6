#pragma once

// A list of folders (or files) to remove later, removed in one pass.
//
// Guarantees: only paths that lie, once links and ".." are resolved, inside
// one of the allowed folders (or are one of them) are ever removed; a
// cleaner without allowed folders removes nothing. The first failure, a
// refused path included, ends the pass: later entries are not touched and
// what was removed before stays removed. A folder marked deleteIfEmpty is
// removed only when it is empty; a listed file is always removed.

#include <vector>

#include "Utils/Base/FilePath.h"
#include "Utils/Base/value_or_error.h"

namespace Base {

class DirectoriesCleaner {
public:
    struct Directory {
        FilePath path;
        bool deleteIfEmpty = false;
    };

    // Entries are kept in the order added; duplicates stay.
    void AddDirectory(const FilePath& path, bool deleteIfEmpty);
    // A folder inside which entries may be removed.
    void AddAllowedFolder(const FilePath& folder);
    // A folder never touched, even inside an allowed one: no entry that is
    // it, holds it or lies inside it is removed.
    void AddForbiddenFolder(const FilePath& folder);

    // Removes the entries in order, skipping those that do not exist. Success,
    // or the text of the first failure. The list is kept, so a second call
    // repeats the pass.
    util::VoidOrError Clean() const;

private:
    util::VoidOrError CheckAllowed(const FilePath& path) const;
    util::VoidOrError CleanOne(const Directory& directory) const;

    std::vector<Directory> m_directories;
    std::vector<FilePath> m_allowedFolders;
    std::vector<FilePath> m_forbiddenFolders;
};

}  // namespace Base
