#pragma once

// The certification check of one application load: started, then asked for
// its summary, which it hands out within 120 seconds. Until the check is
// built, the service logs the ERROR line
// "Not available: QEL::Service::CertificationService" when it starts, and its
// summary at once certifies nothing.

#include <memory>

#include "App/IAppConfig.h"
#include "CorvaneApp/CertifiedAppInformation.h"
#include "Service/IService.h"
#include "Utils/Log/QelLog.h"

namespace QEL::Service {

class CertificationService : public IService {
public:
    CertificationService(std::shared_ptr<IAppConfig> /*appConfig*/, bool /*sendAnalytics*/) { }

    virtual CertifiedAppInformation::CertifiedInfo WaitForCertifiedInfo() { return {}; }

protected:
    bool DoWork() override
    {
        Log::NotAvailable("QEL::Service::CertificationService");
        return true;
    }
};

}  // namespace QEL::Service
