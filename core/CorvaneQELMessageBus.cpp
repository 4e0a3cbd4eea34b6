/*
 * Lends the main object's parts to the message bus code. The topic host holds largely pointers to
 * them, so it must not be used after the main object is gone.
 */
#include "CorvaneQEL.h"

#include "Bus/TopicHost.h"
#include "MessageBus/DelegateActionHandler.h"
#include "Utils/CommandLine/CommandLineInfo.h"

TopicHost CorvaneQEL::GetTopicHost()
{
    return TopicHost{
        .messageHandler = m_messageHandler.get(),
        .applications = this,
        .workerThread = &m_workerThread,
        .cache = m_cache,
        .startTime = m_startTime,
        .messageSender = m_messageSender.get(),
        .desktopOwnerSettings = &m_desktopOwnerSettingsConfig,
        .masterConfig = &m_masterConfig,
    };
}

void CorvaneQEL::CreateDelegateActionHandler()
{
    // The message handler is dereferenced here and has to be made first; the callbacks ask the
    // main object when they are called.
    m_delegateActionHandler = std::make_unique<MessageBus::DelegateActionHandler>(
        m_messageHandler->GetMessageDispatcher()->GetMessageRouter(), this, m_analyticsManager.get(), m_cache.get(),
        [this]() -> WorkerThread& { return GetWorkerThread(); },
        [](const CommandLineInfo& commandLine) { return !commandLine.HasNoUi(); },
        [this](StatusCode code) { MaybeExit(code); });
}
