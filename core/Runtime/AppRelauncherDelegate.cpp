/*
 * Turns an application description back into a queued application. TryRelaunchApp checks the URL,
 * has the controller create the application and then queues it; a step that fails ends the attempt
 * with false. True means that the application was queued, not that it has loaded.
 */
#include "Runtime/AppRelauncherDelegate.h"

#include "CorvaneApp/CorvaneApp.h"
#include "Interfaces/ApplicationsController.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/Log/QelLog.h"

namespace Runtime {

namespace {

constexpr const char* kCategory = "RUNTIME_MONITOR";

}  // namespace

AppRelauncherDelegate::AppRelauncherDelegate(ApplicationsController* applications_controller)
    : applications_controller_(applications_controller)
{
    QEL_ASSERT_MSG(applications_controller_, "applications_controller_");
}

bool AppRelauncherDelegate::TryRelaunchApp(const App::AppDescription& app)
{
    QEL_LOG(INFO, kCategory) << "TryRelaunchApp - " << App::AppDescriptionToString(app);
    const QEL::AppConfigUrl url(app.appConfigUrl);
    if (!url.IsValid()) {
        QEL_LOG(ERROR, kCategory) << "TryRelaunchApp - Manifest URL  is not valid: '" << url.GetOriginalUrl() << "'";
        return false;
    }
    // The constructor only asserts on a null controller, so the pointer is tested again before
    // use.
    if (!applications_controller_) {
        return false;
    }
    const ApplicationsController::CreateAppResult result = applications_controller_->CreateApp(
        url, app.commandLineInfo, app.type, std::wstring(), std::wstring(), ShowErrors::Yes);
    if (result.status == StatusCode::Success) {
        QEL_ASSERT_MSG(result.app, "relaunched_app");
        // Covers the case where the assertion above reports the missing application and execution
        // goes on.
        if (!result.app) {
            return false;
        }
        // Set before queueing, so that the load already finds the mark on the application.
        result.app->SetRelaunchOnClose(true);
        applications_controller_->AddAppToLoadQueue(result.app, App::LoadOrigin::AppRelaunch);
        return true;
    }
    QEL_ASSERT_MSG(!result.app, "!relaunched_app");
    QEL_LOG(ERROR, kCategory) << "TryRelaunchApp - Failed to create app from URL '" << url.GetOriginalUrl()
                              << "': " << StatusCodeToString(result.status);
    return false;
}

}  // namespace Runtime
