#pragma once

// The temporary path of TempFile, removed through the file system it is
// given. Movable, not copyable: a move hands the name over and leaves the
// source without one, so only one object ever removes a given path. Never
// throws.

#include <optional>

#include "Utils/Base/TempFile.h"
#include "Utils/FileSystem/IFileSystem.h"

namespace Base {

class TempFileImpl : public TempFile {
public:
    explicit TempFileImpl(std::unique_ptr<IFileSystem> fs);
    // Removes the path when still initialized, logging a failure.
    ~TempFileImpl() override;

    TempFileImpl(TempFileImpl&& other) noexcept;
    // A name this object held before is given up without removing anything.
    TempFileImpl& operator=(TempFileImpl&& other) noexcept;

    // Reserves a new name. Asserts when already initialized; the old path is
    // then given up without being removed. Error: "Unable to obtain an unique
    // file name".
    util::VoidOrError Initialize() override;
    // The same with the private folder made in `folder` instead of the
    // system's temporary folder, named folderPrefix and six random characters.
    util::VoidOrError InitializeIn(const FilePath& folder, const std::string& folderPrefix = "qel-");
    // Gives the name up and removes what is at it, with its private folder.
    // Success when not initialized or nothing is left there; otherwise
    // "Temporary file '<name>': Failed to remove file: <reason>" (also
    // logged as a WARNING).
    util::VoidOrError Shutdown() override;
    // Gives the name up without removing anything and returns it; what lies
    // there, and its private folder, are the caller's from then on. The
    // empty path (after an assertion report) when not initialized.
    FilePath Release();
    bool is_initialized() const override;
    FilePath file_name() const override;

private:
    util::VoidOrError Keep(bool reserved, const FilePath& name);

    std::unique_ptr<IFileSystem> fs_;
    std::optional<FilePath> file_name_;
};

}  // namespace Base
