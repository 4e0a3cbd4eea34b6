/*
 * Uninstalls one application: its install directory, then the apps directory if no application is
 * left there, then its standalone bundle. Each folder deletion goes through RemoveInside(), which
 * ties it to a parent folder it must not leave. Remove() drives the steps in that order and goes
 * on after a failed one, so a single failure does not keep the others from being cleaned up.
 */
#include <filesystem>
#include <system_error>

#include "CorvaneApp/CorvaneApp.h"
#include "StandaloneApp/StandaloneAppRegistry.h"
#include "Utils/Base/DirectoriesCleaner.h"
#include "Utils/Base/FileUtil.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Paths/PlatformPaths.h"
#include "Utils/Registry/IRegistry.h"

namespace {

// Removes the path where it lies inside the folder once links and ".." are
// resolved; a path that does not exist is nothing to remove.
util::VoidOrError RemoveInside(const Base::FilePath& folder, const Base::FilePath& path)
{
    Base::DirectoriesCleaner cleaner;
    // This is the one folder allowed, so a path that resolves elsewhere comes back as an error and
    // stays on disk.
    cleaner.AddAllowedFolder(folder);
    cleaner.AddDirectory(path, false);
    return cleaner.Clean();
}

}  // namespace

// True needs three things: the application was installed, its install directory is gone, and the
// standalone step reported no error.
bool CorvaneApp::Remove()
{
    QEL_LOG(INFO, "REMOVE_APP") << LogPrefix() << "CorvaneApp::Remove()";
    // Asked before anything is deleted, because IsInstalled() looks at the directory and the
    // record that the steps below remove.
    const bool installed = IsInstalled();

    const Base::FilePath appsDirectory = Paths::GetAppsDirectoryPath();
    const util::VoidOrError removed = appsDirectory.empty()
        ? util::MakeError(std::string("the apps directory is unknown"))
        : RemoveInside(appsDirectory, m_installDirectory);
    if (removed.has_error()) {
        QEL_LOG(WARNING, "CORVANE_APP") << LogPrefix() << "Failed to remove the app's install directory '"
                                        << m_installDirectory << "': " << removed.get_error();
    }
    // Looks at the disk again instead of relying on the cleaner's result.
    const bool installDirectoryGone = !appsDirectory.empty() && !Base::PathExists(m_installDirectory);

    if (!appsDirectory.empty()) {
        MaybeRemoveAppsDirectory(m_installDirectory.DirName());
    }

    const util::VoidOrError standalone =
        StandaloneApp::MaybeRemoveStandaloneApplication(GURL(base::StringPiece16(GetAppConfigUrl())), *m_host.registry);
    if (standalone.has_error()) {
        QEL_LOG(WARNING, "CORVANE_APP") << LogPrefix() << "Failed to remove standalone app: " << standalone.get_error();
        return false;
    }
    // Checked last, so that a directory made by this very object is still cleaned up.
    if (!installed) {
        QEL_LOG(WARNING, "CORVANE_APP") << LogPrefix() << "Nothing to remove: the app " << GetAppConfigUrl()
                                        << " is not installed";
        return false;
    }
    return installDirectoryGone;
}

// An install directory that this object did not make, or a standalone
// application on record (a registry that cannot be read may hold one).
bool CorvaneApp::IsInstalled() const
{
    // Without the flag, an object created just to be removed would find its own new directory and
    // count as installed.
    if (!m_installDirectoryMadeHere && Base::PathExists(m_installDirectory)) {
        return true;
    }
    const auto standalone =
        StandaloneApp::GetInstalledApplicationPath(GURL(base::StringPiece16(GetAppConfigUrl())), *m_host.registry);
    return standalone.has_error() || standalone.get_value().has_value();
}

// The apps directory goes when no application directory is left in it, and
// only inside the program's data folder.
void CorvaneApp::MaybeRemoveAppsDirectory(const Base::FilePath& appsDirectory) const
{
    if (!Base::DirectoryExists(appsDirectory)) {
        return;
    }
    int applications = 0;
    std::error_code error;
    // The error_code overloads report a failed listing through error instead of throwing, and the
    // loop condition stops on it.
    for (std::filesystem::directory_iterator entry(appsDirectory.value(), error), end; !error && entry != end;
         entry.increment(error)) {
        const Base::FilePath path(entry->path().string());
        const util::BoolOrError isDirectory = Base::IsDirectory(path);
        if (isDirectory.has_error()) {
            QEL_LOG(WARNING, "CORVANE_APP") << LogPrefix() << "Failed to check whether path: '" << path
                                            << "' is a directory: " << isDirectory.get_error();
        } else if (isDirectory.get_value()) {
            ++applications;
        }
    }
    // A listing that broke off proves nothing about what is left, so the directory stays. Plain
    // files are not counted and go with it.
    if (error || applications > 0) {
        return;
    }
    // The allowed folder is the data folder here, since the directory to delete is the apps
    // directory itself.
    Base::FilePath dataFolder;
    const util::VoidOrError removed = Paths::GetQelDataDirectoryPath(&dataFolder)
        ? RemoveInside(dataFolder, appsDirectory)
        : util::MakeError(std::string("the program's data folder is unknown"));
    if (removed.has_error()) {
        QEL_LOG(WARNING, "CORVANE_APP") << LogPrefix() << "Failed to remove the main app install directory '"
                                        << appsDirectory << "': " << removed.get_error();
    }
}
