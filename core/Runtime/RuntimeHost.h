#pragma once

// What the runtime services (the runtime monitor, the closed-app handler, the
// relauncher's delegate and the runtime manager's getter) reach of the
// program. The main object binds one, filled from its own members, when it is
// built and unbinds it when it goes; the services' factories hand the bound
// one to each service they build. Tests build the services with their own.
// Every pointer is borrowed and outlives the services; any member may be
// empty, and a service treats an empty one as a missing program.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class ApplicationsController;

namespace MessageBus {
class EndpointIdRegistry;
}

namespace QEL {
class RuntimeManager;
}

namespace QEL::Models {
class IQELCache;
}

// Sends the service application of the manifest URL the request to close;
// true when it was sent.
using CloseAppSender = std::function<bool(const std::wstring& manifestUrl)>;

struct RuntimeHost {
    // Creates, finds and queues applications.
    ApplicationsController* applications = nullptr;
    // The runtime manager; empty until start-up has made it.
    std::function<std::shared_ptr<QEL::RuntimeManager>()> runtimeManager = {};
    // The state cache.
    std::function<std::shared_ptr<QEL::Models::IQELCache>()> cache = {};
    // How many applications are in "LOADING".
    std::function<std::size_t()> countAppsBeingLoaded = {};
    // Whether the worker thread is running a batch.
    std::function<bool()> isWorkerThreadWorking = {};
    // Ends the program's run loop with the exit code.
    std::function<void(int)> quit = {};
    // The bus endpoints of the applications; null before start-up has made
    // the message handler.
    std::function<MessageBus::EndpointIdRegistry*()> endpointIdRegistry = {};
    CloseAppSender closeApp = {};

    // The bound host, or an empty one when none is bound.
    static RuntimeHost Bound();
    // Binds the host (nullopt unbinds it); answers the one it replaces.
    static std::optional<RuntimeHost> Bind(std::optional<RuntimeHost> host);
};
