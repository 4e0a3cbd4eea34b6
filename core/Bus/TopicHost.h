#pragma once

// What the topic delegates reach of the program: the message handler every
// reply goes through, the message sender, the application core, the worker
// thread, the state cache, the time the program started, the desktop-owner
// settings and the configuration. The main object's members as they
// are at the call, unless a test has put a host of its own in place. Every
// pointer is borrowed; any member may be empty (no main object, or before
// start-up made it).

#include <functional>
#include <memory>
#include <optional>

#include "Utils/Base/Time.h"

class ApplicationsController;
class DesktopOwnerSettingsConfig;
class IMasterConfig;
class MessageHandler;
class WorkerThread;

namespace MessageBus {
class IMessageSender;
}

namespace QEL::Models {
class IQELCache;
}

struct TopicHost {
    MessageHandler* messageHandler = nullptr;
    ApplicationsController* applications = nullptr;
    WorkerThread* workerThread = nullptr;
    std::shared_ptr<QEL::Models::IQELCache> cache;
    Base::Time startTime;
    MessageBus::IMessageSender* messageSender = nullptr;
    const DesktopOwnerSettingsConfig* desktopOwnerSettings = nullptr;
    const IMasterConfig* masterConfig = nullptr;

    // The test's host while one is set, else the bound main object's (an
    // empty host when none is bound); any thread.
    static TopicHost Current();
    // The main object binds what makes its host when it is built and unbinds
    // it (nullopt) when it goes.
    static void BindMainObject(std::optional<std::function<TopicHost()>> maker);
    // Puts a host in place of the main object's (none gives the main
    // object's back); answers the one it replaces.
    static std::optional<TopicHost> SetForTesting(std::optional<TopicHost> host);
};
