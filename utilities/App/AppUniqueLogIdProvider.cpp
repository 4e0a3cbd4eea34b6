#include "App/AppUniqueLogIdProvider.h"

namespace App {

AppUniqueLogIdProviderFactory* AppUniqueLogIdProviderFactory::GetInstance()
{
    return Singleton<AppUniqueLogIdProviderFactory>::Get();
}

AppUniqueLogIdProvider* AppUniqueLogIdProviderFactory::GetForContext()
{
    return static_cast<AppUniqueLogIdProvider*>(GetInstance()->GetServiceForContext(true));
}

AppUniqueLogIdProviderFactory::AppUniqueLogIdProviderFactory()
    : ServiceFactory("AppUniqueLogIdProvider", DependencyManager::GetInstance())
{
}

std::unique_ptr<QelService> AppUniqueLogIdProviderFactory::BuildServiceInstanceFor() const
{
    return nullptr;
}

}  // namespace App

std::wstring GetAppLogPrefix(const App::ApplicationId& id)
{
    auto* provider = App::AppUniqueLogIdProviderFactory::GetForContext();
    if (!provider)
        return {};
    std::wstring logId = provider->GetUniqueLogId(id);
    return logId.empty() ? std::wstring() : logId + L" | ";
}
