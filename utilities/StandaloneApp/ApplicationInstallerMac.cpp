/*
 * Installs and updates application bundles on macOS, from disk or from a package server.
 * Installing from a package downloads and unpacks the bundle, then hands it to the same routine
 * that installs from disk; an update downloads in the same way but replaces the existing bundle
 * directly. Both routes end in PutInPlace, which swaps the bundle in, registers it and undoes the
 * swap if registration fails. Downloads and copies live in temporary holders owned by the calling
 * method, so a path inside one must be used before its holder goes. Dialog calls are confined to
 * the main thread.
 */
#include "StandaloneApp/ApplicationInstaller.h"

#include <mutex>

#include "Config/IMasterConfig.h"
#include "Dialog/DialogManager.h"
#include "StandaloneApp/StandaloneAppRegistry.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/BundleInfo.h"
#include "Utils/Base/FileEnumerator.h"
#include "Utils/Base/FileUtil.h"
#include "Utils/Base/FixedVersion.h"
#include "Utils/Base/TempFileImpl.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/Compression/Compression.h"
#include "Utils/FileSystem/FileSystem.h"
#include "Utils/FileSystem/SwapInBundle.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Network/HttpRequest.h"
#include "Utils/Network/HttpRequestData.h"
#include "Utils/Network/LoggedUrl.h"
#include "Utils/Paths/PlatformPaths.h"
#include "Utils/Registry/IRegistry.h"
#include "Utils/Security/CodeSignatureChecks.h"
#include "Utils/Security/VerifyAppSignature.h"
#include "Utils/Threading/ThreadId.h"
#include "Utils/Threading/ThreadedTaskDelegator.h"

namespace StandaloneApp {

namespace {

using Utils::Network::UrlForLog;

// The archive is saved in the same folder it is unpacked into, so GetAppPathFromInstaller has to
// skip this name when it looks for the installer.
constexpr char kArchiveName[] = "zip_package";
// The leading space belongs to the suffix: cutting it from "Notes Installer.app" leaves "Notes".
constexpr char kInstallerSuffix[] = " Installer.app";
constexpr char kInstallPrefix[] = "ApplicationInstallerMac::MaybeInstallApplication: ";

enum class DialogKind { Autoupdate = 0, Installation = 1 };

bool IsMainThread()
{
    return Threading::GetCurrentThreadId() == Threading::GetMainThreadID();
}

// Builds the path from the bundle's own name: Notes.app gives Notes.app/Contents/MacOS/Notes. It
// relies on the executable being named like the bundle and does not look at the disk.
Base::FilePath ExecutableOf(const Base::FilePath& bundle)
{
    return bundle.Append("Contents").Append("MacOS").Append(bundle.BaseName().Stem());
}

void DismissDialogOnMainThread(Dialog::DialogId id)
{
    QEL_ASSERT(IsMainThread());
    Dialog::DialogManagerFactory::GetForContext()->DismissDialog(id);
}

// The progress dialog of one download: shown on the main thread by
// OnMainThread when asked for, closed when the holder goes.
class UpdaterDialogWrapper : public std::enable_shared_from_this<UpdaterDialogWrapper> {
public:
    UpdaterDialogWrapper(std::string name, DialogKind kind, bool show)
        : m_name(std::move(name)), m_kind(kind), m_show(show)
    {
    }

    // Runs on whichever thread drops the last reference, which may be a worker, so the dismissal
    // may have to travel to the main thread.
    ~UpdaterDialogWrapper()
    {
        const std::lock_guard lock(m_mutex);
        if (!m_shown) {
            return;
        }
        if (IsMainThread()) {
            DismissDialogOnMainThread(m_dialogId);
        } else {
            // The task carries a copy of the id and not this, because the wrapper no longer exists
            // when the task runs.
            Threading::ThreadedTaskDelegator::GetInstance()->PostTaskToMainThread(
                [id = m_dialogId] { DismissDialogOnMainThread(id); });
        }
    }

    UpdaterDialogWrapper(const UpdaterDialogWrapper&) = delete;
    UpdaterDialogWrapper& operator=(const UpdaterDialogWrapper&) = delete;

