#pragma once

// The endpoint-id registry kept in memory: one endpoint per application,
// ordered by application id, and observers called in address order. Setting
// an application twice without an Unset, unsetting one that has no endpoint,
// and adding or removing an observer twice are reported as assertions; Set
// and Unset then still go through and tell every observer.

#include <map>
#include <set>

#include "MessageBus/EndpointIdRegistry.h"
#include "Utils/Threading/LogicThreadChecker.h"

namespace MessageBus {

class EndpointIdRegistryImpl : public EndpointIdRegistry {
public:
    void AddObserver(Observer* observer) override;
    void RemoveObserver(Observer* observer) override;
    std::optional<EndpointId> Get(const App::ApplicationId& applicationId) const override;
    void Set(const App::ApplicationId& applicationId, const EndpointId& endpointId) override;
    void Unset(const App::ApplicationId& applicationId) override;
    std::set<App::ApplicationId> GetApplicationIds() const override;

private:
    std::set<Observer*> observers_;
    std::map<App::ApplicationId, EndpointId> endpointIds_;
    // Bound to the logic thread, which makes it; the public methods check it.
    [[no_unique_address]] Threading::LogicThreadChecker m_logicThread;
};

}  // namespace MessageBus
