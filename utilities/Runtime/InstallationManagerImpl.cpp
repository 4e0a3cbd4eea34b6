/*
 * Removes an installed runtime from disk and then from the state cache. RemoveRuntime takes the
 * profile folder first and carries on if that fails; the installation follows, executable before
 * folder, and the first failure there ends the work. The cache entries go last, so they remain
 * while the installation could not be removed. Each deletion passes through RemoveInside, which
 * checks the path and confines the cleaner to one allowed folder.
 */
#include "Runtime/InstallationManagerImpl.h"

#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/DirectoriesCleaner.h"
#include "Utils/Base/FileUtil.h"
#include "Utils/FileSystem/ProcessFolders.h"
#include "Utils/Log/QelLog.h"

namespace Runtime {

namespace {

constexpr char kInstallationCategory[] = "INSTALLATION_MANAGER";

enum class Kind { Directory, File };

util::VoidOrError RemovalError(const Base::FilePath& path, const std::string& reason)
{
    return util::MakeError("Error removing '" + path.AsUTF8() + "': " + reason);
}

// Deletes the path when it exists, is of the kind and lies inside the folder
// once links and ".." are resolved.
util::VoidOrError RemoveInside(const Base::FilePath& folder, const Base::FilePath& path, Kind kind)
{
    // A missing path is an error and not a silent success, so callers must decide whether absence
    // matters to them.
    if (!Base::PathExists(path)) {
        return RemovalError(path, "Path does not exist");
    }
    // The check itself can fail, so its error has to be handled before the value is read.
    const util::BoolOrError isDirectory = Base::IsDirectory(path);
    if (isDirectory.has_error()) {
        return RemovalError(path, "Failed to check whether path is a directory: " + isDirectory.get_error());
    }
    if (kind == Kind::Directory && !isDirectory.get_value()) {
        return RemovalError(path, "Path is not a directory");
    }
    // Only directories are turned away here; whatever else exists at the path passes as a file.
    if (kind == Kind::File && isDirectory.get_value()) {
        return RemovalError(path, "Path is a directory");
    }
    Base::DirectoriesCleaner cleaner;
    cleaner.AddAllowedFolder(folder);
    cleaner.AddDirectory(path, false);
    const util::VoidOrError removed = cleaner.Clean();
    if (removed.has_error()) {
        return RemovalError(
            path, (kind == Kind::Directory ? "Failed to remove: " : "Failed to remove file: ") + removed.get_error());
    }
    return util::Success();
}

}  // namespace

InstallationManagerImpl::InstallationManagerImpl(
    std::shared_ptr<QEL::Models::IQELCache> prefs, std::unique_ptr<RuntimePathProvider> path_provider)
    : prefs_(std::move(prefs)), path_provider_(std::move(path_provider))
{
    QEL_ASSERT(prefs_);
    QEL_ASSERT(path_provider_);
}

util::VoidOrError InstallationManagerImpl::RemoveRuntime(const Version& version)
{
    // The paths below are derived from the version, so an invalid one is refused before anything
    // is touched.
    if (!version.IsValid()) {
        return util::MakeError(std::string("Invalid runtime version"));
    }
    const Base::FilePath profile = path_provider_->GetProfileDirectory(version);
    const util::VoidOrError profileRemoved = RemoveDir(profile.DirName(), profile);
    // A profile that is missing or cannot be deleted is only logged, and the installation is still
    // removed. The caller sees success if the rest works.
    if (const auto error = util::PrependErrorContext("Failed to remove runtime profile directory", profileRemoved)) {
        QEL_LOG(WARNING, kInstallationCategory) << *error;
    }
    const util::VoidOrError installationRemoved = RemoveRuntimeInstallationDir(version);
    if (const auto error =
            util::PrependErrorContext("Failed to remove runtime installation directory", installationRemoved)) {
        return *error;
    }
    return util::Success();
}

util::VoidOrError InstallationManagerImpl::RemoveRuntimeInstallationDir(const Version& version)
{
    const Base::FilePath installation = path_provider_->GetInstallationDirectory(version);
    // The program made this folder; an older version kept the folder modes
    // the runtime's archive stored, the owner's access taken away included.
    Base::GiveOwnerAccessWithin(installation);
    // The executable goes first: if it is missing or cannot be deleted, the method returns with
    // the folder and the cache entries still in place. The allowed folder is the parent of the
    // installation, the same as for the folder itself.
    const util::VoidOrError executableRemoved =
        RemoveFile(installation.DirName(), path_provider_->GetExecutablePath(version));
    if (executableRemoved.has_error()) {
        return executableRemoved;
    }
    const util::VoidOrError folderRemoved = RemoveDir(installation.DirName(), installation);
    if (folderRemoved.has_error()) {
        return folderRemoved;
    }
    const std::wstring text = version.ToString();
    // Both entries are keyed by the version's text and are dropped only once the folder is gone.
    prefs_->RemoveDownloadedRuntimeVersion(text);
    prefs_->RemoveRuntimeLastAccessTime(text);
    // A failed save does not undo the deletion, so it is logged and the removal still counts as
    // successful.
    if (!prefs_->Save()) {
        QEL_LOG(WARNING, kInstallationCategory) << "Unable to save prefs";
    }
    return util::Success();
}

// Logs successes only; a failure goes back to the caller, which logs it or passes it on.
util::VoidOrError InstallationManagerImpl::RemoveDir(const Base::FilePath& folder, const Base::FilePath& path)
{
    const util::VoidOrError removed = RemoveInside(folder, path, Kind::Directory);
    if (!removed.has_error()) {
        QEL_LOG(INFO, kInstallationCategory) << "The directory '" << path << "' was removed.";
    }
    return removed;
}

util::VoidOrError InstallationManagerImpl::RemoveFile(const Base::FilePath& folder, const Base::FilePath& path)
{
    const util::VoidOrError removed = RemoveInside(folder, path, Kind::File);
    if (!removed.has_error()) {
        QEL_LOG(INFO, kInstallationCategory) << "Removed '" << path << "'";
    }
    return removed;
}

}  // namespace Runtime
