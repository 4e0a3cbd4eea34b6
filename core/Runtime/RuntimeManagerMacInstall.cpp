/*
 * Resolves a release channel to a version and installs runtimes from a downloaded archive. Install
 * calls FetchRuntime, which checks the URL, version and archive, then has DownloadArchive and
 * InstallStagedArchive do their work inside a StagingFolder. Only the final rename makes a
 * version's folder appear, so a failure at an earlier step leaves nothing new outside the staging
 * folder. IsInstalled looks at the disk each time, and both ResolveVersion and FetchRuntime depend
 * on its answer.
 */
#include "Runtime/RuntimeManagerMac.h"

#include <memory>
#include <optional>
#include <string>

#include "Assets/RuntimeAssetUrlBuilder.h"
#include "Assets/RuntimeZipAsset.h"
#include "Config/IMasterConfig.h"
#include "Runtime/RuntimePathProvider.h"
#include "Utils/Base/FileUtil.h"
#include "Utils/Base/FixedVersion.h"
#include "Utils/Base/OsArchitecture.h"
#include "Utils/Compression/Compression.h"
#include "Utils/FileSystem/ProcessFolders.h"
#include "Utils/Log/QelLog.h"
#include "Utils/MatchPattern/base/strings/StringUtil.h"
#include "Utils/MatchPattern/base/strings/UtfConversions.h"
#include "Utils/Network/HttpRequestLinux.h"
#include "Utils/Network/LoggedUrl.h"
#include "Utils/Paths/PathProviderFactory.h"
#include "Utils/Security/VerifyAppSignature.h"
#include "platform/Dialog/DialogPresenter.h"
#include "platform/Http/HttpTransport.h"

namespace QEL {

namespace {

using Platform::HttpTransport;

// The transport's bound on a download to a file is chosen for what a
// runtime archive may unpack to: an archive within it can reach that bound.
static_assert(HttpTransport::kMaxDownloadBytes > Utils::Compression::kMaxPackageSize);

constexpr char kRuntimeBundleName[] = "Corvane.app";
constexpr char kUnpackedFolderName[] = "unpacked";
constexpr char kSetAsideFolderName[] = "incomplete";
// Used both to name new staging folders and to find those of ended processes; the two uses must
// agree or leftovers are not recognized.
constexpr char kStagingPrefix[] = "qel-";

// The folder given is the one that holds the bundle. For staging.Unpacked() the result ends in
// "unpacked/Corvane.app/Contents/MacOS/Corvane".
Base::FilePath RuntimeExecutablePath(const Base::FilePath& versionFolder)
{
    return versionFolder.Append(kRuntimeBundleName).Append("Contents").Append("MacOS").Append("Corvane");
}

// A private folder (mode 0700) inside the runtimes folder where one install
// downloads and unpacks before the version's folder is put in place; removed
// with everything in it when the install ends, whatever its outcome. Its name
// carries the process id ("qel-<pid>-..."), so that the folder of a killed
// install is known as a leftover.
class StagingFolder {
public:
    // A new staging folder, or no value (after an ERROR record).
    static std::optional<StagingFolder> Create(const Base::FilePath& runtimesFolder)
    {
        // The runtimes folder may not exist before the first install, and the staging folder is
        // made inside it.
        const util::VoidOrError created = Base::CreateDirectory(runtimesFolder);
        if (created.has_error()) {
            QEL_LOG(ERROR, "RUNTIME_MANAGER")
                << "Failed to create the runtimes folder '" << runtimesFolder << "': " << created.get_error();
            return std::nullopt;
        }
        Base::FilePath archive;
        // Answers the path for the archive inside a newly made folder; the folder itself is later
        // derived from that path with DirName.
        if (!Base::CreateTemporaryFileNameIn(runtimesFolder, &archive, Base::ProcessFolderPrefix(kStagingPrefix))) {
            QEL_LOG(ERROR, "RUNTIME_MANAGER") << "Failed to create a staging folder in '" << runtimesFolder << "'";
            return std::nullopt;
        }
        return StagingFolder(archive);
    }

