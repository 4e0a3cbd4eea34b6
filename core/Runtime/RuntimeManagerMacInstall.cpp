#include "Runtime/RuntimeManagerMac.h"

#include "Utils/Log/QelLog.h"

namespace QEL {

Version RuntimeManagerMac::ResolveVersion(const std::wstring&, const std::wstring&, bool, std::wstring& error, bool)
{
    Log::NotAvailable("RuntimeManagerMac::ResolveVersion");
    error = L"Not available: RuntimeManagerMac::ResolveVersion";
    return Version();
}

bool RuntimeManagerMac::Install(
    const std::wstring&, const Version&, std::wstring& error, std::shared_ptr<IRuntimeManagerInstallObserver>)
{
    Log::NotAvailable("RuntimeManagerMac::Install");
    error = L"Not available: RuntimeManagerMac::Install";
    return false;
}

bool RuntimeManagerMac::IsInstalled(const Version&) const
{
    return false;
}

}  // namespace QEL
