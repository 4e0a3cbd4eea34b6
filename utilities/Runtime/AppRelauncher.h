#pragma once

// The "AppRelauncher" service: for each runtime process id, the applications
// to create again and queue for loading when that process ends. A relaunch
// attempt always consumes the registration it names, whether or not it
// succeeds. Two descriptions with equal manifest URL, uuid, runtime version,
// security realm and type are one registration, whatever their id and
// command line. Safe from any thread: one mutex guards the table, and the
// delegate is never called while it is held.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

#include "App/AppDescription.h"
#include "App/ApplicationId.h"
#include "Service/QelService.h"
#include "Utils/Base/SerializableHandle.h"

namespace Runtime {

// Receives the id of each application whose relaunch failed.
using RelaunchAppFailureCallback = std::function<void(App::ApplicationId)>;

class AppRelauncher : public QelService {
public:
    // Creates an application again from its description and queues it.
    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual bool TryRelaunchApp(const App::AppDescription& app) = 0;
    };

    virtual void RegisterRelaunchOnAppClose(util::SerializableProcessId pid, const App::AppDescription& app) = 0;
    // Removes the application's registration under every process id.
    virtual void UnregisterRelaunchOnAppClose(const App::AppDescription& app) = 0;
    virtual bool IsAppRegistered(util::SerializableProcessId pid, const App::AppDescription& app) = 0;
    virtual bool IsAnyAppRegisteredForRuntime(util::SerializableProcessId pid) = 0;
    // The delegate's answer; false without calling it when the application
    // is not registered for the process.
    virtual bool TryRelaunchApp(util::SerializableProcessId pid, const App::AppDescription& app) = 0;
    // Tries every application registered for the process, in the order of
    // the descriptions, telling failed ones to onFailure; true when one
    // succeeded at least.
    virtual bool TryRelaunchAllApps(util::SerializableProcessId pid, RelaunchAppFailureCallback onFailure) = 0;
};

// The order of registrations: manifest URL, uuid, runtime version (an
// invalid version first), security realm, type.
struct AppDescriptionOrder {
    bool operator()(const App::AppDescription& left, const App::AppDescription& right) const;
};

class AppRelauncherImpl : public AppRelauncher {
public:
    explicit AppRelauncherImpl(std::unique_ptr<Delegate> delegate);

    void RegisterRelaunchOnAppClose(util::SerializableProcessId pid, const App::AppDescription& app) override;
    void UnregisterRelaunchOnAppClose(const App::AppDescription& app) override;
    bool IsAppRegistered(util::SerializableProcessId pid, const App::AppDescription& app) override;
    bool IsAnyAppRegisteredForRuntime(util::SerializableProcessId pid) override;
    bool TryRelaunchApp(util::SerializableProcessId pid, const App::AppDescription& app) override;
    bool TryRelaunchAllApps(util::SerializableProcessId pid, RelaunchAppFailureCallback onFailure) override;

private:
    using Registrations = std::set<App::AppDescription, AppDescriptionOrder>;

    std::unique_ptr<Delegate> delegate_;
    // Guards registrations_.
    std::mutex mutex_;
    std::unordered_map<util::SerializableProcessId, Registrations> registrations_;
};

}  // namespace Runtime
