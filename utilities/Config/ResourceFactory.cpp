/*
 * Hands out the program's shared objects in three ways: by creating them through a factory
 * function or make_shared, by returning the pointer from CommandLineInfo::Get, or by answering
 * null, which callers have to expect.
 */
#include "Config/ResourceFactory.h"

#include "App/AppConfig.h"
#include "Utils/CommandLine/CommandLineInfo.h"
#include "Utils/FileSystem/FileSystem.h"
#include "Utils/Network/HttpRequest.h"

std::shared_ptr<IFileSystem> ResourceFactory::CreateFileSystem()
{
    return std::make_shared<FileSystem>();
}

std::shared_ptr<IAppConfig> ResourceFactory::CreateAppConfig(
    const Base::FilePath& appDir, const QEL::AppConfigUrl& url, bool parseOverride)
{
    // The leading :: picks the free function; without it the name would mean this member, which
    // would call itself without end.
    return ::CreateAppConfig(appDir, url, parseOverride);
}

IMasterConfig* ResourceFactory::GetMasterConfig()
{
    return nullptr;
}

std::shared_ptr<Utils::Network::HttpRequest> ResourceFactory::CreateHttpRequest()
{
    return Utils::Network::CreateHttpRequest();
}

CommandLineInfo* ResourceFactory::GetCommandLineInfo()
{
    return CommandLineInfo::Get();
}

MessageBus::IMessageSender* ResourceFactory::GetMessageSender()
{
    return nullptr;
}

std::shared_ptr<QEL::Models::IQELCache> ResourceFactory::GetCache()
{
    return nullptr;
}

IRegistry* ResourceFactory::GetRegistry()
{
    return nullptr;
}
