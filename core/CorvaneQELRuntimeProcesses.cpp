#include "CorvaneQEL.h"

#include <mutex>

#include "Runtime/RuntimeAppClosedEventsHandler.h"

MessageHandler* CorvaneQEL::GetMessageHandler() const
{
    return m_messageHandler.get();
}

std::size_t CorvaneQEL::CountAppsBeingLoaded()
{
    std::lock_guard<std::recursive_mutex> lock(m_appsMutex);
    return m_appsBeingLoaded.Size();
}

void CorvaneQEL::CreateClosedAppEventsHandler()
{
    QEL::RuntimeAppClosedEventsHandlerFactory::GetForContext();
}
