#pragma once

// How application objects, configuration readers and services reach the
// program's shared collaborators (configuration, registry, state cache,
// command line) and get new working objects (file system, app configuration,
// HTTP request).

#include <memory>

#include "Utils/Base/FilePath.h"

class CommandLineInfo;
class IAppConfig;
class IFileSystem;
class IMasterConfig;
class IRegistry;

namespace MessageBus {
class IMessageSender;
}

namespace QEL {
class AppConfigUrl;
}

namespace QEL::Models {
class IQELCache;
}

namespace Utils::Network {
class HttpRequest;
}

class IResourceFactory {
public:
    virtual ~IResourceFactory() = default;

    // A new object on every call.
    virtual std::shared_ptr<IFileSystem> CreateFileSystem() = 0;
    // A new, not yet loaded app configuration.
    virtual std::shared_ptr<IAppConfig> CreateAppConfig(
        const Base::FilePath& appDir, const QEL::AppConfigUrl& url, bool parseOverride) = 0;
    virtual IMasterConfig* GetMasterConfig() = 0;
    // A new client of the platform.
    virtual std::shared_ptr<Utils::Network::HttpRequest> CreateHttpRequest() = 0;
    virtual CommandLineInfo* GetCommandLineInfo() = 0;
    virtual MessageBus::IMessageSender* GetMessageSender() = 0;
    virtual std::shared_ptr<QEL::Models::IQELCache> GetCache() = 0;
    virtual IRegistry* GetRegistry() = 0;
};
