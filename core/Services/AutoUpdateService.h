#pragma once

// The self-update of the program: checks the release endpoint for a newer
// version, installs it over the running bundle and launches it. The program
// does not have it yet: Init logs "Not available:
// QEL::Service::AutoUpdateService" and refuses, so no update runs and the
// start-up step reports the update as failed.

#include <string>
#include <vector>

#include "Analytics/AnalyticsCollector.h"
#include "Service/IService.h"
#include "Utils/Log/QelLog.h"

namespace QEL::Service {

class AutoUpdateService : public IService {
public:
    AutoUpdateService(
        std::wstring rootUrl, std::vector<std::wstring> fallbackUrls, Analytics::AnalyticsCollector* analyticsCollector)
        : m_rootUrl(std::move(rootUrl)),
          m_fallbackUrls(std::move(fallbackUrls)),
          m_analyticsCollector(analyticsCollector)
    {
    }

    // Records the status of the run; nothing ran, so there is none.
    void SendAnalytics() { }

protected:
    bool Init() override
    {
        Log::NotAvailable("QEL::Service::AutoUpdateService");
        return false;
    }
    bool DoWork() override { return false; }

private:
    std::wstring m_rootUrl;
    std::vector<std::wstring> m_fallbackUrls;
    Analytics::AnalyticsCollector* m_analyticsCollector;
};

}  // namespace QEL::Service
