#include "Runtime/RuntimeManagerMac.h"

#include "Utils/Log/QelLog.h"

namespace QEL {

bool RuntimeManagerMac::Launch(const std::shared_ptr<CorvaneApp>&, std::wstring& error)
{
    Log::NotAvailable("RuntimeManagerMac::Launch");
    error = L"Not available: RuntimeManagerMac::Launch";
    return false;
}

}  // namespace QEL
