#pragma once

// Where the message handler hands on what it receives: every dispatched
// message, on the logic thread, and the sends on the "system" and
// "application" topics.

#include <string>

#include "MessageBus/EndpointId.h"
#include "Utils/Base/QelValue.h"

namespace MessageBus {
class MessageRouter;
}

class IMessageDispatcher {
public:
    virtual ~IMessageDispatcher() = default;
    // The router the dispatcher owns.
    virtual MessageBus::MessageRouter* GetMessageRouter() = 0;
    virtual void OnMessage(const EndpointId& from, const std::wstring& message) = 0;
    virtual void SendSystemTopicMessage(
        const std::wstring& action, const Base::QelValue::Dict& payload, const EndpointId& to) = 0;
    virtual void SendApplicationTopicMessage(
        const std::wstring& action, const Base::QelValue::Dict& payload, const EndpointId& to) = 0;
};
