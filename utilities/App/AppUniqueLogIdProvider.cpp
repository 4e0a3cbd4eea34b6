/*
 * Connects the log-id service to its factory and builds the log line prefixes from it. A prefix
 * call fetches the provider through the singleton factory, asks it for the id and appends the
 * separator.
 */
#include "App/AppUniqueLogIdProvider.h"

#include "App/AppUniqueLogIdProviderImpl.h"

namespace App {

AppUniqueLogIdProviderFactory* AppUniqueLogIdProviderFactory::GetInstance()
{
    return Singleton<AppUniqueLogIdProviderFactory>::Get();
}

AppUniqueLogIdProvider* AppUniqueLogIdProviderFactory::GetForContext()
{
    // The cast is unchecked, so whatever a factory builds for this service must derive from
    // AppUniqueLogIdProvider.
    return static_cast<AppUniqueLogIdProvider*>(GetInstance()->GetServiceForContext(true));
}

AppUniqueLogIdProviderFactory::AppUniqueLogIdProviderFactory()
    : ServiceFactory("AppUniqueLogIdProvider", DependencyManager::GetInstance())
{
}

std::unique_ptr<QelService> AppUniqueLogIdProviderFactory::BuildServiceInstanceFor() const
{
    return std::make_unique<AppUniqueLogIdProviderImpl>();
}

}  // namespace App

namespace {

std::wstring PrefixOf(const std::wstring& logId)
{
    // Without this test an application with no id would get lines that begin with a bare " | ".
    return logId.empty() ? std::wstring() : logId + L" | ";
}

}  // namespace

// ApplicationId is a std::wstring, so this picks the provider's text overload and the id is read
// as a manifest URL.
std::wstring GetAppLogPrefix(const App::ApplicationId& id)
{
    auto* provider = App::AppUniqueLogIdProviderFactory::GetForContext();
    return provider ? PrefixOf(provider->GetUniqueLogId(id)) : std::wstring();
}

std::wstring GetAppLogPrefix(const QEL::AppConfigUrl& appConfigUrl)
{
    auto* provider = App::AppUniqueLogIdProviderFactory::GetForContext();
    return provider ? PrefixOf(provider->GetUniqueLogId(appConfigUrl)) : std::wstring();
}
