#pragma once

// The self-update of the program: checks the release endpoint for a newer
// version, installs it over the running bundle and launches it. The program
// does not have the installing part yet: Init logs "Not available:
// QEL::Service::AutoUpdateService" and refuses, so no update runs and the
// start-up step reports the update as failed.
//
// The latest-version discovery (GetPlatformUpdatePath, BuildUpdateUrls,
// PreProcessAutoUpdate and its helpers) reads the configuration the main
// object binds to ResourceFactory and the process's CommandLineInfo.

#include <cstdint>
#include <string>
#include <vector>

#include "Analytics/AnalyticsCollector.h"
#include "Analytics/AnalyticsEvent.h"
#include "Service/IService.h"
#include "Utils/Application/Version.h"
#include "Utils/Log/QelLog.h"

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

class AutoUpdateService : public IService {
public:
    AutoUpdateService(
        std::wstring rootUrl, std::vector<std::wstring> fallbackUrls, Analytics::AnalyticsCollector* analyticsCollector)
        : m_rootUrl(std::move(rootUrl)),
          m_fallbackUrls(std::move(fallbackUrls)),
          m_analyticsCollector(analyticsCollector),
          m_analyticsEvent(L"autoupdate", AnalyticsEvent::kQelEventTopic)
    {
    }

    // Records the status of the run; nothing ran, so there is none.
    void SendAnalytics() { }

    // "/qel/mac/arm64-x64/": the folder of the version texts and packages
    // below a root.
    static std::wstring GetPlatformUpdatePath();

protected:
    bool Init() override
    {
        Log::NotAvailable("QEL::Service::AutoUpdateService");
        return false;
    }
    bool DoWork() override { return false; }

private:
    friend class AutoUpdateServiceTest;

    // The latest-version and package URLs below m_rootUrl, for the channel
    // the configuration tracks.
    void BuildUpdateUrls();
    // True when an update is due: m_targetVersion and m_packageUrl then name
    // it. Otherwise m_status tells why not (0 when already up to date).
    bool PreProcessAutoUpdate();
    // The fallback root that published the highest valid version, with its
    // answer in body and version; empty when none did.
    std::wstring IterateThroughFallbackUrls(std::wstring& body, Version& version);
    // One request of a version text: body as received, version as read.
    bool RequestLatestVersion(const std::wstring& url, std::wstring& body, Version& version);

    std::wstring m_rootUrl;
    std::vector<std::wstring> m_fallbackUrls;
    Analytics::AnalyticsCollector* m_analyticsCollector;
    std::wstring m_latestVersionUrl;
    std::wstring m_packageUrl;
    Version m_targetVersion;
    AutoUpdateStatus m_status = AutoUpdateStatus::Ok;
    AnalyticsEvent m_analyticsEvent;
};

}  // namespace QEL::Service
