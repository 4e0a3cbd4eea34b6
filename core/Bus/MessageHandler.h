#pragma once

// The program's end of the message bus: it listens on its own socket, turns
// what arrives into (sender, message text) pairs and, by its mode, hands each
// message to the dispatcher on the logic thread (NORMAL_MODE) or keeps
// message texts aside in the delegation message storage (STARTUP_MODE,
// SHUTDOWN_MODE), dropping what does not read as a bus message. It sends
// message texts to other participants and owns the dispatcher and the
// endpoint-id registry.
//
// Guarantees:
// - Messages reach the dispatcher on the thread that called Initialize, one
//   at a time, in the order they were received; a task posted to that thread
//   is dropped when the handler has gone before it runs.
// - A mode switch and the storing of a message never interleave: a message
//   tested before a switch to NORMAL_MODE is stored before the switch
//   returns.
// - A second instance's command line (a "delegate-action" message) passed
//   on in NORMAL_MODE counts as a waiting hand-over (HasHandOverWaiting)
//   from the moment it is received until the dispatcher has taken it on the
//   logic thread.
// - Sends to one receiver take turns, one exchange at a time, so the
//   messages of one sending thread reach it in the order sent; sends to
//   different receivers never wait for each other. A send blocks its caller
//   for its receiver's turn, then for up to its time-out.
// Create, Initialize and destroy it on the logic thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Bus/IMessageDispatcher.h"
#include "MessageBus/EndpointId.h"
#include "MessageBus/EndpointIdRegistry.h"
#include "Utils/Base/QelValue.h"
#include "Utils/Base/Time.h"
#include "Utils/Base/value_or_error.h"

class MessageHandler {
public:
    enum Mode : std::int32_t { STARTUP_MODE = 0, NORMAL_MODE = 1, SHUTDOWN_MODE = 2 };

    struct InitParams {
        InitParams() = default;
        InitParams(InitParams&&) = default;
        InitParams& operator=(InitParams&&) = default;

        // Reports a missing dispatcher or registry as an assertion.
        void Validate() const;

        // The socket's name in the fixed temporary folder; never holds ":S:".
        std::wstring identifier;
        std::unique_ptr<IMessageDispatcher> messageDispatcher;
        std::unique_ptr<MessageBus::EndpointIdRegistry> endpointIdRegistry;
        Mode mode = STARTUP_MODE;
    };

    // A handler with no parameters and no socket.
    static std::unique_ptr<MessageHandler> Create();

    virtual ~MessageHandler();

    // Stores the parameters, makes the calling thread the logic thread and
    // starts listening; false (logged) when the socket cannot be set up.
    virtual bool Initialize(InitParams params) = 0;
    // Stops listening; no message arrives afterwards.
    virtual void Destroy() = 0;
    virtual EndpointId GetEndpointId() const = 0;
    virtual IMessageDispatcher* GetMessageDispatcher() = 0;
    virtual MessageBus::EndpointIdRegistry* GetEndpointIdRegistry() = 0;
    // Sends one message text and waits for its confirmation; any thread.
    virtual util::VoidOrError SendMessage(
        const EndpointId& receiver, const std::wstring& message, Base::TimeDelta timeout) = 0;
    // Not available here: reports an assertion and answers false.
    virtual bool IsMessageHandleAlive() = 0;
    // Queues the callable on the logic thread; any thread.
    virtual void RunFunctionOnMainThread(std::unique_ptr<std::function<void()>> fun) = 0;
    virtual void PostTaskOnMainThread(std::function<void()> task) = 0;

    // The previous mode.
    Mode SwitchToModeIfNeeded(Mode mode);
    // Whether a hand-over received in NORMAL_MODE waits for the logic
    // thread; any thread.
    bool HasHandOverWaiting();
    // Sends one "system" topic message to each distinct endpoint of the
    // registered applications.
    void BroadcastEventToApps(const std::wstring& action, const Base::QelValue::Dict& payload) const;

protected:
    MessageHandler() = default;

    // What the mode did with a received message.
    enum class Intake {
        // Stored or dropped.
        Consumed,
        // To be passed to OnIncomingMessage on the logic thread.
        Message,
        // A hand-over to be passed on, counted as waiting.
        HandOver,
    };
    Intake MaybePassDelegationMessageToStorage(const std::wstring& message);
    // Dispatches the message; a HandOver stops waiting once dispatched.
    void OnIncomingMessage(const EndpointId& from, const std::wstring& message, Intake intake);
    // Keeps the parameters under the mode's lock.
    void StoreInitParams(InitParams params);

    std::optional<InitParams> m_initParams;
    // Delegation messages passed on in NORMAL_MODE and not yet dispatched.
    std::size_t m_handOversWaiting = 0;
    // Guards m_initParams (the mode with it) and m_handOversWaiting: the
    // mode's lock.
    std::mutex m_mutex;
};

std::string ModeToString(MessageHandler::Mode mode);

// The primary instance's address, where a second instance sends its
// command line.
EndpointId GetMessagingEndpointId();
