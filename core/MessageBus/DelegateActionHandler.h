#pragma once

// Handles the "delegate-action" messages a second instance sends: each
// command line is carried out on the worker thread (an application launched
// or removed). Subscribes itself to the topic on construction and removes
// the route when destroyed.

#include <functional>
#include <memory>

#include "Utils/Base/StatusCode.h"

class AnalyticsManagerInterface;
class ApplicationsController;
class WorkerThread;

namespace QEL::Models {
class IQELCache;
}

namespace MessageBus {

class MessageRouter;

class DelegateActionHandler {
public:
    using WorkerThreadGetter = std::function<WorkerThread*()>;
    using HasUiGetter = std::function<bool()>;
    using MaybeExitFunction = std::function<void(StatusCode)>;

    DelegateActionHandler(MessageRouter* messageRouter, ApplicationsController* applicationsController,
        AnalyticsManagerInterface* analyticsManager, QEL::Models::IQELCache* qelCache,
        WorkerThreadGetter workerThreadGetter, HasUiGetter hasUiGetter, MaybeExitFunction maybeExitFunction);
    ~DelegateActionHandler();

    DelegateActionHandler(const DelegateActionHandler&) = delete;
    DelegateActionHandler& operator=(const DelegateActionHandler&) = delete;

    // Handles every message the delegation storage holds; true when there
    // was at least one.
    bool HandleDelegationMessagesStoredInMemory();
};

}  // namespace MessageBus
