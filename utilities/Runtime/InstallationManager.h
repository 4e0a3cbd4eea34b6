#pragma once

// The "InstallationManager" service: removes one installed runtime version,
// its profile folder, its executable and installation folder, and its
// entries in the state cache.

#include "Service/QelService.h"
#include "Utils/Application/Version.h"
#include "Utils/Base/value_or_error.h"

namespace Runtime {

class InstallationManager : public QelService {
public:
    void Shutdown() override { }
    virtual util::VoidOrError RemoveRuntime(const Version& version) = 0;
};

}  // namespace Runtime
