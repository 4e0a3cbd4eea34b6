#pragma once

// One self-update run of the program at start-up: finds the version due
// (pinned by the desktop owner, or the latest published one), has the
// downloader fetch and check its package, puts the new bundle in place of the
// running one and launches it.
//
// Guarantees:
// - The bundle folder holds a whole "CorvaneQEL.app", old or new, at every
//   moment. The bundle that ran is kept under the backup name
//   "CorvaneQEL.app.old" until the new copy has been launched; any failure
//   before that puts it back under its own name and removes the new one.
// - DoWork answers true only when the new copy was launched.
// - Init removes the backups and the staging folders of earlier updates.
// - The "autoupdate" event is sent only after an attempt or with a status
//   other than Ok.
// - Fallback roots (named by applications' manifests) are asked only over
//   HTTPS, redirects included, and only ever lead to a version newer than
//   the running one: the force marker and --force-auto-update count for the
//   configured endpoint's answer alone.
// - The configured endpoint's version request has the HTTP client's own
//   bound (a minute). Each fallback root's request ends within
//   kRequestTimeLimit, and the fallback roots together within
//   kFallbackStepTimeLimit (they are asked at the same time); the log names
//   each root that did not answer or was not asked.
//
// The latest-version discovery (GetPlatformUpdatePath, BuildUpdateUrls,
// PreProcessAutoUpdate and its helpers) reads the configuration the main
// object binds to ResourceFactory and the process's CommandLineInfo.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Analytics/AnalyticsCollector.h"
#include "Analytics/AnalyticsEvent.h"
#include "AutoUpdate/PinnedVersionSelector.h"
#include "Service/IService.h"
#include "Utils/Application/Version.h"
#include "Utils/Base/CommandLine.h"
#include "Utils/Base/FilePath.h"
#include "Utils/Download/QELDownloader.h"

class AnalyticsManagerInterface;

namespace QEL::Service {

// The recorded outcome of a run; the number is what reaches the analytics.
enum class AutoUpdateStatus : std::int32_t {
    Ok = 0,
    LatestVersionUnavailable = 1,
    PackageFetchFailed = 2,
    PackageExtractFailed = 3,
    PackageSignatureInvalid = 4,
    PackageVersionMismatch = 5,
    FileSystemFailure = 6,
    RootUrlMissing = 7,
    PinnedVersionUnavailable = 8,
};

// How the pinned version compares with the running one ("qelControls" /
// "results" / "highestMatchingToOwn").
enum class HighestMatchingToOwn : int {
    Lower = 0,
    Same = 1,
    Higher = 2,
};

class AutoUpdateService : public IService {
public:
    static constexpr std::chrono::milliseconds kRequestTimeLimit{std::chrono::seconds(10)};
    static constexpr std::chrono::milliseconds kFallbackStepTimeLimit{std::chrono::seconds(20)};

    // What a run reaches of the program: the start of the new copy (true once
    // it started) and the analytics manager the "autoupdate" event goes to.
    // An empty member counts as a failed start and as no manager.
    struct Host {
        std::function<bool(const Base::FilePath& program, const Base::CommandLine::Tokens& tokens)> launchChild;
        std::function<std::shared_ptr<AnalyticsManagerInterface>()> analyticsManager;
    };

    // The selector is there only when the desktop owner pinned a version; the
    // collector and the downloader outlive the service.
    AutoUpdateService(std::wstring rootUrl, std::vector<std::wstring> fallbackUrls,
        std::unique_ptr<AutoUpdate::PinnedVersionSelector> pinnedVersionSelector,
        Analytics::AnalyticsCollector* analyticsCollector, const Utils::Download::QELDownloader* downloader, Host host);

    // Queues the "autoupdate" event (and, with a selector, records the status
    // under "qelControls") when an update was attempted or failed.
    void SendAnalytics();

    // "/qel/mac/arm64-x64/": the folder of the version texts and packages
    // below a root.
    static std::wstring GetPlatformUpdatePath();

    static AutoUpdateStatus ConvertDownloadStatusCode(Utils::Download::DownloadStatusCode code);

protected:
    bool Init() override;
    bool DoWork() override;

private:
    friend class AutoUpdateServiceTest;

    // False, with its reasons logged, when the switch or the configuration
    // disables updates.
    bool AllowUpdateBasedOnInputs() const;
    // The pinned branch: true when the pinned version is higher than the
    // running one, with m_targetVersion and m_packageUrl naming it.
    bool SelectPinnedVersion();
    // Downloads m_targetVersion from m_packageUrl, swaps it in and launches
    // it.
    bool DoUpdate();
    // Removes the backups and the staging folders beside the running bundle.
    void RemoveLeftovers() const;

    // The latest-version and package URLs below m_rootUrl, for the channel
    // the configuration tracks.
    void BuildUpdateUrls();
    // True when an update is due: m_targetVersion and m_packageUrl then name
    // it. Otherwise m_status tells why not (0 when already up to date).
    bool PreProcessAutoUpdate();
    // The fallback root that published the highest valid version, with its
    // answer in body and version; empty when none did. A tie goes to the
    // root first in the list.
    std::wstring IterateThroughFallbackUrls(std::wstring& body, Version& version);
    // One request of a version text, ended at the deadline: body as
    // received, version as read; failure the client's description when the
    // request failed. Safe to call on several threads at once.
    static bool RequestLatestVersion(const std::wstring& url, std::chrono::steady_clock::time_point deadline,
        std::wstring& body, Version& version, std::wstring& failure);

    std::wstring m_rootUrl;
    std::vector<std::wstring> m_fallbackUrls;
    std::unique_ptr<AutoUpdate::PinnedVersionSelector> m_pinnedVersionSelector;
    Analytics::AnalyticsCollector* m_analyticsCollector;
    std::wstring m_latestVersionUrl;
    std::wstring m_packageUrl;
    Version m_targetVersion;
    bool m_updateAttempted = false;
    AutoUpdateStatus m_status = AutoUpdateStatus::Ok;
    AnalyticsEvent m_analyticsEvent;
    const Utils::Download::QELDownloader* m_downloader;
    Host m_host;
    // The time limits of the fallback roots' requests; tests shorten them.
    std::chrono::milliseconds m_requestTimeLimit = kRequestTimeLimit;
    std::chrono::milliseconds m_fallbackStepTimeLimit = kFallbackStepTimeLimit;
};

}  // namespace QEL::Service
