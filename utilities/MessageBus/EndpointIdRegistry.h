#pragma once

// Which runtime hosts which application: one EndpointId per application id
// (several applications may share one runtime). Observers learn of every Set
// and Unset. Used on the logic thread only; it takes no lock.

#include <optional>
#include <set>

#include "App/ApplicationId.h"
#include "MessageBus/EndpointId.h"

namespace MessageBus {

class EndpointIdRegistry {
public:
    class Observer {
    public:
        virtual ~Observer() = default;
        virtual void OnEndpointIdSet(const App::ApplicationId& applicationId, const EndpointId& endpointId) = 0;
        virtual void OnEndpointIdUnset(const App::ApplicationId& applicationId) = 0;
    };

    virtual ~EndpointIdRegistry() = default;
    virtual void AddObserver(Observer* observer) = 0;
    virtual void RemoveObserver(Observer* observer) = 0;
    virtual std::optional<EndpointId> Get(const App::ApplicationId& applicationId) const = 0;
    virtual void Set(const App::ApplicationId& applicationId, const EndpointId& endpointId) = 0;
    virtual void Unset(const App::ApplicationId& applicationId) = 0;
    virtual std::set<App::ApplicationId> GetApplicationIds() const = 0;
};

}  // namespace MessageBus
