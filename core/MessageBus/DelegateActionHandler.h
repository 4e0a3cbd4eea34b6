#pragma once

// Handles the command lines a second instance hands over ("delegate-action"
// messages): each one, on the worker thread, takes its manifest URL from
// "--config" (or resolves "--name"), then removes that application
// ("--remove-app") or creates it and queues it with the origin
// DelegatedLaunch, reports a bad URL to the user unless "--no-ui", records
// the "askedToDelegate" analytics event, and asks the program to end when a
// delegation that was the last thing to do has failed. It serves the topic
// route "delegate-action" for its whole life, and takes the messages kept
// while the message handler was starting up once asked. A message taken is
// in progress (HasHandOverInProgress) until its application has been passed
// to the load queue or its failure is known, before the program is asked to
// end.
//
// Construct, use and destroy it on the logic thread; the router, the
// controller, the analytics manager and the cache must outlive it and the
// tasks it posts.

#include <atomic>
#include <functional>
#include <memory>

#include "MessageBus/ToQelMessage.h"
#include "Utils/Base/StatusCode.h"
#include "Utils/Threading/LogicThreadChecker.h"

class AnalyticsManagerInterface;
class ApplicationsController;
class CommandLineInfo;
class WorkerThread;

namespace QEL {
class AppConfigUrl;
}

namespace QEL::Models {
class IQELCache;
}

namespace MessageBus {

class MessageRouter;

class DelegateActionHandler {
public:
    using WorkerThreadGetter = std::function<WorkerThread&()>;
    // Whether the command line allows a user interface.
    using HasUIGetter = std::function<bool(const CommandLineInfo&)>;
    using MaybeExitFunction = std::function<void(StatusCode)>;

    // A null or empty argument is reported as an assertion.
    DelegateActionHandler(MessageRouter* messageRouter, ApplicationsController* applicationsController,
        AnalyticsManagerInterface* analyticsManager, QEL::Models::IQELCache* qelCache,
        WorkerThreadGetter workerThreadGetter, HasUIGetter hasUIGetter, MaybeExitFunction maybeExitFunction);
    ~DelegateActionHandler();

    DelegateActionHandler(const DelegateActionHandler&) = delete;
    DelegateActionHandler& operator=(const DelegateActionHandler&) = delete;

    // Handles, in arrival order, every message the delegation storage holds,
    // whatever its topic; true when there was at least one. A message is
    // followed by more unless it is the last.
    bool HandleDelegationMessagesStoredInMemory();
    // Posts the handling of one message to the worker thread. When nothing
    // follows, a failed delegation asks the program to end with
    // FailedToReadAppConfig.
    void HandleDelegateActionMessage(ToQelMessage message, bool moreToFollow);
    // Whether a message taken is still being handled; any thread.
    bool HasHandOverInProgress() const;

private:
    // True when an application was created and queued.
    static bool DelegateAction(ToQelMessage message, ApplicationsController* applicationsController,
        AnalyticsManagerInterface* analyticsManager, QEL::Models::IQELCache* qelCache, HasUIGetter hasUIGetter);
    // True when an application was created and queued.
    static bool HandleDelegatedCommandLine(const CommandLineInfo& commandLine,
        ApplicationsController* applicationsController, QEL::Models::IQELCache* qelCache,
        const HasUIGetter& hasUIGetter);
    // True when the URL was taken from the command line (valid or not).
    static bool InitializeAppConfigUrl(const CommandLineInfo& commandLine, QEL::AppConfigUrl* appConfigUrl,
        ApplicationsController* applicationsController, QEL::Models::IQELCache* qelCache,
        const HasUIGetter& hasUIGetter);

    MessageRouter* m_messageRouter;
    ApplicationsController* m_applicationsController;
    AnalyticsManagerInterface* m_analyticsManager;
    QEL::Models::IQELCache* m_qelCache;
    WorkerThreadGetter m_workerThreadGetter;
    HasUIGetter m_hasUIGetter;
    MaybeExitFunction m_maybeExitFunction;
    // The messages taken and not yet handled; shared with the tasks.
    std::shared_ptr<std::atomic<int>> m_inProgress = std::make_shared<std::atomic<int>>(0);
    // Bound to the logic thread, which makes it; the public methods check it.
    [[no_unique_address]] Threading::LogicThreadChecker m_logicThread;
};

}  // namespace MessageBus
