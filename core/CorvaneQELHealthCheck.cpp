/*
 * Starts a health check of one runtime version and brings it to its end. Starting writes a
 * manifest, stores a pending check and queues the manifest as an application; once that
 * application is Loaded, a task on the main thread issues the request. The completion reports the
 * result, shuts down the request maker and the manifest, drops the pending check and asks the
 * application to close. A check that has not completed is ended by ShutdownPendingHealthCheck.
 */
#include "CorvaneQEL.h"

#include <functional>
#include <utility>

#include "App/AppUniqueLogIdProvider.h"
#include "Dialog/PlatformDialog.h"
#include "MessageBus/Topics/ApplicationTopicDelegate.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/CommandLine/CommandLineInfo.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Threading/ThreadedTaskDelegator.h"

namespace {

constexpr char kHealthCheckCategory[] = "FALLBACK_RESOLVER";
const Version kMinimalRuntimeVersion(L"29.0.0.0");

// Calls back, once, when the application reaches the state Loaded; stops
// observing when it goes.
class LoadedObserver : public App::AppRegistryEmptyObserver {
public:
    LoadedObserver(App::AppRegistry* registry, App::ApplicationId id, std::function<void()> onLoaded)
        : m_registry(registry), m_id(std::move(id)), m_onLoaded(std::move(onLoaded))
    {
        m_registry->AddObserver(this);
    }
    ~LoadedObserver() override { m_registry->RemoveObserver(this); }

    void OnAppStateChanged(const App::ApplicationId& id, const App::ApplicationState& state) override
    {
        if (id == m_id && state == App::ApplicationState::Loaded && m_onLoaded) {
            // The member is emptied before the callback runs, so a further Loaded report, even one
            // raised during the call, does nothing.
            std::exchange(m_onLoaded, nullptr)();
        }
    }

private:
    // Not owned; it has to outlive the observer, whose destructor calls it.
    App::AppRegistry* m_registry;
    App::ApplicationId m_id;
    std::function<void()> m_onLoaded;
};

}  // namespace

// The returned status tells only whether the check was refused or how queuing went; the result of
// the check arrives later in the completion.
StatusCode CorvaneQEL::StartRuntimeHealthCheck(const Version& version)
{
    // The manifest's application page is the root of the runtimes' assets
    // site.
    const GURL startupAppUrl = GURL(WideToUTF8(m_assetsUrl)).GetWithEmptyPath();
    std::shared_ptr<HealthCheckAppManifest> manifest = HealthCheckAppManifest::Create();
    // Written before the version is compared, so a refused version has a manifest too, held by
    // this function's local pointer alone.
    const util::ValueOrError<GURL> manifestUrl = manifest->WriteManifest(version, startupAppUrl);
    std::string error;
    if (manifestUrl.has_error()) {
        error = "Manifest initialization error: " + manifestUrl.get_error();
    } else if (version < kMinimalRuntimeVersion) {
        error = "Minimal supported runtime version is '" + WideToUTF8(kMinimalRuntimeVersion.ToString()) + "'";
    }
    if (!error.empty()) {
        const std::wstring message =
            L"Health check failed for runtime '" + version.ToString() + L"': " + UTF8ToWide(error);
        QEL_LOG(ERROR, kHealthCheckCategory) << message;
        if (!CommandLineInfo::Get()->HasNoUi()) {
            Dialog::ShowInfoMessageBox(message);
        }
        return StatusCode::RuntimeHealthCheckError;
    }

    std::shared_ptr<HealthCheckRequestMaker> requestMaker = CreateHealthCheckRequestMaker();
    const QEL::AppConfigUrl url(UTF8ToWide(manifestUrl.get_value().spec()));
    PendingHealthCheck pending;
    pending.requestMaker = requestMaker;
    pending.completion = [this, version, url, requestMaker, manifest](HealthCheckRequestMaker::ResponseType response) {
        OnRuntimeHealhCheckComplete(version, url, requestMaker, manifest, std::move(response));
    };
    // The observer compares the registry's ids with this one, the address of the manifest that is
    // queued below.
    pending.applicationId = url.GetUrl();
    pending.manifest = manifest;
    // The request is issued once the runtime is starting, so that the wait
    // for its endpoint does not include the runtime's download. Issued from
    // a task of its own: its completion ends the observing.
    if (App::AppRegistry* registry = App::AppRegistryFactory::GetForContext()) {
        pending.loadObserver = std::make_unique<LoadedObserver>(registry, pending.applicationId, [this] {
            Threading::ThreadedTaskDelegator::GetInstance()->PostTaskToMainThread(
                [this] { PerformPendingHealthCheck(); });
        });
    }
    // Stored before the application is queued, so that a Loaded report finds the pending check in
    // place.
    m_pendingHealthCheck = std::move(pending);
    return CreateAndQueueApp(url, *CommandLineInfo::Get(), App::LoadOrigin::RuntimeHealthCheckFromCommandLine);
}

