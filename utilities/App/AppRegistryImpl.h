#pragma once

// The app registry kept in memory: records ordered by id, observers by
// address.

#include <map>
#include <set>

#include "App/AppRegistry.h"
#include "Utils/Threading/LogicThreadChecker.h"

namespace App {

class AppRegistryImpl : public AppRegistry {
public:
    struct AppRecord {
        ApplicationState state = ApplicationState::Created;
        bool is_responding = true;
        std::unique_ptr<AppManifest> manifest;
        // Set once, just before the record goes.
        std::optional<AppError> error;
        std::optional<util::SerializableProcessId> process_id;
    };

    void AddObserver(AppRegistryObserver* observer) override;
    void RemoveObserver(AppRegistryObserver* observer) override;
    void AddApplication(const ApplicationId& id) override;
    void RemoveApplication(const ApplicationId& id) override;
    bool HasApplication(const ApplicationId& id) override;
    void NotifyRunningAppLoaded(const ApplicationId& id) override;
    void NotifyManifestLoaded(const ApplicationId& id, std::unique_ptr<AppManifest> manifest) override;
    void NotifyAppUninstalled(const ApplicationId& id) override;
    void SetApplicationState(const ApplicationId& id, ApplicationState state) override;
    void RemoveApplicationWithError(const ApplicationId& id, FailureReason reason, const std::string& message) override;
    void RemoveApplicationWithError(
        const ApplicationId& id, FailureReason reason, const std::wstring& message) override;
    std::optional<ApplicationState> GetApplicationState(const ApplicationId& id) override;
    std::optional<AppError> GetApplicationError(const ApplicationId& id) override;
    const AppManifest* GetManifest(const ApplicationId& id) override;
    void SetProcessId(const ApplicationId& id, util::SerializableProcessId pid) override;
    std::optional<util::SerializableProcessId> GetProcessId(const ApplicationId& id) override;
    void SetAppRespondingState(const ApplicationId& id, bool responding) override;
    std::optional<bool> GetAppRespondingState(const ApplicationId& id) override;

private:
    // The record of a non-empty id, or null; reports an empty id.
    const AppRecord* FindForGetter(const ApplicationId& id);
    // Calls the function for each observer registered when the notification
    // began and still registered when its turn comes.
    template <typename Notify>
    void NotifyObservers(const Notify& notify);

    std::map<ApplicationId, AppRecord> apps_;
    std::set<AppRegistryObserver*> observers_;
    // Bound to the logic thread, which makes it; the public methods check it.
    [[no_unique_address]] Threading::LogicThreadChecker m_logicThread;
};

}  // namespace App
