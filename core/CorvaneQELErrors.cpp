#include "CorvaneQEL.h"

void CorvaneQEL::ReportError(const std::wstring&, const std::shared_ptr<CorvaneApp>&, const std::wstring&,
    const std::wstring&, const std::wstring&, const std::wstring&)
{
}

void CorvaneQEL::DisplayErrorMessageBox(const std::wstring&, const std::wstring&) { }

bool CorvaneQEL::ValidateConfigUrl(const std::wstring&, const std::wstring&)
{
    return false;
}

bool CorvaneQEL::IsAppSecure(std::shared_ptr<CorvaneApp>, std::shared_ptr<IAppConfig>)
{
    return true;
}

void CorvaneQEL::RegisterHttpRequest(const std::shared_ptr<HTTPRequestService>&) { }

void CorvaneQEL::UnregisterHttpRequest(const std::shared_ptr<HTTPRequestService>&) { }

void CorvaneQEL::OnEndSessionReceived() { }
