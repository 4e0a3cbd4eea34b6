#pragma once

// Where reporting code hands its analytics events. Any thread may queue;
// queuing never waits for the network.

#include "Analytics/AnalyticsEvent.h"

class AnalyticsManagerInterface {
public:
    virtual ~AnalyticsManagerInterface() = default;

    virtual void QueueAnalyticsEvent(AnalyticsEvent event) = 0;
};
