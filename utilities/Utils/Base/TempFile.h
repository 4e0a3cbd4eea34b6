#pragma once

// A temporary path of the owner's own, removed when the owner is done.
//
// Initialize reserves a name inside a new private folder (mode 0700) in the
// system's temporary folder; nothing is created at the name itself, the owner
// writes a file (or makes a folder) there. Shutdown, or the destructor,
// removes whatever is at the name together with the private folder. No other
// user can create, replace or redirect the path in between.

#include <memory>

#include "Utils/Base/FilePath.h"
#include "Utils/Base/value_or_error.h"

namespace Base {

class TempFile {
public:
    virtual ~TempFile() = default;

    // A TempFileImpl over a new FileSystem, not initialized.
    static std::unique_ptr<TempFile> Create();

    virtual util::VoidOrError Initialize() = 0;
    virtual util::VoidOrError Shutdown() = 0;
    virtual bool is_initialized() const = 0;
    // The reserved path; the empty path (after an assertion report) when not
    // initialized.
    virtual FilePath file_name() const = 0;
};

}  // namespace Base
