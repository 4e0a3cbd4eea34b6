/*
 * Runs the certification check of one application on the service's thread and hands its summary to
 * the owner. What the check may reach is copied from a process-wide host when the service is made,
 * so a later BindHost does not affect it. DoWork fills the summary, and WaitForCertifiedInfo reads
 * it after the check has ended.
 */
#include "Services/CertificationService.h"

#include <mutex>

#include "Utils/Network/CachingURLFetcherImpl.h"

namespace QEL::Service {

namespace {

constexpr wchar_t kInfoPath[] = L"/api/v1/info";

// Guards s_host.
std::mutex s_mutex;
std::optional<CertificationService::Host> s_host;

}  // namespace

void CertificationService::BindHost(std::optional<Host> host)
{
    std::lock_guard lock(s_mutex);
    s_host = std::move(host);
}

CertificationService::Surroundings CertificationService::HostSurroundings()
{
    // The host is copied under the lock and its callbacks run after the lock is released, so a
    // callback that itself calls BindHost cannot deadlock.
    std::optional<Host> host;
    {
        std::lock_guard lock(s_mutex);
        host = s_host;
    }
    Surroundings surroundings;
    if (!host) {
        // No configuration, so no directory to ask.
        surroundings.urlProvider = [] { return GURL(); };
        return surroundings;
    }
    // "/api/v1/info" is appended to the base as it stands.
    const GURL endpoint(base::StringPiece16(host->appDirectoryUrl() + kInfoPath));
    surroundings.urlProvider = [endpoint] { return endpoint; };
    surroundings.analyticsManager = host->analyticsManager();
    return surroundings;
}

CertificationService::CertificationService(std::shared_ptr<IAppConfig> appConfig, bool sendAnalytics)
    : CertificationService(std::move(appConfig), sendAnalytics, HostSurroundings())
{
}

// The config must not be null. Members are initialized in the order of their declaration, so the
// URL and the opt-in flag are read before the pointer is moved into m_appConfig.
CertificationService::CertificationService(
    std::shared_ptr<IAppConfig> appConfig, bool sendAnalytics, Surroundings surroundings)
    : IService(1),
      m_manifestUrl(appConfig->GetAppConfigUrl()),
      m_isOptedIn(appConfig->ShouldDisplayCertifiedInstallBanner()),
      m_sendAnalytics(sendAnalytics),
      m_appConfig(std::move(appConfig)),
      m_analyticsManager(std::move(surroundings.analyticsManager)),
      m_waitBound(surroundings.waitBound),
      m_certifiedAppInformation(
          std::move(surroundings.urlProvider), std::make_unique<Utils::Network::CachingURLFetcherImpl>())
{
}

CertificationService::~CertificationService()
{
    // A started check holds the service until it ends, so this returns at once.
    Wait(static_cast<unsigned>(m_waitBound.count()));
}

CertifiedAppInformation::CertifiedInfo CertificationService::WaitForCertifiedInfo()
{
    // Once the check has ended, later calls skip the wait. After a time-out the next call waits
    // again, up to the full bound.
    if (!m_finished) {
        m_finished = Wait(static_cast<unsigned>(m_waitBound.count()));
    }
    // Until the check has ended its summary is its own.
    return m_finished ? m_certifiedAppInformation.GetCertifiedInfo() : CertifiedAppInformation::CertifiedInfo{};
}

// The app info has to be set before the check runs. The result of IsCertified is not used here, as
// the owner reads the summary later.
bool CertificationService::DoWork()
{
    m_certifiedAppInformation.SetAppInfo(m_manifestUrl, m_appConfig, m_isOptedIn);
    m_certifiedAppInformation.IsCertified();
    if (m_sendAnalytics) {
        m_certifiedAppInformation.SendCertifiedAnalytics(m_analyticsManager.get());
    }
    return true;
}

}  // namespace QEL::Service
