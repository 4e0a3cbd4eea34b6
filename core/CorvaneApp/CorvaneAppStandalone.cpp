/*
 * Brings the standalone application belonging to a manifest up to date, or installs it for the
 * first time. The manifest supplies the package URL, m_applicationPath decides between update and
 * installation, and the installer does the work. On success the resulting path goes back into
 * m_applicationPath, which other methods read to tell a standalone application from an ordinary
 * one.
 */
#include "CorvaneApp/CorvaneApp.h"

#include "Config/MasterConfig.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/Log/QelLog.h"

// False is returned only when a first installation fails. A missing manifest, package URL or name,
// and a failed update, all count as success, so they do not hold up the application.
bool CorvaneApp::MaybeInstallOrUpdateStandaloneApp()
{
    const std::unique_ptr<App::AppManifest> manifest = m_appConfig->GetAppManifest();
    if (!manifest) {
        return true;
    }
    const std::wstring manifestUrl = GetAppConfigUrl();
    const util::ValueOrError<GURL> packageUrl = manifest->GetStandaloneAppUrl();
    if (packageUrl.has_error()) {
        if (!m_applicationPath) {
            QEL_LOG(INFO, "APP") << "Application " << manifestUrl << " is not a standalone app";
        } else {
            QEL_LOG(WARNING, "APP") << LogPrefix() << "Standalone app " << *m_applicationPath
                                    << " does not define standalone app url";
        }
        return true;
    }
    if (!packageUrl.get_value().is_valid()) {
        const util::ValueOrError<std::wstring> text = manifest->GetStandaloneAppUrlText();
        QEL_LOG(WARNING, "APP") << LogPrefix() << "Application " << manifestUrl
                                << " defines invalid standalone app url: "
                                << (text.has_value() ? text.get_value() : std::wstring());
        return true;
    }

    const bool showUi = !m_commandLineInfo.HasNoUi();
    const std::unique_ptr<StandaloneApp::ApplicationInstaller> installer =
        m_host.makeApplicationInstaller(m_host.masterConfig, m_host.registry);
    // A known path means the application is already there, so it is updated in place of being
    // installed again.
    if (m_applicationPath) {
        const Base::FilePath oldPath = *m_applicationPath;
        const auto updated =
            installer->MaybeUpdateApplication(oldPath, GURL(manifestUrl), packageUrl.get_value(), showUi);
        // Three outcomes: an error, a new path, or an empty optional for an application that is
        // already current. After an error the old path stays in use.
        if (updated.has_error()) {
            QEL_LOG(WARNING, "APP") << LogPrefix() << "Failed to update application " << oldPath << ": "
                                    << updated.get_error();
        } else if (updated.get_value()) {
            const Base::FilePath& newPath = *updated.get_value();
            QEL_LOG(INFO, "APP") << LogPrefix() << "Successfully updated application " << oldPath;
            if (newPath != oldPath) {
                QEL_LOG(INFO, "APP") << LogPrefix() << "Application " << oldPath << " has changed its path to "
                                     << newPath << " during autoupdate";
            }
            // Stored even if unchanged, because an update may move the application.
            m_applicationPath = newPath;
        } else {
            QEL_LOG(INFO, "APP") << LogPrefix() << "Application " << oldPath << " is up-to-date";
        }
        return true;
    }

    // The name is needed for a first installation only, so an update does not depend on it.
    const util::ValueOrError<std::wstring> name = manifest->GetName();
    if (name.has_error()) {
        QEL_LOG(WARNING, "APP") << LogPrefix() << "Failed to get name of application given by manifest '" << manifestUrl
                                << "'";
        return true;
    }
    const util::ValueOrError<Base::FilePath> installed =
        installer->InstallApplicationFromPackage(packageUrl.get_value(), WideToUTF8(name.get_value()), showUi);
    if (installed.has_error()) {
        QEL_LOG(WARNING, "APP") << LogPrefix() << "Failed to install standalone app given by manifest '" << manifestUrl
                                << "': " << installed.get_error();
        return false;
    }
    // Set only after success, so a failed installation leaves the object without an application
    // path.
    m_applicationPath = installed.get_value();
    return true;
}