    void OnMainThread()
    {
        QEL_ASSERT(IsMainThread());
        // The dialog is optional: with m_show false, m_shown stays false as well and the
        // destructor has nothing to close.
        if (!m_show) {
            return;
        }
        Dialog::Contents contents;
        contents.buttons = {Dialog::Button::OK};
        if (m_kind == DialogKind::Installation) {
            contents.title = "Application instalation";
            contents.header = "Installation of application " + m_name + " is in progress.";
        } else {
            contents.title = "Application autoupdate";
            contents.header = "Autoupdate of application " + m_name + " is in progress.";
        }
        // The id and the flag are set under one lock, the flag last, so the destructor reads them
        // as a pair.
        const std::lock_guard lock(m_mutex);
        m_dialogId = Dialog::DialogManagerFactory::GetForContext()->ShowDialog(
            contents, DialogResultCallback, Dialog::UiEnabled::Yes, Dialog::Result::Ok);
        m_shown = true;
    }

    // Shows the dialog now on the main thread, else from a task that does
    // nothing once the holder is gone.
    void Show()
    {
        if (IsMainThread()) {
            OnMainThread();
            return;
        }
        // Captures a weak reference so that a waiting task does not keep the wrapper alive: if the
        // download ends first, no late dialog appears. If the task has already locked it, the
        // dialog is shown and then closed when the task drops the last reference. weak_from_this
        // needs an object owned by a shared_ptr, so create the wrapper with make_shared.
        Threading::ThreadedTaskDelegator::GetInstance()->PostTaskToMainThread([weak = weak_from_this()] {
            if (const auto holder = weak.lock()) {
                holder->OnMainThread();
            }
        });
    }

