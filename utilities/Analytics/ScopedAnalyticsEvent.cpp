/*
 * Ties queuing to destruction: the destructor moves the base part of the event to the manager,
 * leaving m_manager behind, or logs a warning when the manager is null.
 */
#include "Analytics/ScopedAnalyticsEvent.h"

#include <utility>

#include "Analytics/AnalyticsManagerInterface.h"
#include "Utils/Log/QelLog.h"

ScopedAnalyticsEvent::ScopedAnalyticsEvent(std::wstring type, AnalyticsManagerInterface* manager)
    : AnalyticsEvent(std::move(type), std::wstring(kQelEventTopic)), m_manager(manager)
{
}

ScopedAnalyticsEvent::~ScopedAnalyticsEvent()
{
    if (m_manager == nullptr) {
        QEL_LOG(WARNING, "VERBOSE") << "Not queuing analytics event";
        return;
    }
    // The event ends here: its payload moves to the queue uncopied.
    m_manager->QueueAnalyticsEvent(std::move(*this));
}
