#include "Services/AutoUpdateService.h"

#include "Utils/Log/QelLog.h"

namespace QEL::Service {

std::wstring AutoUpdateService::GetPlatformUpdatePath()
{
    return L"/qel/mac/arm64-x64/";
}

void AutoUpdateService::BuildUpdateUrls() { }

bool AutoUpdateService::PreProcessAutoUpdate()
{
    Log::NotAvailable("QEL::Service::AutoUpdateService::PreProcessAutoUpdate");
    return false;
}

std::wstring AutoUpdateService::IterateThroughFallbackUrls(std::wstring&, Version&)
{
    return {};
}

bool AutoUpdateService::RequestLatestVersion(const std::wstring&, std::wstring&, Version&)
{
    return false;
}

}  // namespace QEL::Service