    // Static, so that the result can arrive after the wrapper is gone. The result is only logged:
    // pressing OK does not cancel the download.
    static void DialogResultCallback(util::ValueOrError<Dialog::Result> result)
    {
        QEL_ASSERT(IsMainThread());
        if (result.has_error()) {
            QEL_LOG(ERROR, "APP_UPDATER") << "Failed to display ApplicationInstaller's dialog: " << result.get_error();
            return;
        }
        QEL_LOG(INFO, "APP_UPDATER") << "ApplicationInstaller's dialog was dismissed with result: "
                                     << Dialog::ResultToString(result.get_value());
    }

private:
    const std::string m_name;
    const DialogKind m_kind;
    const bool m_show;
    // Has meaning only once m_shown is true; the initial 0 is not used as a marker.
    Dialog::DialogId m_dialogId = 0;
    bool m_shown = false;
    // Guards m_dialogId and m_shown.
    std::mutex m_mutex;
};

util::ValueOrError<Base::FixedVersion> FetchOfferedVersion(const GURL& updateFolder)
{
    // Relative resolution replaces whatever follows the last slash, so the folder URL has to end
    // in a slash for "version" to land inside it.
    const GURL versionUrl = updateFolder.Resolve("version");
    const auto response =
        Utils::Network::CreateHttpRequest()->MakeRequest(Utils::Network::MakeGetRequestData(versionUrl));
    if (response.has_error()) {
        return util::MakeError(
            "Failed to get app version from url '" + UrlForLog(versionUrl) + "': " + response.get_error());
    }
    return Base::FixedVersion::FromString(response.get_value().body);
}

// Finds the application nested in the unpacked installer. Only the top level is listed, and the
// first entry other than the archive decides: "Notes Installer.app" gives Notes
// Installer.app/Contents/Helpers/Application/Notes.app, while another name is an error. The result
// is composed from names, so the caller must check that it exists.
util::ValueOrError<Base::FilePath> GetAppPathFromInstaller(const Base::FilePath& folder)
{
    Base::FileEnumerator entries(folder, false, Base::FileEnumerator::FILES | Base::FileEnumerator::DIRECTORIES);
    const std::string suffix = kInstallerSuffix;
    for (Base::FilePath entry = entries.Next(); !entry.empty(); entry = entries.Next()) {
        const std::string entryName = entry.BaseName().value();
        if (entryName == kArchiveName) {
            continue;
        }
        // The strict size comparison refuses an entry that consists of the suffix alone, which
        // would leave an empty application name.
        if (entryName.size() > suffix.size() && entryName.ends_with(suffix)) {
            const std::string name = entryName.substr(0, entryName.size() - suffix.size());
            return entry.Append("Contents").Append("Helpers").Append("Application").Append(name + ".app");
        }
        return util::MakeError("Unexpected file in the installer: " + entry.value());
    }
    // An empty path ends the loop both at the end of the listing and on a failure, so the error
    // has to be asked for before concluding that there is no installer.
    if (entries.GetError() != 0) {
        return util::MakeError("Failed to enumerate unzipped installer");
    }
    return util::MakeError("Unziped package does not contain an installer");
}

// The newest application offered at the package URL, downloaded, unpacked
// into the temporary folder and checked; none when the installed bundle is
// as new.
util::ValueOrError<std::optional<Base::FilePath>> FetchAndUnzipApplication(const GURL& packageUrl,
    const std::optional<Base::FilePath>& installed, const std::string& name, const IMasterConfig& config,
    Base::TempFile* tempFile, bool show)
{
    const GURL updateFolder = GetAutoupdateUrl(packageUrl);
    const auto offered = FetchOfferedVersion(updateFolder);
    if (offered.has_error()) {
        return util::MakeError(
            "Failed to fetch app version for package url '" + UrlForLog(packageUrl) + "': " + offered.get_error());
    }
    QEL_LOG(INFO, "APP_UPDATER") << "Version from autoupdate server for package url '" << UrlForLog(packageUrl)
                                 << "': " << offered.get_value().ToString();
    // The version comparison comes before the temporary folder, the dialog and the download, so an
    // up-to-date application costs a single small request. Without an installed bundle there is
    // nothing to compare and the download goes ahead.
    if (installed) {
        const auto current = GetBundleVersion(*installed);
        if (current.has_error()) {
            return util::MakeError("Failed to read app version: " + current.get_error());
        }
        QEL_LOG(INFO, "APP_UPDATER") << "Current version of application '" << *installed
                                     << "': " << current.get_value().ToString();
        // Equal versions count as up to date: with 2.1 installed and 2.1 offered, the result is an
        // empty optional, which is a success and not an error.
        if (!(current.get_value() < offered.get_value())) {
            return std::optional<Base::FilePath>();
        }
        QEL_LOG(INFO, "APP_UPDATER") << "Application '" << *installed << "' has newer version. Going to autoupdate";
    }

    // The holder belongs to the caller because the returned path lies inside its folder.
    // Initialize provides the path, and the directory is then created there.
    if (const util::VoidOrError initialized = tempFile->Initialize(); initialized.has_error()) {
        return util::MakeError("Failed to initialize TempFile: " + initialized.get_error());
    }
    const Base::FilePath folder = tempFile->file_name();
    if (const util::VoidOrError created = Base::CreateDirectory(folder); created.has_error()) {
        return util::MakeError("Failed to create temp directory '" + folder.value() + "': " + created.get_error());
    }
    const Base::FilePath archive = folder.Append(kArchiveName);

    // Lives until this function returns, so the success path and the error returns below close the
    // dialog alike.
    const auto dialog = std::make_shared<UpdaterDialogWrapper>(
        name, installed ? DialogKind::Autoupdate : DialogKind::Installation, show);
    dialog->Show();

    // The package sits beside the "version" resource under the version's own text, so an offer of
    // 2.1 is fetched from "2.1" in the same folder.
    const GURL downloadUrl = updateFolder.Resolve(offered.get_value().ToString());
    const std::unique_ptr<Utils::Network::HttpRequest> request = Utils::Network::CreateHttpRequest();
    if (!request->Get(UTF8ToWide(downloadUrl.spec()), archive)) {
        return util::MakeError("Failed to fetch package: " + WideToUTF8(request->GetErrorDescription()));
    }
    if (!Utils::Compression::ExtractZip(archive, folder, Utils::Compression::PackageRules())) {
        return util::MakeError("Failed to unzip fetched file");
    }
    const auto application = GetAppPathFromInstaller(folder);
    if (application.has_error()) {
        return util::MakeError("Failed to get app path from unzipped installer: " + application.get_error());
    }
    // The path was put together from the installer's name, so this is the first look at whether
    // the application is really there.
    if (!Base::DirectoryExists(application.get_value())) {
        return util::MakeError("Expected path '" + application.get_value().value() + "' doesn't exist");
    }
    // The check precedes the return, so a bundle that fails it does not reach a caller.
    const util::VoidOrError verified = Security::VerifyAppSignature(application.get_value(), config);
    if (verified.has_error()) {
        return util::MakeError("Signature verification of package fetched from '" + UrlForLog(downloadUrl) +
            "' failed: " + verified.get_error());
    }
    return std::optional<Base::FilePath>(application.get_value());
}

// The texts that start the errors of PutInPlace.
struct PutInPlaceErrors {
    // Starts the message when the swap fails. It may be empty, in which case the swap's own text
    // stands alone.
    std::string swap;
    // Starts the message when the swap worked but the registry entry could not be written.
    std::string registration;
};

// Puts the bundle at source at destination in one step, the bundle there
// before kept aside; records it under the manifest URL; then removes the
// bundle it replaced. A failed registration puts the previous bundle back
// (or removes the new one when there was none), and the registry keeps its
// entry.
util::VoidOrError PutInPlace(const Base::FilePath& source, Base::BundleTransfer transfer,
    const Base::FilePath& destination, const GURL& manifestUrl, IRegistry& registry, const PutInPlaceErrors& errors)
{
    auto swapped = Base::SwapInBundle(source, destination, transfer);
    if (swapped.has_error()) {
        const Base::BundleSwapError& failure = swapped.get_error();
        // restoreError is filled when the swap could not put the old bundle back either; it is
        // then added after a semicolon so that both causes are reported.
        return util::MakeError(
            errors.swap + failure.text + (failure.restoreError.empty() ? "" : "; " + failure.restoreError));
    }
    // Takes over the holder of the bundle set aside. On success its destruction removes the old
    // version, so it must stay in scope until registration has been decided.
    Base::TempFileImpl previous = std::move(swapped.get_value());
    const util::VoidOrError registered = RegisterApplication(destination, manifestUrl, registry);
    if (!registered.has_error()) {
        return util::Success();
    }
    // A file at the holder's path means that the swap replaced something; otherwise this was a
    // first installation and the new bundle is simply deleted.
    if (Base::PathExists(previous.file_name())) {
        // The new bundle goes with the result of the swap back.
        const auto restored = Base::SwapInBundle(previous.file_name(), destination, Base::BundleTransfer::Rename);
        if (restored.has_error()) {
            QEL_LOG(ERROR, "APP_INSTALLER")
                << "Failed to put the previous version of '" << destination << "' back: " << restored.get_error().text
                << " " << restored.get_error().restoreError;
            // The swap back failed, so the bundle set aside may be the last copy of the previous
            // version. Releasing the holder keeps it on disk instead of deleting it on return.
            previous.Release();
        }
    } else if (const util::VoidOrError removed = Base::DeletePathRecursively(destination); removed.has_error()) {
        QEL_LOG(ERROR, "APP_INSTALLER") << "Failed to remove installed app after failed attempt to add it to registry: "
                                        << removed.get_error();
    }
    // The caller gets the registration error even when the undo failed too; trouble with the undo
    // goes to the log only.
    return util::MakeError(errors.registration + registered.get_error());
}

}  // namespace

class ApplicationInstallerMac : public ApplicationInstaller {
public:
    ApplicationInstallerMac(IMasterConfig* config, IRegistry* registry) : m_config(config), m_registry(registry) { }

