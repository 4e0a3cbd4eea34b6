#pragma once

// The dispatcher of the program's message handlers. Not part of the program
// yet: it has no router, each message text is dropped with the line "Not
// available: MessageDispatcher", and nothing is sent.

#include <memory>

#include "MessageBus/IMessageDispatcher.h"
#include "MessageBus/MessageHandler.h"
#include "Utils/Log/QelLog.h"

class MessageDispatcher : public IMessageDispatcher {
public:
    // The handler owns the dispatcher.
    explicit MessageDispatcher(MessageHandler* messageHandler) : m_messageHandler(messageHandler) { }

    MessageBus::MessageRouter* GetMessageRouter() override { return nullptr; }
    void OnMessage(const EndpointId&, const std::wstring&) override { Log::NotAvailable(kName); }
    void SendSystemTopicMessage(const std::wstring&, const Base::QelValue::Dict&, const EndpointId&) override
    {
        Log::NotAvailable(kName);
    }
    void SendApplicationTopicMessage(const std::wstring&, const Base::QelValue::Dict&, const EndpointId&) override
    {
        Log::NotAvailable(kName);
    }

private:
    static constexpr const char* kName = "MessageDispatcher";

    MessageHandler* m_messageHandler;
};

// The dispatcher maker of the program's message handlers.
inline std::unique_ptr<IMessageDispatcher> MakeMessageDispatcher(MessageHandler& messageHandler)
{
    return std::make_unique<MessageDispatcher>(&messageHandler);
}
