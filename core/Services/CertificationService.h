#pragma once

// The certification check of one application load, run on a thread of its
// own once started; it queues the "corvane-certified" event when asked to.
//
// Guarantees:
// - WaitForCertifiedInfo hands out the check's summary as soon as the check
//   ends, and within the wait bound (120 seconds) in any case: after a
//   time-out it hands out the default summary (certifies nothing, app
//   analytics on), never one the check is still writing.
// - The running check holds the service alive, so neither destruction nor a
//   time-out cuts it short; destruction waits at most the bound for it.
// - The check runs once per service.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "App/IAppConfig.h"
#include "CorvaneApp/CertifiedAppInformation.h"
#include "Service/IService.h"

class AnalyticsManagerInterface;

namespace QEL::Service {

class CertificationService : public IService {
public:
    static constexpr std::chrono::seconds kWaitBound{120};

    // What a check reaches of the program: the base URL of the app-directory
    // service and the analytics manager. The main object binds one when it
    // is built and unbinds it (nullopt) when it goes.
    struct Host {
        std::function<std::wstring()> appDirectoryUrl;
        std::function<std::shared_ptr<AnalyticsManagerInterface>()> analyticsManager;
    };
    static void BindHost(std::optional<Host> host);

    // What the check reaches, fixed when the service is made: by default the
    // bound host's app directory ("<appDirectoryUrl>/api/v1/info") and its
    // analytics manager, which the check keeps until it ends; without a
    // host, no directory and no manager.
    struct Surroundings {
        CertifiedAppInformation::UrlProvider urlProvider;
        std::shared_ptr<AnalyticsManagerInterface> analyticsManager;
        std::chrono::seconds waitBound = kWaitBound;
    };
    static Surroundings HostSurroundings();

    CertificationService(std::shared_ptr<IAppConfig> appConfig, bool sendAnalytics);
    CertificationService(std::shared_ptr<IAppConfig> appConfig, bool sendAnalytics, Surroundings surroundings);
    ~CertificationService() override;

    virtual CertifiedAppInformation::CertifiedInfo WaitForCertifiedInfo();

protected:
    bool DoWork() override;

private:
    const AppConfigUrl m_manifestUrl;
    const bool m_isOptedIn;
    const bool m_sendAnalytics;
    const std::shared_ptr<IAppConfig> m_appConfig;
    const std::shared_ptr<AnalyticsManagerInterface> m_analyticsManager;
    const std::chrono::seconds m_waitBound;
    CertifiedAppInformation m_certifiedAppInformation;
    // The check has ended, so its summary may be read. Owner's thread only.
    bool m_finished = false;
};

}  // namespace QEL::Service
