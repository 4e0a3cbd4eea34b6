#pragma once

// Which applications declared which service in their manifests: service
// manifest URL to the ids of the applications that depend on it. The main
// object fills it after a successful load; the closed-app events handler
// empties it. One per process; used on the logic thread only, so it takes no
// lock.

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "App/ApplicationId.h"
#include "Utils/Threading/LogicThreadChecker.h"

class DependentAppsRegistry {
public:
    static DependentAppsRegistry& GetInstance();

    // Adding an id twice keeps one.
    void AddDependentApp(const std::wstring& service, const App::ApplicationId& app);
    void RemoveDependentApp(const std::wstring& service, const App::ApplicationId& app);
    // False for a service never added.
    bool HasDependentApps(const std::wstring& service) const;

private:
    std::unordered_map<std::wstring, std::unordered_set<App::ApplicationId>> m_dependents;
    // Bound to the logic thread, which makes it; the public methods check it.
    [[no_unique_address]] Threading::LogicThreadChecker m_logicThread;
};