    // The source is emptied so that its destructor does not remove the folder the new object now
    // owns. Create relies on this, since its return value is moved into the optional.
    StagingFolder(StagingFolder&& other) noexcept : m_archive(std::move(other.m_archive))
    {
        other.m_archive = Base::FilePath();
    }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    StagingFolder& operator=(StagingFolder&&) = delete;

    ~StagingFolder()
    {
        // An empty path marks a moved-from object, which owns no folder.
        if (m_archive.empty()) {
            return;
        }
        const util::VoidOrError removed = Base::RemoveWorkingFolder(Folder());
        // A destructor can only log this. The folder's name still carries the process id, so
        // RemoveInterruptedInstalls can pick it up once this process has ended.
        if (removed.has_error()) {
            QEL_LOG(ERROR, "RUNTIME_MANAGER")
                << "Failed to remove the staging folder '" << Folder() << "': " << removed.get_error();
        }
    }

    Base::FilePath Folder() const { return m_archive.DirName(); }
    const Base::FilePath& Archive() const { return m_archive; }
    // Does not exist until the archive is extracted, and is gone again after a successful install,
    // because InstallStagedArchive renames it to the version's folder.
    Base::FilePath Unpacked() const { return Folder().Append(kUnpackedFolderName); }
    Base::FilePath SetAside() const { return Folder().Append(kSetAsideFolderName); }

private:
    explicit StagingFolder(Base::FilePath archive) : m_archive(std::move(archive)) { }

