#pragma once

// The stateless resource factory. The shared collaborators it hands out
// (GetMasterConfig, GetCache, GetRegistry, GetMessageSender) belong to the
// main object, which binds them for every ResourceFactory of the process
// while it lives; unbound, they are null. Any thread.

#include <functional>
#include <memory>
#include <optional>

#include "Config/IResourceFactory.h"

class ResourceFactory : public IResourceFactory {
public:
    // The main object's answers to the Get operations.
    struct MainObjectResources {
        std::function<IMasterConfig*()> masterConfig;
        std::function<IRegistry*()> registry;
        std::function<std::shared_ptr<QEL::Models::IQELCache>()> cache;
        std::function<MessageBus::IMessageSender*()> messageSender;
    };
    // Binds the main object's resources, or unbinds them (nullopt). The main
    // object binds them before any of its members asks for them.
    static void BindMainObject(std::optional<MainObjectResources> resources);

    std::shared_ptr<IFileSystem> CreateFileSystem() override;
    std::shared_ptr<IAppConfig> CreateAppConfig(
        const Base::FilePath& appDir, const QEL::AppConfigUrl& url, bool parseOverride) override;
    IMasterConfig* GetMasterConfig() override;
    std::shared_ptr<Utils::Network::HttpRequest> CreateHttpRequest() override;
    CommandLineInfo* GetCommandLineInfo() override;
    MessageBus::IMessageSender* GetMessageSender() override;
    std::shared_ptr<QEL::Models::IQELCache> GetCache() override;
    IRegistry* GetRegistry() override;
};
