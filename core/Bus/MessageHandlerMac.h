#pragma once

// The message handler over the Unix-domain socket transport. Its socket is
// "<fixed temporary folder>/<identifier>"; the text after the first ":S:" of
// an incoming message is its body, which must be UTF-8 (other data is
// dropped with an ERROR line).

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "Bus/MessageHandler.h"
#include "MessageBus/IUnixSocket.h"
#include "platform/RunLoop/RunLoop.h"

class MessageHandlerMac : public MessageHandler, public IUnixSocket::Observer {
public:
    MessageHandlerMac() = default;
    ~MessageHandlerMac() override;

    MessageHandlerMac(const MessageHandlerMac&) = delete;
    MessageHandlerMac& operator=(const MessageHandlerMac&) = delete;

    // The socket path of an identifier (valid text).
    static std::string SocketPathOf(const std::wstring& identifier);

    bool Initialize(InitParams params) override;
    void Destroy() override;
    EndpointId GetEndpointId() const override;
    IMessageDispatcher* GetMessageDispatcher() override;
    MessageBus::EndpointIdRegistry* GetEndpointIdRegistry() override;
    util::VoidOrError SendMessage(
        const EndpointId& receiver, const std::wstring& message, Base::TimeDelta timeout) override;
    bool IsMessageHandleAlive() override;
    void RunFunctionOnMainThread(std::unique_ptr<std::function<void()>> fun) override;
    void PostTaskOnMainThread(std::function<void()> task) override;

    void OnDataRead(const std::string& data) override;

private:
    // The sends in progress to one receiver, which take turns on its mutex.
    struct Destination {
        // Held for the whole of each send to this receiver.
        std::mutex sending;
        int users = 0;
    };
    // Holds a receiver's turn: one exchange with a receiver at a time, and
    // none with another receiver waits for it.
    class DestinationTurn;

    std::shared_ptr<Platform::RunLoop> m_mainThread;
    // Tasks posted to the logic thread run only while this lives.
    std::shared_ptr<char> m_alive = std::make_shared<char>();
    std::string m_socketPath;
    // Sends share it for their whole exchange; Initialize and Destroy take it
    // alone, so the socket is neither replaced nor stopped under a send.
    std::shared_mutex m_socketMutex;
    // Guards the table of destinations and their user counts.
    std::mutex m_destinationsMutex;
    // The receivers with sends in progress or waiting, by endpoint text.
    std::map<std::string, Destination> m_destinations;
    // Last, so that it stops delivering before anything above goes.
    std::unique_ptr<IUnixSocket> m_socket;
};
