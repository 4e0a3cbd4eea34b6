#pragma once

// An analytics manager that keeps every event queued on it, from any thread.
// Header-only, since only tests that link the program's libraries queue
// events.

#include <mutex>
#include <vector>

#include "Analytics/AnalyticsManagerInterface.h"

namespace TestSupport {

class RecordingAnalytics : public AnalyticsManagerInterface {
public:
    void QueueAnalyticsEvent(AnalyticsEvent event) override
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
    }

    // The events queued so far, oldest first.
    std::vector<AnalyticsEvent> Events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<AnalyticsEvent> m_events;
};

}  // namespace TestSupport