    // The only state: the other paths are computed from it, and whether it is empty tells whether
    // there is a folder to remove.
    Base::FilePath m_archive;
};

// Downloads the archive to the file, showing its progress in the download
// window, whose Cancel button ends the download (userDidCancel). Fails on a
// transport error (time-outs, the transport's floor on the average rate and
// its bound in bytes included, and a body without an announced length,
// refused at its headers) and on a status other than 200.
bool DownloadArchive(
    const GURL& url, const Base::FilePath& archive, const std::string& versionText, bool& userDidCancel)
{
    QEL_LOG(INFO, "VERBOSE") << "Downloading runtime from " << Utils::Network::UrlForLog(url);
    const std::shared_ptr<Platform::DialogPresenter> presenter = Platform::DialogPresenter::Current();
    HttpTransport::Options options = Utils::Network::HttpRequestLinux::TransportOptions(true, true);
    options.requireLength = true;
    // The window goes before the transport its Cancel button stops.
    HttpTransport transport(options);
    // Declared after the transport so that it is destroyed first; the cancel handler holds a
    // reference to the transport.
    const std::unique_ptr<Platform::DownloadProgress> window =
        presenter->ShowDownloadProgress("Fetching runtime " + versionText);
    window->SetCancelHandler([&transport] { transport.Cancel(); });
    const HttpTransport::Outcome outcome = transport.Download(
        {HttpTransport::Method::Get, url.spec(), Utils::Network::HttpRequestLinux::StandardHeaders(), {}},
        archive.value(),
        [&window](std::uint64_t received, std::optional<std::uint64_t> total) { window->Update(received, total); });
    // Tested before the general error branch, because a cancel also arrives as an error. The user
    // who pressed Cancel gets no message box, and the flag travels through Install to the
    // observer.
    if (outcome.has_error() && outcome.get_error().kind == HttpTransport::ErrorKind::Cancelled) {
        QEL_LOG(INFO, "VERBOSE") << "The user cancelled the runtime download";
        userDidCancel = true;
        return false;
    }
    if (outcome.has_error()) {
        QEL_LOG(ERROR, "VERBOSE") << "The runtime download ended early: " << outcome.get_error().description;
        presenter->ShowMessageBox(Platform::MessageBoxStyle::Error, "got error");
        return false;
    }
    // An HTTP error answer is still a completed transfer, so a 404 page, for example, gets past
    // the checks above and must be stopped here before it is taken for an archive.
    if (outcome->status != 200) {
        QEL_LOG(ERROR, "VERBOSE") << "HTTP status not 200, received status: " << outcome->status;
        return false;
    }
    return true;
}

// Unpacks the staged archive, checks the runtime's signature and puts the
// version's folder in place by one rename; an incomplete folder of that name
// is first moved aside into the staging folder.
bool InstallStagedArchive(
    const StagingFolder& staging, const Base::FilePath& versionFolder, const IMasterConfig& config)
{
    QEL_LOG(INFO, "VERBOSE") << "Extracting runtime to " << versionFolder;
    // Only the bundle is installed: an archive holding anything beside it is
    // refused before that entry is written.
    std::string why;
    if (!Utils::Compression::ExtractZip(
            staging.Archive(), staging.Unpacked(), Utils::Compression::PackageRules(kRuntimeBundleName), &why)) {
        QEL_LOG(ERROR, "RUNTIME_MANAGER") << "The runtime archive cannot be installed: " << why;
        QEL_LOG(ERROR, "VERBOSE") << "Failed to unzip runtime.";
        return false;
    }
    // Looks for the same executable that decides whether a runtime counts as installed, so an
    // archive without it fails here instead of leaving a version folder that would be fetched
    // again each time.
    const Base::FilePath executable = RuntimeExecutablePath(staging.Unpacked());
    if (!Base::PathExists(executable)) {
        QEL_LOG(ERROR, "RUNTIME_MANAGER") << "The runtime archive holds no '" << executable << "'";
        return false;
    }
    const Base::FilePath bundle = staging.Unpacked().Append(kRuntimeBundleName);
    // Done while the bundle is still in the staging folder: a runtime that fails the check is
    // deleted with it and never reaches the version's folder.
    const util::VoidOrError verified = Security::VerifyAppSignature(bundle, config);
    if (verified.has_error()) {
        QEL_LOG(ERROR, "RUNTIME_MANAGER")
            << "Verification of the signature of the runtime '" << bundle << "' failed: " << verified.get_error();
        return false;
    }
    // FetchRuntime comes here only after IsInstalled answered false, so a folder that exists
    // already was found without its executable.
    if (Base::PathExists(versionFolder)) {
        QEL_LOG(WARNING, "RUNTIME_MANAGER") << "Replacing the incomplete runtime folder '" << versionFolder << "'";
        // The old folder is moved, not deleted in place, which frees the name in one step; it
        // disappears later with the staging folder. If the rename below then fails, the version
        // has no folder at all and the next install starts afresh.
        const util::VoidOrError setAside = Base::Move(versionFolder, staging.SetAside());
        if (setAside.has_error()) {
            QEL_LOG(ERROR, "RUNTIME_MANAGER")
                << "Failed to move the incomplete runtime folder '" << versionFolder << "': " << setAside.get_error();
            return false;
        }
    }
    // Must stay the last step, because IsInstalled accepts a version as soon as its executable
    // exists. The whole "unpacked" folder takes the version's name, so the bundle ends up directly
    // inside it.
    const util::VoidOrError moved = Base::Move(staging.Unpacked(), versionFolder);
    if (moved.has_error()) {
        QEL_LOG(ERROR, "RUNTIME_MANAGER")
            << "Failed to move the runtime into '" << versionFolder << "': " << moved.get_error();
        return false;
    }
    return true;
}

}  // namespace

void RuntimeManagerMac::RemoveInterruptedInstalls()
{
    const Base::FilePath runtimesFolder = Runtime::GetRuntimeInstallationsDir();
    // Only folders whose process has ended are listed, so an install running in another process
    // keeps its folder. A failed removal is logged and the loop goes on with the next one.
    for (const Base::FilePath& staging : Base::FoldersOfEndedProcesses(runtimesFolder, kStagingPrefix)) {
        QEL_LOG(INFO, "RUNTIME_MANAGER") << "Removing the staging folder of an interrupted install '" << staging << "'";
        if (const util::VoidOrError removed = Base::RemoveWorkingFolder(staging); removed.has_error()) {
            QEL_LOG(ERROR, "RUNTIME_MANAGER")
                << "Failed to remove the staging folder '" << staging << "': " << removed.get_error();
        }
    }
}

// Resolves twice: first with the cache allowed, then, unless skipRefresh is set, without it. Only
// a failure of the first resolution is an error for the caller.
Version RuntimeManagerMac::ResolveVersion(const std::wstring& assetsUrl, const std::wstring& runtimeVersion,
    bool forceLatest, std::wstring& error, bool skipRefresh)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    const Version first = m_versionResolver.GetVersion(assetsUrl, runtimeVersion, true);
    if (!first.IsValid()) {
        error = L"Unable to resolve runtime version using the supplied assets URL: " +
            Utils::Network::UrlForLog(assetsUrl) + L" and runtime version: " + runtimeVersion;
        return first;
    }
    QEL_LOG(INFO, "GENERAL") << "Resolved '" << runtimeVersion << "' to the runtime version: " << first.ToString()
                             << " -- Using Cache";
    if (skipRefresh) {
        return first;
    }

