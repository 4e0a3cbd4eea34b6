#include "Services/CertificationService.h"

#include "CorvaneQEL.h"
#include "Utils/Network/CachingURLFetcherImpl.h"

namespace QEL::Service {

namespace {

constexpr wchar_t kInfoPath[] = L"/api/v1/info";

}  // namespace

CertificationService::Surroundings CertificationService::MainObjectSurroundings()
{
    Surroundings surroundings;
    const CorvaneQEL* mainObject = CorvaneQEL::GetInstance();
    if (!mainObject) {
        // No configuration, so no directory to ask.
        surroundings.urlProvider = [] { return GURL(); };
        return surroundings;
    }
    // "/api/v1/info" is appended to the base as it stands.
    const GURL endpoint(base::StringPiece16(mainObject->GetAppDirectoryUrl() + kInfoPath));
    surroundings.urlProvider = [endpoint] { return endpoint; };
    surroundings.analyticsManager = mainObject->GetAnalyticsManager();
    return surroundings;
}

CertificationService::CertificationService(std::shared_ptr<IAppConfig> appConfig, bool sendAnalytics)
    : CertificationService(std::move(appConfig), sendAnalytics, MainObjectSurroundings())
{
}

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
    if (!m_finished) {
        m_finished = Wait(static_cast<unsigned>(m_waitBound.count()));
    }
    // Until the check has ended its summary is its own.
    return m_finished ? m_certifiedAppInformation.GetCertifiedInfo() : CertifiedAppInformation::CertifiedInfo{};
}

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
