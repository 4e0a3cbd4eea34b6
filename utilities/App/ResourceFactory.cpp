/*
 * Builds new objects for callers and passes on the main object's shared ones. The shared ones come
 * through a single process-wide binding: each getter copies its pointer under the lock and calls
 * the bound function after the lock is released. A bound function may therefore use the factory
 * itself without deadlock, and unbinding cannot destroy the functions during a call.
 */
#include "App/ResourceFactory.h"

#include <mutex>

#include "App/AppConfig.h"
#include "Utils/CommandLine/CommandLineInfo.h"
#include "Utils/FileSystem/FileSystem.h"
#include "Utils/Network/HttpRequest.h"

namespace {

// Guards g_binding.
std::mutex g_bindingMutex;
std::shared_ptr<const ResourceFactory::MainObjectResources> g_binding;

std::shared_ptr<const ResourceFactory::MainObjectResources> Binding()
{
    std::lock_guard<std::mutex> lock(g_bindingMutex);
    return g_binding;
}

}  // namespace

void ResourceFactory::BindMainObject(std::optional<MainObjectResources> resources)
{
    std::lock_guard<std::mutex> lock(g_bindingMutex);
    // Swaps the whole set at once; a getter that already holds the old set finishes with it.
    g_binding = resources ? std::make_shared<const MainObjectResources>(std::move(*resources)) : nullptr;
}

std::shared_ptr<IFileSystem> ResourceFactory::CreateFileSystem()
{
    return std::make_shared<FileSystem>();
}

std::shared_ptr<IAppConfig> ResourceFactory::CreateAppConfig(
    const Base::FilePath& appDir, const QEL::AppConfigUrl& url, bool parseOverride)
{
    // The leading :: selects the free function; without it the name would find this member and
    // recurse.
    return ::CreateAppConfig(appDir, url, parseOverride);
}

IMasterConfig* ResourceFactory::GetMasterConfig()
{
    const auto binding = Binding();
    return binding ? binding->masterConfig() : nullptr;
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
    const auto binding = Binding();
    return binding ? binding->messageSender() : nullptr;
}

std::shared_ptr<QEL::Models::IQELCache> ResourceFactory::GetCache()
{
    const auto binding = Binding();
    return binding ? binding->cache() : nullptr;
}

IRegistry* ResourceFactory::GetRegistry()
{
    const auto binding = Binding();
    return binding ? binding->registry() : nullptr;
}