    const Version latest = m_versionResolver.GetVersion(assetsUrl, runtimeVersion, false);
    // A failed refresh is not an error: the cached answer is still valid, so a channel that
    // resolved before stays usable.
    if (!latest.IsValid()) {
        QEL_LOG(INFO, "GENERAL") << "Unable to resolve '" << runtimeVersion
                                 << "' to a runtime version -- Ignoring Cache";
        QEL_LOG(INFO, "GENERAL") << "Falling back to the cached resolved release channel version instead: "
                                 << first.ToString();
        return first;
    }
    QEL_LOG(INFO, "GENERAL") << "Resolved '" << runtimeVersion << "' to the runtime version: " << latest.ToString()
                             << " -- Ignoring Cache";
    if (!(latest != first)) {
        return first;
    }

    QEL_LOG(INFO, "GENERAL") << "Release channel " << runtimeVersion << " located at "
                             << Utils::Network::UrlForLog(assetsUrl) << " has changed.";
    if (forceLatest) {
        QEL_LOG(INFO, "GENERAL") << "App requested to always force using the latest release channel version.";
        return latest;
    }
    if (!IsInstalled(first)) {
        QEL_LOG(INFO, "GENERAL") << "App didn't request to always force using the latest release channel version, "
                                    "but the cached version is not installed.";
        return latest;
    }
    QEL_LOG(INFO, "GENERAL") << "The cached version " << first.ToString() << " is installed, updating latest version "
                             << latest.ToString() << " in the background.";
    // The result is ignored, since the installed cached version is returned either way. With a
    // null observer there is no report of a failure.
    Install(assetsUrl, latest, error, nullptr);
    return first;
}

// Success is told by the return value alone. A failure is also reported to the observer, before
// this method returns; RuntimeManagerAdapter relies on that order to complete its waiting
// requests.
bool RuntimeManagerMac::Install(const std::wstring& assetsUrl, const Version& version, std::wstring& error,
    std::shared_ptr<IRuntimeManagerInstallObserver> observer)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    bool userDidCancel = false;
    if (FetchRuntime(assetsUrl, version, userDidCancel)) {
        return true;
    }
    // The same text stands for every cause, whether a bad URL, a cancel or a failed signature
    // check; the details are only in the log.
    error = L"Failed to download runtime";
    if (observer) {
        observer->OnRuntimeInstallComplete(
            version, false, userDidCancel, Runtime::GetRuntimeVersionDir(version), error);
    }
    return false;
}

