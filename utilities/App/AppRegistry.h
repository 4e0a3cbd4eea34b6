#pragma once

// The "AppRegistry" service: the in-memory record of every application this
// process is dealing with, keyed by its id: its state, the error it failed
// with, its manifest, the process id of its runtime and whether it responds.
// Nothing is kept on disk. Bad requests are logged and ignored; broken
// expectations are reported as assertions and the operation carries on. Used
// on the logic thread only, so it takes no lock. Observers are called
// synchronously inside the operation and may call back into the registry,
// also to add or remove observers.

#include <memory>
#include <optional>
#include <string>

#include "App/AppManifest.h"
#include "App/AppTypes.h"
#include "App/ApplicationId.h"
#include "Service/DependencyManager.h"
#include "Service/QelService.h"
#include "Service/ServiceFactory.h"
#include "Utils/Base/SerializableHandle.h"
#include "Utils/Base/Singleton.h"

namespace App {

class AppRegistryObserver {
public:
    virtual ~AppRegistryObserver() = default;

    virtual void OnAppAdded(const ApplicationId& id) = 0;
    virtual void OnAppRemoved(const ApplicationId& id) = 0;
    virtual void OnAppStateChanged(const ApplicationId& id, const ApplicationState& state) = 0;
    virtual void OnRunningAppLoaded(const ApplicationId& id) = 0;
    virtual void OnManifestLoaded(const ApplicationId& id, const AppManifest* manifest) = 0;
    virtual void OnAppUninstalled(const ApplicationId& id) = 0;
    virtual void OnAppRespondingStateChanged(const ApplicationId& id, bool responding) = 0;
};

// An observer that ignores everything, to override only what is needed.
class AppRegistryEmptyObserver : public AppRegistryObserver {
public:
    ~AppRegistryEmptyObserver() override { }

    void OnAppAdded(const ApplicationId&) override { }
    void OnAppRemoved(const ApplicationId&) override { }
    void OnAppStateChanged(const ApplicationId&, const ApplicationState&) override { }
    void OnRunningAppLoaded(const ApplicationId&) override { }
    void OnManifestLoaded(const ApplicationId&, const AppManifest*) override { }
    void OnAppUninstalled(const ApplicationId&) override { }
    void OnAppRespondingStateChanged(const ApplicationId&, bool) override { }
};

class AppRegistry : public QelService {
public:
    // Observers are not owned; each is registered at most once.
    virtual void AddObserver(AppRegistryObserver* observer) = 0;
    virtual void RemoveObserver(AppRegistryObserver* observer) = 0;

    // A new record in state Created; an application already present is left
    // as it is.
    virtual void AddApplication(const ApplicationId& id) = 0;
    virtual void RemoveApplication(const ApplicationId& id) = 0;
    // False for an empty id.
    virtual bool HasApplication(const ApplicationId& id) = 0;
    // Tells observers that a registered application was launched again.
    virtual void NotifyRunningAppLoaded(const ApplicationId& id) = 0;
    // Keeps the manifest in the application's record, replacing an earlier
    // one; without a record the manifest is destroyed.
    virtual void NotifyManifestLoaded(const ApplicationId& id, std::unique_ptr<AppManifest> manifest) = 0;
    // Tells observers that the application's files were removed, whatever
    // the id.
    virtual void NotifyAppUninstalled(const ApplicationId& id) = 0;
    // Any state may follow any state; the same state is notified again.
    virtual void SetApplicationState(const ApplicationId& id, ApplicationState state) = 0;
    // Records the error, sets Failed and removes the record. The message is
    // UTF-8.
    virtual void RemoveApplicationWithError(
        const ApplicationId& id, FailureReason reason, const std::string& message) = 0;
    virtual void RemoveApplicationWithError(
        const ApplicationId& id, FailureReason reason, const std::wstring& message) = 0;
    // The getters answer empty (null) for an application without a record.
    virtual std::optional<ApplicationState> GetApplicationState(const ApplicationId& id) = 0;
    virtual std::optional<AppError> GetApplicationError(const ApplicationId& id) = 0;
    // The record keeps the manifest.
    virtual const AppManifest* GetManifest(const ApplicationId& id) = 0;
    // Observers are not told of process ids.
    virtual void SetProcessId(const ApplicationId& id, util::SerializableProcessId pid) = 0;
    virtual std::optional<util::SerializableProcessId> GetProcessId(const ApplicationId& id) = 0;
    virtual void SetAppRespondingState(const ApplicationId& id, bool responding) = 0;
    virtual std::optional<bool> GetAppRespondingState(const ApplicationId& id) = 0;
};

class AppRegistryFactory : public ServiceFactory {
public:
    static AppRegistryFactory* GetInstance();
    // The registry, built on the first call.
    static AppRegistry* GetForContext();

private:
    friend class Singleton<AppRegistryFactory>;
    AppRegistryFactory();

    std::unique_ptr<QelService> BuildServiceInstanceFor() const override;
};

}  // namespace App
