/*
 * Picks the URL that assets come from, runs one self-update attempt, and decides whether the
 * running version may be used under a pinned version pattern. The update attempt reads its root
 * URL straight from the master config, so it does not depend on ChooseAssetsUrl having run. The
 * optional m_dosQelVersionPattern drives both the selector handed to the update service and the
 * check on the program's own version; without a pattern neither has any effect.
 */
#include "CorvaneQEL.h"

#include "Assets/QelAssetUrlBuilder.h"
#include "AutoUpdate/AutoupdateEndpointFetcher.h"
#include "Services/AutoUpdateService.h"
#include "Utils/Application/ApplicationVersion.h"
#include "Utils/Base/CommandLine.h"
#include "Utils/Base/FixedVersion.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/Common/Common.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Network/UrlHelpers.h"
#include "Utils/Paths/PlatformPaths.h"

namespace {

// Compared with the start of the executable's file name, case included, so a suffix is fine:
// "qel-installer-2.0" counts, "qel-installe" does not.
constexpr char kInstallerFileNamePrefix[] = "qel-installer";
constexpr unsigned kAutoUpdateWaitSeconds = 120;

}  // namespace

// Sets m_assetsUrl from the config, or from the default when nothing is configured or the value is
// not a valid URL.
void CorvaneQEL::ChooseAssetsUrl()
{
    const std::wstring configured = m_masterConfig.GetAssetsUrl();
    if (!configured.empty()) {
        m_assetsUrl = configured;
        // Records that a value was configured, not that it was usable: it stays true when the
        // check below falls back to the default. Nothing here sets it back to false.
        m_isAssetsUrlConfigured = true;
    } else {
        m_assetsUrl = m_masterConfig.GetDefaultAssetsUrl();
    }
    if (!Utils::Network::IsValidStandardUrl(m_assetsUrl)) {
        QEL_LOG(ERROR, "GENERAL") << "The assets URL specified is invalid" << m_assetsUrl
                                  << ". Ignoring it and using default.";
        m_assetsUrl = m_masterConfig.GetDefaultAssetsUrl();
    }
    QEL_LOG(INFO, "VERBOSE") << "\tUsing assetsUrl: " << m_assetsUrl;
}

// Returns AutoUpdated only if the service reports success within the wait; a folder without write
// access and a run with nothing to install both give FailedToAutoUpdate.
StatusCode CorvaneQEL::AutoUpdate()
{
    const Base::FilePath workingDirectory = Paths::GetBundleDirectoryPath();
    QEL_LOG(INFO, "GENERAL") << "[Working Directory] - " << workingDirectory;
    // Checked before the service exists, so in a read-only folder no request is made and no file
    // is touched.
    if (!Utils::Common::HasWriteAccess(workingDirectory)) {
        QEL_LOG(ERROR, "GENERAL") << "The QEL working directory does not have sufficient access: " << workingDirectory;
        return StatusCode::FailedToAutoUpdate;
    }
    QEL_LOG(INFO, "GENERAL") << "Working dir has sufficient access !";

    const std::wstring defaultUrl = m_masterConfig.GetDefaultAssetsUrl();
    std::wstring rootUrl = m_masterConfig.GetAssetsUrl();
    if (rootUrl.empty())
        rootUrl = defaultUrl;
    std::vector<std::wstring> fallbackUrls;
    // Fallback URLs go only with the default root; a custom root is used alone. The comparison is
    // on the exact text, and m_cache must be set whenever it holds.
    if (rootUrl == defaultUrl)
        fallbackUrls = m_cache->GetQelFallbackUrls();

    // The callbacks capture this and the service gets raw pointers to the collector and
    // downloader, so this object and those members must outlive the service.
    QEL::Service::AutoUpdateService service(rootUrl, std::move(fallbackUrls), MakePinnedVersionSelector(rootUrl),
        m_analyticsCollector.get(), &m_qelDownloader,
        {.launchChild =
                [this](const Base::FilePath& program, const Base::CommandLine::Tokens& tokens) {
                    return LaunchChildProcess(program, std::nullopt, tokens);
                },
            .analyticsManager = [this] { return GetAnalyticsManager(); }});
    service.Start();
    service.SendAnalytics();
    // Taken out of the collector after the start and queued before the wait, so the event is
    // reported even when the update then fails.
    if (m_analyticsCollector && m_analyticsManager) {
        if (std::optional<Base::QelValue::Dict> controls = m_analyticsCollector->ExtractEvent(L"qelControls"))
            m_analyticsManager->QueueAnalyticsEvent(AnalyticsEvent(L"qelControls", std::move(*controls)));
    }
    if (service.Wait(kAutoUpdateWaitSeconds)) {
        QEL_LOG(INFO, "GENERAL") << "Successfully auto-updated";
        return StatusCode::AutoUpdated;
    }
    QEL_LOG(ERROR, "GENERAL") << "Failed to auto-update";
    return StatusCode::FailedToAutoUpdate;
}

// Gives null both when no version is pinned and when no URL builder can be made from rootUrl; only
// the second case logs a warning.
std::unique_ptr<AutoUpdate::PinnedVersionSelector> CorvaneQEL::MakePinnedVersionSelector(
    const std::wstring& rootUrl) const
{
    if (!m_dosQelVersionPattern) {
        return nullptr;
    }
    std::string error;
    std::unique_ptr<Assets::QelAssetUrlBuilder> builder =
        Assets::CreateQelAssetUrlBuilder(GURL(WideToUTF8(rootUrl)), &error);
    if (!builder) {
        QEL_LOG(WARNING, "AUTOUPDATE") << "Unable to construct QEL asset URL builder: " << error;
        return nullptr;
    }
    return std::make_unique<AutoUpdate::PinnedVersionSelector>(AutoUpdate::ShouldTrackBetaAutoUpdates(&m_masterConfig),
        *m_dosQelVersionPattern, AutoUpdate::AutoupdateEndpointFetcher::Create(std::move(builder)),
        m_analyticsCollector.get());
}

bool CorvaneQEL::IsOwnVersionForbiddenByPinnedVersionPattern() const
{
    const util::ValueOrError<Base::FixedVersion> ownVersion =
        Base::FixedVersion::FromVersion(Utils::Application::GetApplicationVersion());
    // An own version that cannot be parsed cannot be compared, so it is allowed rather than
    // blocked.
    if (ownVersion.has_error()) {
        QEL_LOG(WARNING, "AUTO_UPDATE") << "Unable to parse own version, QEL DOS Controls disabled: "
                                        << ownVersion.get_error();
        return false;
    }
    if (!m_dosQelVersionPattern)
        return false;
    const bool matches = m_dosQelVersionPattern->Matches(ownVersion.get_value());
    QEL_LOG(WARNING, "AUTO_UPDATE") << "Current QEL version " << ownVersion.get_value().ToString() << " "
                                    << (matches ? "matches" : "doesn't match")
                                    << " the version pattern configured with QEL DOS Controls "
                                    << m_dosQelVersionPattern->ToString();
    if (IsRunningAsInstaller()) {
        QEL_LOG(INFO, "AUTO_UPDATE") << "Running as installer, allowing own version "
                                     << ownVersion.get_value().ToString();
        return false;
    }
    return !matches;
}

bool CorvaneQEL::IsRunningAsInstaller()
{
    const Base::CommandLine* commandLine = Base::CommandLine::ForCurrentProcess();
    if (!commandLine)
        return false;
    // BaseName drops the folders, so "/tmp/qel-installer/CorvaneQEL" is not an installer.
    return commandLine->GetBinary().BaseName().AsUTF8().starts_with(kInstallerFileNamePrefix);
}
