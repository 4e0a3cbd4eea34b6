#include "CorvaneQEL.h"

void CorvaneQEL::HandleCvnLinkLaunch(const GURL&) { }

ApplicationsController::CreateAppResult CorvaneQEL::CreateApp(
    QEL::AppConfigUrl, const CommandLineInfo&, App::Type, const std::wstring&, const std::wstring&, ShowErrors)
{
    return CreateAppResult(StatusCode::InternalError);
}

bool CorvaneQEL::ResolveAppDirectoryName(const std::wstring&, std::wstring&)
{
    return false;
}

void CorvaneQEL::AddAppToLoadQueue(std::shared_ptr<CorvaneApp>, App::LoadOrigin) { }

std::shared_ptr<CorvaneApp> CorvaneQEL::GetApp(const std::wstring&)
{
    return nullptr;
}

void CorvaneQEL::OnAppClosed(const std::wstring&) { }

StatusCode CorvaneQEL::RemoveApp(const QEL::AppConfigUrl&, const CommandLineInfo&)
{
    return StatusCode::FailedToRemoveApp;
}

void CorvaneQEL::AfterRemoveApplication(bool, const std::wstring&) { }

void CorvaneQEL::UninstallationFinished(util::VoidOrError) { }
