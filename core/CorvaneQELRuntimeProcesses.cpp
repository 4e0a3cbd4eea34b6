/*
 * Connects the runtime code to the main object through a structure of callbacks. They ask for the
 * manager, cache and endpoint registry at each call, so later changes are seen; those that capture
 * the main object must not outlive it.
 */
#include "CorvaneQEL.h"

#include <mutex>

#include "MessageBus/Topics/ApplicationTopicDelegate.h"
#include "Runtime/RuntimeAppClosedEventsHandler.h"
#include "Runtime/RuntimeHost.h"

std::size_t CorvaneQEL::CountAppsBeingLoaded()
{
    // The mutex is recursive, so a thread that already holds it can ask for the count.
    std::lock_guard<std::recursive_mutex> lock(m_appsMutex);
    return m_appsBeingLoaded.Size();
}

void CorvaneQEL::CreateClosedAppEventsHandler()
{
    QEL::RuntimeAppClosedEventsHandlerFactory::GetForContext();
}

RuntimeHost CorvaneQEL::MakeRuntimeHost()
{
    return RuntimeHost{
        .applications = this,
        .runtimeManager = [this] { return GetRuntimeManager(); },
        .cache = [this] { return m_resourceFactory.GetCache(); },
        .countAppsBeingLoaded = [this] { return CountAppsBeingLoaded(); },
        .isWorkerThreadWorking = [this] { return m_workerThread.IsWorking(); },
        .quit = [this](int code) { Quit(code); },
        .endpointIdRegistry = [this] { return m_messageHandler ? m_messageHandler->GetEndpointIdRegistry() : nullptr; },
        // The application topic's close request, from a delegate made for the
        // call.
        .closeApp =
            [](const std::wstring& manifestUrl) { return ApplicationTopicDelegate().SendCloseApp(manifestUrl); },
    };
}
