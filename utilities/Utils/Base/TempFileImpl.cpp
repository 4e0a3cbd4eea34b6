/*
 * Keeps a reserved path in an optional that doubles as the initialized state. Both initializers
 * obtain a name from the file utilities and store it through Keep; Shutdown and Release take it
 * out again, the first deleting the private folder through fs_, the second leaving the disk alone.
 * The destructor runs Shutdown when a name is still held.
 */
#include "Utils/Base/TempFileImpl.h"

#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/FileUtil.h"
#include "Utils/FileSystem/FileSystem.h"
#include "Utils/Log/QelLog.h"

namespace Base {

std::unique_ptr<TempFile> TempFile::Create()
{
    return std::make_unique<TempFileImpl>(std::make_unique<FileSystem>());
}

TempFileImpl::TempFileImpl(std::unique_ptr<IFileSystem> fs) : fs_(std::move(fs))
{
    QEL_ASSERT(fs_);
}

TempFileImpl::~TempFileImpl()
{
    if (!is_initialized()) {
        return;
    }
    const util::VoidOrError result = Shutdown();
    if (result.has_error()) {
        QEL_LOG(WARNING, "TEMP_FILE") << "Unable to remove temporary file: " << result.get_error();
    }
}

// Moving from a std::optional leaves it engaged, so std::exchange is needed to empty the source;
// otherwise both objects would remove the same path.
TempFileImpl::TempFileImpl(TempFileImpl&& other) noexcept
    : fs_(std::move(other.fs_)), file_name_(std::exchange(other.file_name_, std::nullopt))
{
}

TempFileImpl& TempFileImpl::operator=(TempFileImpl&& other) noexcept
{
    if (this != &other) {
        fs_ = std::move(other.fs_);
        file_name_ = std::exchange(other.file_name_, std::nullopt);
    }
    return *this;
}

util::VoidOrError TempFileImpl::Initialize()
{
    QEL_ASSERT(!is_initialized());
    FilePath name;
    // Keep takes name by reference, so it sees the path filled in by the first argument whichever
    // argument is evaluated first.
    return Keep(CreateTemporaryFileName(&name), name);
}

util::VoidOrError TempFileImpl::InitializeIn(const FilePath& folder, const std::string& folderPrefix)
{
    QEL_ASSERT(!is_initialized());
    FilePath name;
    return Keep(CreateTemporaryFileNameIn(folder, &name, folderPrefix), name);
}

util::VoidOrError TempFileImpl::Keep(bool reserved, const FilePath& name)
{
    if (!reserved) {
        return util::MakeError("Unable to obtain an unique file name");
    }
    file_name_ = name;
    return util::Success();
}

FilePath TempFileImpl::Release()
{
    QEL_ASSERT(is_initialized());
    return std::exchange(file_name_, std::nullopt).value_or(FilePath());
}

util::VoidOrError TempFileImpl::Shutdown()
{
    if (!is_initialized()) {
        return util::Success();
    }
    // The name is given up before the removal is tried, so after a failure the object is
    // uninitialized and the destructor does not try again.
    const FilePath name = *std::exchange(file_name_, std::nullopt);
    // The private folder holds nothing but the name.
    const FilePath privateFolder = name.DirName();
    // A folder that is already gone counts as removed.
    if (!fs_->FileExists(privateFolder)) {
        return util::Success();
    }
    const util::VoidOrError removed = fs_->DeleteDirectory(privateFolder);
    if (removed.has_error()) {
        const std::string error =
            "Temporary file '" + name.value() + "'" + ": Failed to remove file: " + removed.get_error();
        QEL_LOG(WARNING, "TEMP_FILE") << error;
        return util::MakeError(error);
    }
    return util::Success();
}

bool TempFileImpl::is_initialized() const
{
    return file_name_.has_value();
}

FilePath TempFileImpl::file_name() const
{
    QEL_ASSERT(is_initialized());
    return file_name_.value_or(FilePath());
}

}  // namespace Base