    util::ValueOrError<Base::FilePath> InstallApplicationFromPackage(
        const GURL& packageUrl, const std::string& name, bool show) const override
    {
        // Must stay alive through MaybeInstallApplication below, which copies the bundle out of
        // this folder.
        Base::TempFileImpl tempFile(std::make_unique<WorkingFolderFileSystem>());
        // Passing no installed bundle skips the version comparison, so the package is downloaded
        // even if the application is already present. The comparison with what is on disk follows
        // in MaybeInstallApplication.
        const auto fetched = FetchAndUnzipApplication(packageUrl, std::nullopt, name, *m_config, &tempFile, show);
        if (fetched.has_error()) {
            return util::MakeError("Failed to fetch or unzip the package: " + fetched.get_error());
        }
        const std::optional<Base::FilePath>& maybe_fetched_app_path = fetched.get_value();
        // An empty result stands for "up to date", which cannot occur without an installed bundle.
        // The check guards the dereference below if that contract ever changes.
        QEL_ASSERT_REPORT_IF_FALSE(
            maybe_fetched_app_path != std::nullopt, "*maybe_fetched_app_path != std::nullopt", "Assertion failure");
        if (!maybe_fetched_app_path) {
            return util::MakeError("Failed to fetch or unzip the package: no application");
        }
        const auto installed = MaybeInstallApplication(*maybe_fetched_app_path);
        if (installed.has_error()) {
            return util::MakeError("Failed to install fetched application: " + installed.get_error());
        }
        if (installed.get_value()) {
            return *installed.get_value();
        }
        // An empty result means that the same or a newer version is in place. Its path is rebuilt
        // from the same folder and bundle name that MaybeInstallApplication uses for its
        // destination, so keep the two in step.
        return ExecutableOf(Paths::GetBundleDirectoryPath().Append(maybe_fetched_app_path->BaseName()));
    }

