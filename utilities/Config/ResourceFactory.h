#pragma once

// The stateless resource factory. The collaborators it hands out belong to
// the main object; until the main object hands them over (GetMasterConfig,
// GetCache, GetRegistry) they are null. Nothing in the program sets a message
// sender, so GetMessageSender is always null.

#include "Config/IResourceFactory.h"

class ResourceFactory : public IResourceFactory {
public:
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
