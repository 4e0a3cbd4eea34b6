#pragma once

// The dispatcher of a message handler that stays in start-up mode, where
// nothing is dispatched or sent through it: every call is reported as an
// assertion. Header-only, like AssertRecorder.

#include "Bus/IMessageDispatcher.h"
#include "Utils/Assert/QelAsserts.h"

namespace TestSupport {

class UnusedDispatcher : public IMessageDispatcher {
public:
    MessageBus::MessageRouter* GetMessageRouter() override
    {
        QEL_ASSERT_MSG(false, "The dispatcher of a start-up handler is used");
        return nullptr;
    }
    void OnMessage(const EndpointId&, const std::wstring&) override
    {
        QEL_ASSERT_MSG(false, "The dispatcher of a start-up handler is used");
    }
    void SendSystemTopicMessage(const std::wstring&, const Base::QelValue::Dict&, const EndpointId&) override
    {
        QEL_ASSERT_MSG(false, "The dispatcher of a start-up handler is used");
    }
    void SendApplicationTopicMessage(const std::wstring&, const Base::QelValue::Dict&, const EndpointId&) override
    {
        QEL_ASSERT_MSG(false, "The dispatcher of a start-up handler is used");
    }
};

}  // namespace TestSupport
