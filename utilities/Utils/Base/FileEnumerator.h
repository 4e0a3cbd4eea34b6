#pragma once

// Walks the entries of a folder, one level or the whole tree, yielding their
// full paths (the root joined with the entry's name) in the order the
// operating system lists them; a recursive walk yields a folder before the
// entries inside it and does not follow links to folders.
//
// Guarantees: nothing throws. The first failure (the root cannot be opened, a
// subfolder cannot be read, an entry's status cannot be taken) is logged and
// kept: GetError reports -1 and Next yields the empty path from then on.

#include <boost/filesystem/operations.hpp>
#include <memory>

#include "Utils/Base/FilePath.h"

namespace Base {

class FileEnumerator {
public:
    enum FileType {
        FILES = 1,
        DIRECTORIES = 2,
        // An entry named ".." (never produced by the walk itself); only
        // without recursion.
        INCLUDE_DOT_DOT = 4,
        // Every entry without looking at its type; only without recursion.
        NAMES_ONLY = 8,
    };

    FileEnumerator(const FilePath& root, bool recursive, int file_type);
    ~FileEnumerator();

    FileEnumerator(const FileEnumerator&) = delete;
    FileEnumerator& operator=(const FileEnumerator&) = delete;

    // The next entry; the empty path at the end and after any error.
    FilePath Next();
    // 0 while no error is recorded, -1 after one.
    int GetError() const;

    template <typename Callback>
    void ForEach(Callback&& callback)
    {
        for (FilePath path = Next(); !path.empty(); path = Next()) {
            callback(static_cast<const FilePath&>(path));
        }
    }

private:
    // The path of the entry under the iterator, advancing it; empty at the
    // end or on an error.
    FilePath TakeCurrentEntry();
    bool Wanted(const FilePath& path);

    int file_type_;
    boost::system::error_code error_;
    std::unique_ptr<boost::filesystem::directory_iterator> directory_iterator_;
    std::unique_ptr<boost::filesystem::recursive_directory_iterator> recursive_iterator_;
};

}  // namespace Base
