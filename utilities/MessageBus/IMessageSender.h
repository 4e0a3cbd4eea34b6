#pragma once

// Sends bus messages to peers and waits for their answers. Each send is named
// by the Id it returns at once; its callback runs later, never inside the
// call that started it, and exactly once unless the send is cancelled first.

#include <functional>

#include "MessageBus/EndpointId.h"
#include "MessageBus/FromQelMessage.h"
#include "MessageBus/ToQelMessage.h"
#include "Utils/Base/Time.h"
#include "Utils/Base/value_or_error.h"

namespace MessageBus {

class IMessageSender {
public:
    using Id = int;
    // An empty callback: the caller wants no report.
    using OnMessageSentCallback = std::function<void(Id id, util::VoidOrError result)>;
    // The answer and the peer it came from, or an error with an empty peer.
    using OnResponseCallback = std::function<void(Id id, EndpointId from, util::ValueOrError<ToQelMessage> response)>;

    virtual ~IMessageSender() = default;
    // Cancels every send and wait; no callback runs afterwards.
    virtual void Shutdown() = 0;
    virtual Id Send(const EndpointId& to, const FromQelMessage& message, OnMessageSentCallback callback) = 0;
    // Sends, then waits up to `timeout` for a message that answers this one's
    // id; a failed send ends the wait with the send's error.
    virtual Id SendAndWaitForResponse(
        const EndpointId& to, const FromQelMessage& message, OnResponseCallback callback, Base::TimeDelta timeout) = 0;
    // Gives up the send or the wait; none of its callbacks runs afterwards.
    virtual void Cancel(const Id& id) = 0;
};

}  // namespace MessageBus
