#pragma once

// An analytics event of the topic "analytics.qel.event" that queues itself,
// exactly once and with the payload it then holds, when it goes out of scope
// by any road. Without a manager it only logs that it was not queued.

#include <string>

#include "Analytics/AnalyticsEvent.h"

class AnalyticsManagerInterface;

class ScopedAnalyticsEvent : public AnalyticsEvent {
public:
    // The manager is not owned and may be null; it must outlive the event.
    ScopedAnalyticsEvent(std::wstring type, AnalyticsManagerInterface* manager);
    ~ScopedAnalyticsEvent();

    ScopedAnalyticsEvent(const ScopedAnalyticsEvent&) = delete;
    ScopedAnalyticsEvent& operator=(const ScopedAnalyticsEvent&) = delete;

private:
    AnalyticsManagerInterface* m_manager;
};