    util::ValueOrError<std::optional<Base::FilePath>> MaybeInstallApplication(
        const Base::FilePath& bundle) const override
    {
        // Without this, a path such as "/tmp/Notes.app/" could confuse the extension and name
        // checks that follow.
        const Base::FilePath source = bundle.StripTrailingSeparators();
        // Only a bundle's name is ever joined to the program's folder (never
        // "." or "..").
        if (source.Extension() != ".app") {
            return util::MakeError(kInstallPrefix + source.value() + " is not a valid bundle");
        }
        const Base::FilePath destination = Paths::GetBundleDirectoryPath().Append(source.BaseName());
        // Everything below is read from a private copy, which is then what
        // gets installed.
        Base::TempFileImpl staging(std::make_unique<WorkingFolderFileSystem>());
        // Staging is placed in the destination's own folder, so the final step can be a rename
        // within one directory instead of a copy across volumes.
        if (const util::VoidOrError reserved = staging.InitializeIn(destination.DirName()); reserved.has_error()) {
            return util::MakeError(reserved.get_error());
        }
        const Base::FilePath staged = staging.file_name();
        if (const auto copied = Base::CopyTree(source, staged); copied.has_error()) {
            return util::MakeError(copied.get_error().text);
        }

        // Checks the staged copy and not the source, so a change to the source after copying has
        // no effect on what gets installed. The manifest URL and the version are read only after
        // this, from the same copy.
        const util::VoidOrError verified = Security::VerifyAppSignature(staged, *m_config);
        if (verified.has_error()) {
            return util::MakeError(
                "Signature verification of application '" + source.value() + "' failed: " + verified.get_error());
        }
        const auto manifestUrl = GetBundleInfoPlistString(staged, "ManifestUrl");
        if (manifestUrl.has_error()) {
            return util::MakeError(kInstallPrefix + manifestUrl.get_error());
        }
        const auto version = GetBundleVersion(staged);
        if (version.has_error()) {
            return util::MakeError(kInstallPrefix + version.get_error());
        }
        QEL_LOG(INFO, "APP_INSTALLER") << "Version of application '" << source
                                       << "': " << version.get_value().ToString();

        // A bundle already at the destination has to pass two tests in this order: its signature
        // must come from the maker, then its version must be older. A foreign application that
        // happens to share the name is thus refused and left in place.
        if (Base::DirectoryExists(destination)) {
            const std::string installedAt = "An app named " + source.BaseName().value() + " is already installed at " +
                destination.value() + ". Not overwriting: ";
            const util::BoolOrError byMaker = IsBundleSignedByCorvaneAuthority(destination);
            if (byMaker.has_error()) {
                return util::MakeError(installedAt + "Unable to check for Corvane signature: " + byMaker.get_error());
            }
            if (!byMaker.get_value()) {
                return util::MakeError(installedAt + "App is not signed by Corvane");
            }
            const auto current = GetBundleVersion(destination);
            // An unreadable version does not stop the installation: the signature has already been
            // accepted, so the bundle is taken to be broken or old and gets replaced.
            if (current.has_error()) {
                QEL_LOG(WARNING, "APP_INSTALLER")
                    << "Failed to obtain version from " << destination << ": " << current.get_error()
                    << ". Assuming it's broken or it's an app of the old type";
            } else {
                QEL_LOG(INFO, "APP_INSTALLER")
                    << "Version of application '" << destination << "': " << current.get_value().ToString();
                // Replaces strictly older versions only. With 3.0 in place, a source of 3.0 or 2.9
                // returns the empty optional, and the staged copy is dropped.
                if (!(current.get_value() < version.get_value())) {
                    QEL_LOG(INFO, "APP_INSTALLER")
                        << "Currently installed version is the same or newer. Application will not be installed";
                    return std::optional<Base::FilePath>();
                }
            }
        }

        QEL_LOG(INFO, "APP_INSTALLER") << "Trying to install application '" << source << "' under '" << destination
                                       << "'";
        // Renaming uses up the staged copy, which is not needed again. The swap prefix is empty,
        // so a failed swap is reported in its own words.
        const util::VoidOrError put = PutInPlace(staged, Base::BundleTransfer::Rename, destination,
            GURL(manifestUrl.get_value()), *m_registry, {"", kInstallPrefix});
        if (put.has_error()) {
            return util::MakeError(put.get_error());
        }
        return std::optional<Base::FilePath>(ExecutableOf(destination));
    }

