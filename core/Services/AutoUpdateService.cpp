/*
 * Runs one self-update: cleans up after earlier runs, decides whether a newer bundle is due, swaps
 * it in, launches it and reports the outcome. Init has to come before DoWork, because it builds
 * the URLs that the latest-version discovery requests. DoWork takes either the pinned branch or
 * that discovery; both leave their choice in m_targetVersion and m_packageUrl, which DoUpdate then
 * downloads and installs. Along the way the steps record m_status, m_updateAttempted and fields of
 * m_analyticsEvent, and SendAnalytics reads these, so it belongs after the run.
 */
#include "Services/AutoUpdateService.h"

#include "Analytics/AnalyticsManagerInterface.h"
#include "App/ResourceFactory.h"
#include "Config/IMasterConfig.h"
#include "Utils/Application/ApplicationVersion.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/CommandLine.h"
#include "Utils/Base/FileUtil.h"
#include "Utils/Base/FixedVersion.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/CommandLine/CommandLineInfo.h"
#include "Utils/Download/QELDownloaderImpl.h"
#include "Utils/FileSystem/ProcessFolders.h"
#include "Utils/FileSystem/SwapInBundle.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Paths/PlatformPaths.h"
#include "platform/Process/TestKillPoint.h"

namespace QEL::Service {

namespace {

// Event name under which the collector gets the pinned-version values; apart from the status in
// SendAnalytics, they are set in SelectPinnedVersion.
constexpr wchar_t kQelControlsEvent[] = L"qelControls";
constexpr char kBackupSuffix[] = ".old";

// "CorvaneQEL.app" in the folder of the running bundle.
Base::FilePath BundleDestination()
{
    return Paths::GetBundleDirectoryPath().Append(Paths::GetQelBundleFileName());
}

// The backup name, then the older backup name.
std::vector<Base::FilePath> BackupPaths()
{
    // For "CorvaneQEL.app" this gives "CorvaneQEL.app.old" (suffix appended) and "CorvaneQEL.old"
    // (extension replaced). The order matters: DoUpdate takes the front entry as the name for its
    // own backup, while RemoveLeftovers clears both.
    const Base::FilePath destination = BundleDestination();
    return {Base::FilePath(destination.value() + kBackupSuffix), destination.ReplaceExtension(kBackupSuffix)};
}

// The master configuration must be bound to ResourceFactory before the first call, since the
// pointer is dereferenced unchecked.
IMasterConfig& Config()
{
    return *ResourceFactory().GetMasterConfig();
}

}  // namespace

// Both raw pointers must be non-null and are not owned: the pinned branch writes through the
// collector, and DoUpdate calls the downloader. Whether a selector is passed fixes the branch that
// DoWork takes.
AutoUpdateService::AutoUpdateService(std::wstring rootUrl, std::vector<std::wstring> fallbackUrls,
    std::unique_ptr<AutoUpdate::PinnedVersionSelector> pinnedVersionSelector,
    Analytics::AnalyticsCollector* analyticsCollector, const Utils::Download::QELDownloader* downloader, Host host)
    : m_rootUrl(std::move(rootUrl)),
      m_fallbackUrls(std::move(fallbackUrls)),
      m_pinnedVersionSelector(std::move(pinnedVersionSelector)),
      m_analyticsCollector(analyticsCollector),
      m_analyticsEvent(L"autoupdate", AnalyticsEvent::kQelEventTopic),
      m_downloader(downloader),
      m_host(std::move(host))
{
    QEL_ASSERT(m_analyticsCollector);
}

// A missing root URL ends Init before any URL is built or any leftover removed, with a status that
// makes SendAnalytics report the run even though no update was attempted.
bool AutoUpdateService::Init()
{
    if (m_rootUrl.empty()) {
        QEL_LOG(ERROR, "GENERAL") << "Could not determine the QEL root URL necessary for auto update.";
        m_status = AutoUpdateStatus::RootUrlMissing;
        return false;
    }
    BuildUpdateUrls();
    m_analyticsEvent.SetValue(L"betaChannel", Base::QelValue(Config().GetTrackBetaAutoUpdates()));
    m_analyticsEvent.SetValue(L"assetsUrl", Base::QelValue(m_rootUrl));
    RemoveLeftovers();
    return true;
}

// Every removal is best effort: a failure is logged and the loop goes on, so a folder that cannot
// be deleted does not keep this run from updating.
void AutoUpdateService::RemoveLeftovers() const
{
    for (const Base::FilePath& backup : BackupPaths()) {
        if (!Base::PathExists(backup)) {
            continue;
        }
        QEL_LOG(INFO, "AUTO_UPDATE") << "An old backup version of the QEL exists, removing '" << backup << "'";
        if (const util::VoidOrError removed = Base::DeletePathRecursively(backup); removed.has_error()) {
            QEL_LOG(ERROR, "AUTO_UPDATE")
                << "Failed to remove old application '" << backup << "': " << removed.get_error();
        }
    }
    // An update killed half-way leaves its private folder beside the bundle,
    // or its download's in the temporary directory.
    std::vector<Base::FilePath> leftovers = Base::SwapLeftovers(BundleDestination());
    // Downloads are unpacked in the temporary directory rather than beside the bundle, so the
    // downloader has to name its own leftovers; both lists then go through the same removal.
    const std::vector<Base::FilePath> downloads = Utils::Download::QELDownloaderImpl::InterruptedDownloads();
    leftovers.insert(leftovers.end(), downloads.begin(), downloads.end());
    for (const Base::FilePath& staging : leftovers) {
        QEL_LOG(INFO, "AUTO_UPDATE") << "A staging folder of an interrupted update exists, removing '" << staging
                                     << "'";
        if (const util::VoidOrError removed = Base::RemoveWorkingFolder(staging); removed.has_error()) {
            QEL_LOG(ERROR, "AUTO_UPDATE")
                << "Failed to remove the staging folder '" << staging << "': " << removed.get_error();
        }
    }
}

// Disabling wins over forcing. With both switches given, the conflict is logged as an error and
// the answer is still false; the same holds when the configuration disables updates and the
// command line forces one.
bool AutoUpdateService::AllowUpdateBasedOnInputs() const
{
    const CommandLineInfo& commandLine = *CommandLineInfo::Get();
    const std::string disableSwitch = WideToUTF8(CommandLineInfo::DisableAutoUpdatesSwitch());
    const std::string forceSwitch = WideToUTF8(CommandLineInfo::ForceAutoUpdateSwitch());
    if (commandLine.HasDisableAutoUpdates()) {
        QEL_LOG(INFO, "GENERAL") << "The --" << disableSwitch << " flag was specified, won't try to auto update.";
        if (commandLine.GetForceAutoUpdate()) {
            QEL_LOG(ERROR, "GENERAL") << forceSwitch << " option is specified with " << disableSwitch << " flag";
        }
        return false;
    }
    if (Config().GetDisableAutoUpdates()) {
        QEL_LOG(INFO, "GENERAL")
            << "Disable auto updates was specified via the registry or group policy, won't try to auto update.";
        if (commandLine.GetForceAutoUpdate()) {
            QEL_LOG(ERROR, "GENERAL") << forceSwitch
                                      << " option is specified when auto updates are disabled from registry";
        }
        return false;
    }
    return true;
}

// A false answer covers both "nothing to do" and "failed"; m_status and m_updateAttempted tell
// them apart for SendAnalytics.
bool AutoUpdateService::DoWork()
{
    const bool disabled = CommandLineInfo::Get()->HasDisableAutoUpdates() || Config().GetDisableAutoUpdates();
    m_analyticsEvent.SetValue(L"disabled", Base::QelValue(disabled));
    // Clears the outcome of anything earlier, including a RootUrlMissing left by Init, so from
    // here on the status describes this run alone.
    m_status = AutoUpdateStatus::Ok;
    if (!AllowUpdateBasedOnInputs()) {
        return false;
    }
    // The two branches exclude each other: with a selector, neither the configured endpoint nor
    // the fallback roots are asked for a version, and the package URL comes from the selector.
    if (!m_pinnedVersionSelector) {
        if (!PreProcessAutoUpdate()) {
            return false;
        }
        QEL_LOG(INFO, "GENERAL") << "There's a new version of QEL. Auto updating QEL ...";
    } else if (!SelectPinnedVersion()) {
        return false;
    }
    // Set before the attempt, so that SendAnalytics also reports an update that fails inside
    // DoUpdate.
    m_updateAttempted = true;
    return DoUpdate();
}

bool AutoUpdateService::SelectPinnedVersion()
{
    m_analyticsCollector->SetValue(
        kQelControlsEvent, {L"settings", L"betaChannel"}, Config().GetTrackBetaAutoUpdates());
    const std::optional<AutoUpdate::SelectedVersionData> selected = m_pinnedVersionSelector->SelectVersion();
    if (!selected) {
        QEL_LOG(INFO, "AUTO_UPDATE") << "Failed to fetch highest remote version matching pattern";
        m_analyticsEvent.SetValue(L"targetVersion", Base::QelValue(L"[couldn't fetch]"));
        m_status = AutoUpdateStatus::PinnedVersionUnavailable;
        return false;
    }
    // The selector's version goes through its text form to become a Version, the type that the
    // running version and m_targetVersion have.
    const std::string versionText = selected->version.ToString();
    m_analyticsCollector->SetValue(kQelControlsEvent, {L"versions", L"highestMatching"}, versionText);
    const Version selectedVersion(UTF8ToWide(versionText));
    const Version ownVersion = Utils::Application::GetApplicationVersion();
    const auto record = [&](HighestMatchingToOwn comparison) {
        m_analyticsCollector->SetValue(
            kQelControlsEvent, {L"results", L"highestMatchingToOwn"}, static_cast<int>(comparison));
    };
    if (selectedVersion < ownVersion) {
        record(HighestMatchingToOwn::Lower);
        QEL_LOG(WARNING, "AUTO_UPDATE") << "Highest remote version matching pattern is lower than current version";
        return false;
    }
    if (selectedVersion == ownVersion) {
        record(HighestMatchingToOwn::Same);
        QEL_LOG(INFO, "AUTO_UPDATE") << "Highest remote version matching pattern is the same as current version";
        return false;
    }
    record(HighestMatchingToOwn::Higher);
    QEL_LOG(INFO, "AUTO_UPDATE") << "Updating to new version matching QEL DOS Controls pattern '" << versionText << "'";
    m_analyticsEvent.SetValue(L"targetVersion", Base::QelValue(UTF8ToWide(versionText)));
    // These two members are the whole hand-over to DoUpdate. The URL replaces the one that
    // BuildUpdateUrls prepared in Init.
    m_targetVersion = selectedVersion;
    m_packageUrl = UTF8ToWide(selected->url.spec());
    return true;
}

// The steps depend on their order: download, swap the bundles, drop the download folder, then
// launch. A failure up to the swap returns without launching anything, and a failed launch rolls
// the swap back.
bool AutoUpdateService::DoUpdate()
{
    const util::ValueOrError<Base::FixedVersion> version = Base::FixedVersion::FromVersion(m_targetVersion);
    if (version.has_error()) {
        QEL_LOG(ERROR, "AUTOUPDATE") << "Got wrong version";
        return false;
    }
    // The downloader gets the expected version along with the URL and can answer VersionMismatch,
    // which has a status of its own. So m_targetVersion must name what the URL delivers.
    const Utils::Download::QELDownloadResult downloaded =
        m_downloader->DownloadQEL(version.get_value(), GURL(WideToUTF8(m_packageUrl)));
    if (downloaded.has_error()) {
        m_status = ConvertDownloadStatusCode(downloaded.get_error());
        QEL_LOG(ERROR, "AUTOUPDATE") << "Failed to download new QEL with error code "
                                     << static_cast<int>(downloaded.get_error());
        return false;
    }

    const Base::FilePath bundleFolder = Paths::GetBundleDirectoryPath();
    // The name of the running bundle is looked up separately from the fixed destination name,
    // because the two may differ; the swap is given both.
    const Base::FilePath current = bundleFolder.Append(Paths::GetBundleName());
    const Base::FilePath destination = BundleDestination();
    // The result is kept until the end of the method, since a failed launch below needs it for
    // RollBack.
    auto update = Base::BundleUpdate::Apply(
        downloaded.get_value(), destination, current, BackupPaths().front(), Base::BundleTransfer::Move);
    // The download's private folder: the bundle's working folder's parent.
    const Base::FilePath downloadFolder = downloaded.get_value().DirName().DirName();
    // This runs before the swap's result is examined, so the download folder goes on success and
    // on failure alike. It must not move above Apply, which takes the new bundle out of that
    // folder. A failed removal is only logged and does not fail the update.
    if (const util::VoidOrError removed = Base::RemoveWorkingFolder(downloadFolder); removed.has_error()) {
        QEL_LOG(ERROR, "AUTO_UPDATE") << "Failed to remove the temporary directory '" << downloadFolder
                                      << "': " << removed.get_error();
    }
    if (update.has_error()) {
        const Base::BundleSwapError& error = update.get_error();
        QEL_LOG(ERROR, "GENERAL") << "Failed to rename or copy the file. Error code - " << error.code << ". "
                                  << error.text;
        if (!error.restoreError.empty()) {
            QEL_LOG(ERROR, "GENERAL") << "Failed to put the old QEL back: " << error.restoreError;
        }
        // The swap's own text and code go into the event because FileSystemFailure alone is
        // ambiguous: ConvertDownloadStatusCode also uses it for two download errors, which leave
        // these fields unset.
        m_analyticsEvent.SetValue(L"FilesystemFailureMessage", Base::QelValue(UTF8ToWide(error.text)));
        m_analyticsEvent.SetValue(L"FilesystemFailureCode", Base::QelValue(error.code));
        m_status = AutoUpdateStatus::FileSystemFailure;
        return false;
    }

    // The new copy gets the arguments of this process without the program path, as the path to
    // start is passed separately as the destination.
    const Base::CommandLine::Tokens tokens =
        Base::CommandLine::ForCurrentProcess()->AsTokens(Base::CommandLine::WithBinary::No);
    if (!m_host.launchChild || !m_host.launchChild(destination, tokens)) {
        QEL_LOG(ERROR, "AUTOUPDATE") << "Failed to launch the new QEL, putting the old one back";
        if (const util::VoidOrError restored = update->RollBack(); restored.has_error()) {
            QEL_LOG(ERROR, "AUTOUPDATE") << "Failed to put the old QEL back: " << restored.get_error();
        }
        return false;
    }
    Platform::KillIfTestAsksAfter("child-launched");
    return true;
}

// The switch has no default, so a compiler that checks enum switches can point out a code added
// later. At run time an unlisted value reaches the assertion and is reported as
// PackageFetchFailed.
AutoUpdateStatus AutoUpdateService::ConvertDownloadStatusCode(Utils::Download::DownloadStatusCode code)
{
    using Utils::Download::DownloadStatusCode;
    switch (code) {
    case DownloadStatusCode::Success:
        return AutoUpdateStatus::Ok;
    case DownloadStatusCode::FetchFailed:
        return AutoUpdateStatus::PackageFetchFailed;
    case DownloadStatusCode::ExtractFailed:
        return AutoUpdateStatus::PackageExtractFailed;
    case DownloadStatusCode::SignatureVerificationFailed:
        return AutoUpdateStatus::PackageSignatureInvalid;
    case DownloadStatusCode::VersionMismatch:
        return AutoUpdateStatus::PackageVersionMismatch;
    // Both codes concern the local disk rather than the package, so they share the status of a
    // failed swap.
    case DownloadStatusCode::TempDirUnavailable:
    case DownloadStatusCode::UniqueNameFailed:
        return AutoUpdateStatus::FileSystemFailure;
    }
    QEL_ASSERT_REPORT_IF_FALSE(false, "false", "Unknown download status code");
    return AutoUpdateStatus::PackageFetchFailed;
}

void AutoUpdateService::SendAnalytics()
{
    // An up-to-date, disabled or lower-pinned run has status Ok and no attempt, so nothing is
    // sent. A pinned version that could not be fetched is sent with status 8 although no attempt
    // was made, and a completed update is sent with 0.
    if (!m_updateAttempted && m_status == AutoUpdateStatus::Ok) {
        return;
    }
    const int status = static_cast<int>(m_status);
    if (m_pinnedVersionSelector) {
        m_analyticsCollector->SetValue(kQelControlsEvent, {L"results", L"autoupdate"}, status);
    }
    m_analyticsEvent.SetValue(L"status", Base::QelValue(status));
    // The manager is asked for only now, and the shared pointer keeps it alive while the event is
    // queued. Without one the event is dropped with a warning, but the collector value above has
    // already been recorded.
    if (const std::shared_ptr<AnalyticsManagerInterface> manager =
            m_host.analyticsManager ? m_host.analyticsManager() : nullptr) {
        manager->QueueAnalyticsEvent(m_analyticsEvent);
    } else {
        QEL_LOG(WARNING, "AUTOUPDATE") << "No analytics manager, the autoupdate event is not queued";
    }
}

}  // namespace QEL::Service
