#include "CorvaneQEL.h"

#include "Utils/Log/QelLog.h"

// The application operations are not part of the program yet: each writes
// its "Not available: " line and answers its failure.

void CorvaneQEL::HandleCvnLinkLaunch(const GURL&)
{
    Log::NotAvailable("CorvaneQEL::HandleCvnLinkLaunch");
}

ApplicationsController::CreateAppResult CorvaneQEL::CreateApp(
    QEL::AppConfigUrl, const CommandLineInfo&, App::Type, const std::wstring&, const std::wstring&, ShowErrors)
{
    Log::NotAvailable("CorvaneQEL::CreateApp");
    return CreateAppResult(StatusCode::InternalError);
}

bool CorvaneQEL::ResolveAppDirectoryName(const std::wstring&, std::wstring&)
{
    Log::NotAvailable("CorvaneQEL::ResolveAppDirectoryName");
    return false;
}

void CorvaneQEL::AddAppToLoadQueue(std::shared_ptr<CorvaneApp>, App::LoadOrigin)
{
    Log::NotAvailable("CorvaneQEL::AddAppToLoadQueue");
}

std::shared_ptr<CorvaneApp> CorvaneQEL::GetApp(const std::wstring&)
{
    Log::NotAvailable("CorvaneQEL::GetApp");
    return nullptr;
}

void CorvaneQEL::OnAppClosed(const std::wstring&)
{
    Log::NotAvailable("CorvaneQEL::OnAppClosed");
}

StatusCode CorvaneQEL::RemoveApp(const QEL::AppConfigUrl&, const CommandLineInfo&)
{
    Log::NotAvailable("CorvaneQEL::RemoveApp");
    return StatusCode::FailedToRemoveApp;
}

void CorvaneQEL::AfterRemoveApplication(bool, const std::wstring&)
{
    Log::NotAvailable("CorvaneQEL::AfterRemoveApplication");
}

void CorvaneQEL::UninstallationFinished(util::VoidOrError)
{
    Log::NotAvailable("CorvaneQEL::UninstallationFinished");
}
