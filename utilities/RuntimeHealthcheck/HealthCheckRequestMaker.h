#pragma once

// Asks the runtime hosting an application to test itself: it waits up to 5
// seconds for the application's endpoint to appear in the registry, sends
// one "perform-runtime-health-check" request on the "system" topic through
// the sender, waits up to 30 seconds for the answer and reads its results.
//
// Guarantees:
// - One request at a time; its callback runs exactly once, with the results
//   or an error text, possibly inside PerformRequest. A callback may start
//   the next request, except during Shutdown.
// - Shutdown ends an open request with the error "Shutdown" and lets go of
//   the registry and the sender; it must come before the last reference
//   goes, and nothing but destruction may follow it.
// Logic thread only: the registry, the timers and the sender call back there.

#include <functional>
#include <memory>
#include <vector>

#include "App/ApplicationId.h"
#include "MessageBus/EndpointIdRegistry.h"
#include "MessageBus/IMessageSender.h"
#include "RuntimeHealthcheck/HealthCheckResultItem.h"
#include "Utils/Base/value_or_error.h"
#include "Utils/Timers/Timer.h"

class HealthCheckRequestMaker {
public:
    using ResponseType = util::ValueOrError<std::vector<HealthCheckResultItem>>;
    using ResponseCallback = std::function<void(ResponseType)>;

    // All three must be present (asserted).
    static std::shared_ptr<HealthCheckRequestMaker> Create(MessageBus::EndpointIdRegistry* endpointRegistry,
        MessageBus::IMessageSender* messageSender, Timers::CreateTimerFunction createOneShotTimerFunction);

    virtual ~HealthCheckRequestMaker() = default;
    virtual void Shutdown() = 0;
    virtual void PerformRequest(const App::ApplicationId& applicationId, ResponseCallback callback) = 0;
};
