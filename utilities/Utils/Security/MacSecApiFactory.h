#pragma once

// The factory of the "MacSecApi" service (no dependencies), once per
// process. The service is made on first use with the trust settings of the
// program bundle's Contents/Resources; when they cannot be read the failure
// is logged and no service is made, so every check fails until a later
// request finds them.

#include "Service/DependencyManager.h"
#include "Service/ServiceFactory.h"
#include "Utils/Base/Singleton.h"
#include "Utils/Security/MacSecApi.h"

namespace Security {

class MacSecApiFactory : public ServiceFactory {
public:
    static MacSecApiFactory* GetInstance();
    static MacSecApi* GetForContext();

private:
    friend class Singleton<MacSecApiFactory>;
    MacSecApiFactory();

    std::unique_ptr<QelService> BuildServiceInstanceFor() const override;
};

}  // namespace Security