std::shared_ptr<HealthCheckRequestMaker> CorvaneQEL::CreateHealthCheckRequestMaker()
{
    return HealthCheckRequestMaker::Create(
        m_messageHandler->GetEndpointIdRegistry(), m_messageSender.get(), Timers::g_create_one_shot_timer);
}

void CorvaneQEL::PerformPendingHealthCheck()
{
    // The check may have been shut down between the posting of the task and its run.
    if (m_pendingHealthCheck) {
        m_pendingHealthCheck->requestMaker->PerformRequest(
            m_pendingHealthCheck->applicationId, m_pendingHealthCheck->completion);
    }
}

// The parameters are copies because dropping the pending check below destroys the stored
// completion with its captures; the maker, manifest and address are still needed here.
void CorvaneQEL::OnRuntimeHealhCheckComplete(Version version, QEL::AppConfigUrl url,
    std::shared_ptr<HealthCheckRequestMaker> requestMaker, std::shared_ptr<HealthCheckAppManifest> manifest,
    HealthCheckRequestMaker::ResponseType response)
{
    const std::wstring prefix = GetAppLogPrefix(url);
    // One line for each item; a response without items leaves this empty, and the empty box is
    // still shown.
    std::wstring report;
    if (response.has_value()) {
        for (const HealthCheckResultItem& item : response.get_value()) {
            report += item.ToString() + L"\n";
            QEL_LOG(INFO, kHealthCheckCategory) << prefix << "Healthcheck response item: " << item.ToString();
        }
    } else {
        report = L"Health check failed for runtime '" + version.ToString() + L"': " + UTF8ToWide(response.get_error());
        QEL_LOG(ERROR, kHealthCheckCategory) << prefix << report;
    }
    if (!CommandLineInfo::Get()->HasNoUi()) {
        Dialog::ShowInfoMessageBox(report);
    }
    requestMaker->Shutdown();
    // A manifest that cannot be removed is only logged, as the result has been reported by now.
    if (const util::VoidOrError removed = manifest->Shutdown(); removed.has_error()) {
        QEL_LOG(WARNING, kHealthCheckCategory)
            << prefix << "Error finalizing health check manifest: " << removed.get_error();
    }
    // Compares the makers so that the completion of one check does not drop another that is
    // pending. It also holds when nothing is pending.
    if (m_pendingHealthCheck && m_pendingHealthCheck->requestMaker == requestMaker) {
        m_pendingHealthCheck.reset();
    }
    ApplicationTopicDelegate().SendCloseApp(url.GetUrl());
}

void CorvaneQEL::ShutdownPendingHealthCheck()
{
    if (!m_pendingHealthCheck) {
        return;
    }
    // Moved out and the member emptied first, so code that runs during the shutdown finds no
    // pending check. The load observer leaves the registry when the local goes.
    PendingHealthCheck pending = std::move(*m_pendingHealthCheck);
    m_pendingHealthCheck.reset();
    pending.requestMaker->Shutdown();
    if (const util::VoidOrError removed = pending.manifest->Shutdown(); removed.has_error()) {
        QEL_LOG(WARNING, kHealthCheckCategory) << "Error finalizing health check manifest: " << removed.get_error();
    }
}