// Checks only that the executable exists. It does not check the signature again, which is why the
// version's folder must appear complete and already verified.
bool RuntimeManagerMac::IsInstalled(const Version& version) const
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    const auto paths = Runtime::RuntimePathProvider::Create(Paths::PathProviderFactory::GetForContext());
    if (!Base::PathExists(paths->GetExecutablePath(version))) {
        return false;
    }
    QEL_LOG(INFO, "VERBOSE") << "Runtime " << version.ToString() << " is already installed.";
    return true;
}

// userDidCancel is only ever set to true here, so the caller must start it as false.
bool RuntimeManagerMac::FetchRuntime(const std::wstring& assetsUrl, const Version& version, bool& userDidCancel) const
{
    const GURL assets{base::StringPiece16(assetsUrl)};
    if (!assets.is_valid()) {
        QEL_LOG(ERROR, "RUNTIME_MANAGER")
            << "The assets URL is invalid: '" << Utils::Network::UrlForLog(assetsUrl) << "'";
        return false;
    }
    // The URL builder needs the version in this form, so one that cannot be converted ends the
    // install before any request for the archive.
    const util::ValueOrError<Base::FixedVersion> fixedVersion = Base::FixedVersion::FromVersion(version);
    if (fixedVersion.has_error()) {
        QEL_LOG(ERROR, "RUNTIME_MANAGER")
            << "Unable to parse runtime version: " << version.ToString() << ". " << fixedVersion.get_error();
        return false;
    }
    std::string builderError;
    const std::unique_ptr<Assets::RuntimeAssetUrlBuilder> builder =
        Assets::CreateRuntimeAssetUrlBuilder(assets, &builderError);
    if (!builder) {
        QEL_LOG(ERROR, "RUNTIME_MANAGER") << "Unable to construct url builder: " << builderError;
        return false;
    }
    const util::ValueOrError<GURL> archiveUrl =
        builder->GetZipEndpointForArchitecture(fixedVersion.get_value(), Base::GetOsArchitecture());
    if (archiveUrl.has_error()) {
        QEL_LOG(ERROR, "RUNTIME_MANAGER") << archiveUrl.get_error();
        return false;
    }
    // Two separate failures follow: the check itself could not be made, or it was made and the
    // asset is not a runtime archive.
    const util::ValueOrError<bool> isArchive = Assets::IsRuntimeZipAsset(archiveUrl.get_value());
    if (isArchive.has_error()) {
        QEL_LOG(ERROR, "RUNTIME_MANAGER") << "Failed to find Runtime zip: " << isArchive.get_error();
        return false;
    }
    if (!isArchive.get_value()) {
        QEL_LOG(ERROR, "RUNTIME_MANAGER") << "The asset at " << Utils::Network::UrlForLog(archiveUrl.get_value())
                                          << " didn't look like a Runtime zip";
        return false;
    }
    // Comes after the endpoint checks, so even an installed version answers false when its archive
    // cannot be confirmed there. What an installed version saves is the download and the
    // unpacking.
    if (IsInstalled(version)) {
        return true;
    }

    const Base::FilePath versionFolder = Runtime::GetRuntimeVersionDir(version);
    // Lives until this method returns, so the archive and whatever is left of the unpacked files
    // are removed on success and on failure alike.
    const std::optional<StagingFolder> staging = StagingFolder::Create(Runtime::GetRuntimeInstallationsDir());
    bool installed = false;
    // Without a staging folder neither branch runs and installed stays false; Create has already
    // logged the reason.
    if (staging &&
        !DownloadArchive(archiveUrl.get_value(), staging->Archive(), fixedVersion->ToString(), userDidCancel)) {
        QEL_LOG(ERROR, "VERBOSE") << "Failed to fetch runtime.";
    } else if (staging) {
        installed = InstallStagedArchive(*staging, versionFolder, *m_masterConfig);
    }
    QEL_LOG(INFO, "VERBOSE") << (installed ? "Successfully installed the runtime." : "Failed to install the runtime.");
    return installed;
}

}  // namespace QEL
