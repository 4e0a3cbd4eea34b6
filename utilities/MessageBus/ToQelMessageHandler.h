#pragma once

// One link of the router's handler chain: it may take a received message and
// answer it with a payload or fail it with an error text.

#include <optional>

#include "MessageBus/QelMessagePayload.h"
#include "MessageBus/ToQelMessage.h"
#include "Utils/Base/value_or_error.h"

namespace MessageBus {

class ToQelMessageHandler {
public:
    virtual ~ToQelMessageHandler() = default;
    // The handler's name in the log.
    virtual const char* GetName() const = 0;
    // Empty when the handler does not take the message; otherwise the answer's
    // payload or the failure text (UTF-8).
    virtual std::optional<util::ValueOrError<QelMessagePayload>> OnToQelMessage(ToQelMessage message) = 0;
};

}  // namespace MessageBus