    util::ValueOrError<std::optional<Base::FilePath>> MaybeUpdateApplication(
        const Base::FilePath& executable, const GURL& manifestUrl, const GURL& packageUrl, bool show) const override
    {
        // Climbs three levels, from Notes.app/Contents/MacOS/Notes to Notes.app, the reverse of
        // ExecutableOf.
        const Base::FilePath bundle = executable.DirName().DirName().DirName();
        // Only a bundle beside the program's is ever replaced.
        const auto checked = CheckedBundleFolder(executable);
        // Comes before the download, so a bundle in the wrong place is refused without any network
        // traffic.
        if (checked.has_error()) {
            return util::MakeError(
                "Failed to remove current version of application '" + bundle.value() + "': " + checked.get_error());
        }
        Base::TempFileImpl tempFile(std::make_unique<WorkingFolderFileSystem>());
        // The installed bundle is passed in so that its version is compared with the offer and the
        // dialog speaks of an update. The name shown is the bundle's name without its extension.
        const auto fetched =
            FetchAndUnzipApplication(packageUrl, bundle, bundle.BaseName().Stem(), *m_config, &tempFile, show);
        if (fetched.has_error()) {
            return util::MakeError("Failed to fetch or unzip the package: " + fetched.get_error());
        }
        if (!fetched.get_value()) {
            QEL_LOG(INFO, "APP_UPDATER") << "Application '" << bundle << "' is up-to-date";
            return std::optional<Base::FilePath>();
        }
        const Base::FilePath& newBundle = *fetched.get_value();

        // The version was read from it, so the bundle exists.
        const Base::FilePath current = checked.get_value().value_or(bundle);
        // The new bundle keeps its own name, so an application renamed between versions lands
        // beside the old one: Notes.app may be followed by Memo.app in the same folder.
        const Base::FilePath destination = current.DirName().Append(newBundle.BaseName());
        const std::string moveError = "Failed to move new version of the application: ";
        // After a rename, something else may already occupy the new name. It is refused here,
        // because PutInPlace would replace it.
        if (destination != current && Base::PathExists(destination)) {
            return util::MakeError(moveError + "'" + destination.value() + "' already exists");
        }
        // Copies where MaybeInstallApplication renames: this bundle comes from the download
        // folder, which was not created beside the destination as staging is there. The manifest
        // URL is the caller's and is not read from the new bundle.
        const util::VoidOrError put = PutInPlace(newBundle, Base::BundleTransfer::Copy, destination, manifestUrl,
            *m_registry, {moveError, "Failed to register app in the registry: "});
        if (put.has_error()) {
            return util::MakeError(put.get_error());
        }
        // Under an unchanged name PutInPlace has already removed the old version. After a rename
        // it is deleted here, once the new one is registered, and a failure is only a warning
        // because the new version is already usable.
        if (destination != current) {
            if (const util::VoidOrError removed = Base::DeletePathRecursively(current); removed.has_error()) {
                QEL_LOG(WARNING, "APP_UPDATER")
                    << "Failed to remove previous version of application '" << current << "': " << removed.get_error();
            }
        }
        return std::optional<Base::FilePath>(ExecutableOf(destination));
    }

private:
    // Both pointers are borrowed. They are dereferenced without a null check, so Create must be
    // given valid objects.
    IMasterConfig* m_config;
    IRegistry* m_registry;
};

std::unique_ptr<ApplicationInstaller> ApplicationInstaller::Create(IMasterConfig* config, IRegistry* registry)
{
    return std::make_unique<ApplicationInstallerMac>(config, registry);
}

}  // namespace StandaloneApp
