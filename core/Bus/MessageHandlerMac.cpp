/*
 * Connects the mode logic to a Unix-domain socket and a run loop. Received data enters at
 * OnDataRead, is split into sender and body, is tested against the mode at once, and is dispatched
 * by a task posted to the logic thread. Sends run on the caller's thread and take the socket lock,
 * shared, before the receiver's turn. Initialize comes first, since it sets the loop that posting
 * needs and the path that outgoing messages carry as their sender.
 */
#include "Bus/MessageHandlerMac.h"

#include "Delegation/DelegationMessageStorageFactory.h"
#include "MessageBus/UnixSocket.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Threading/RunCatchingExceptions.h"
#include "platform/Folders/Folders.h"

namespace {

constexpr const char* kMessageHandlerCategory = "MessageHandlerMac";
// Between the sender's socket path and the body of a message on the wire.
constexpr const char* kSenderBodySeparator = ":S:";

}  // namespace

// The constructor blocks until this thread has the receiver's turn; the destructor passes the turn
// on and removes the entry when nobody else uses it.
class MessageHandlerMac::DestinationTurn {
public:
    DestinationTurn(MessageHandlerMac& handler, const std::string& receiver) : m_handler(handler)
    {
        {
            std::lock_guard lock(m_handler.m_destinationsMutex);
            m_entry = m_handler.m_destinations.try_emplace(receiver).first;
            // Counted before the wait below, so the entry and its mutex stay in the table for each
            // thread queued on it.
            ++m_entry->second.users;
        }
        // Locked outside the table's mutex; held inside it, a wait for one slow receiver would
        // stop sends to the others.
        m_entry->second.sending.lock();
    }

    ~DestinationTurn()
    {
        // Unlocked while this user is still counted: another thread cannot erase the entry
        // meanwhile, and erasing it would destroy a mutex in use.
        m_entry->second.sending.unlock();
        std::lock_guard lock(m_handler.m_destinationsMutex);
        if (--m_entry->second.users == 0) {
            m_handler.m_destinations.erase(m_entry);
        }
    }

    DestinationTurn(const DestinationTurn&) = delete;
    DestinationTurn& operator=(const DestinationTurn&) = delete;

private:
    MessageHandlerMac& m_handler;
    // A map's entries stay in place while others come and go.
    std::map<std::string, Destination>::iterator m_entry;
};

MessageHandlerMac::~MessageHandlerMac() = default;

std::string MessageHandlerMac::SocketPathOf(const std::wstring& identifier)
{
    return Platform::Folders::FixedTemporary() + "/" + WideToUTF8(identifier);
}

bool MessageHandlerMac::Initialize(InitParams params)
{
    QEL_ASSERT(!m_initParams);
    params.Validate();
    const std::wstring identifier = params.identifier;
    StoreInitParams(std::move(params));
    // The parameters are stored already, so after a refused name the dispatcher and the registry
    // can still be reached.
    if (WideToUTF8(identifier).find(kSenderBodySeparator) != std::string::npos) {
        QEL_LOG(ERROR, "VERBOSE") << "UnixMessageWrapper::Init: identfier " << identifier
                                  << "contains forbidden separator " << kSenderBodySeparator;
        return false;
    }
    // Set before the socket listens, because OnDataRead posts to this loop from a connection
    // thread.
    m_mainThread = Platform::RunLoop::Current();
    // Connection threads store delegation messages; make the storage here,
    // on the logic thread, before any of them runs.
    DelegationMessageStorageFactory::GetForContext();
    std::lock_guard lock(m_socketMutex);
    // Dropped first; the assignment below alone would build the new socket while the old one still
    // existed.
    m_socket.reset();
    m_socketPath = SocketPathOf(identifier);
    m_socket = std::make_unique<UnixSocket>(m_socketPath);
    // Set before Init, so that no data can arrive without an observer.
    m_socket->SetObserver(this);
    return m_socket->Init();
}

void MessageHandlerMac::Destroy()
{
    std::lock_guard lock(m_socketMutex);
    if (m_socket) {
        m_socket->Destroy();
    }
}

EndpointId MessageHandlerMac::GetEndpointId() const
{
    return EndpointId(m_socketPath);
}

IMessageDispatcher* MessageHandlerMac::GetMessageDispatcher()
{
    QEL_ASSERT(m_initParams);
    return m_initParams ? m_initParams->messageDispatcher.get() : nullptr;
}

MessageBus::EndpointIdRegistry* MessageHandlerMac::GetEndpointIdRegistry()
{
    QEL_ASSERT(m_initParams);
    return m_initParams ? m_initParams->endpointIdRegistry.get() : nullptr;
}

util::VoidOrError MessageHandlerMac::SendMessage(
    const EndpointId& receiver, const std::wstring& message, Base::TimeDelta timeout)
{
    const std::string payload = m_socketPath + kSenderBodySeparator + WideToUTF8(message);
    std::shared_lock socketLock(m_socketMutex);
    const DestinationTurn turn(*this, receiver.Get());
    if (!m_socket || !m_socket->Send(payload, receiver.Get(), timeout)) {
        return util::MakeError("IUnixSocket::Send() failed.");
    }
    return util::Success();
}

bool MessageHandlerMac::IsMessageHandleAlive()
{
    QEL_ASSERT_MSG(false, "Not implemented");
    return false;
}

void MessageHandlerMac::RunFunctionOnMainThread(std::unique_ptr<std::function<void()>> fun)
{
    QEL_ASSERT(fun);
    if (fun) {
        PostTaskOnMainThread(std::move(*fun));
    }
}

void MessageHandlerMac::PostTaskOnMainThread(std::function<void()> task)
{
    QEL_ASSERT_REPORT_IF_FALSE(m_mainThread, "nsTask", "Failed to create MessageHandlerTask");
    if (!m_mainThread) {
        return;
    }
    m_mainThread->Post([alive = std::weak_ptr<char>(m_alive), task = std::move(task)] {
        // The handler is destroyed on the thread that runs these tasks, so it cannot go between
        // this test and the call.
        if (!alive.expired()) {
            Threading::RunCatchingExceptions("MESSAGE_HANDLER", "A message handler task", task);
        }
    });
}

void MessageHandlerMac::OnDataRead(const std::string& data)
{
    // The first separator ends the sender: "a:S:b:S:c" gives "a" and "b:S:c". A sender path that
    // held the separator would be cut short, which is why Initialize refuses such names.
    const std::size_t separator = data.find(kSenderBodySeparator);
    if (separator == std::string::npos) {
        QEL_LOG(ERROR, kMessageHandlerCategory) << "MessageHandler received unexpected data without separator";
        return;
    }
    // 3 is the length of ":S:".
    const std::string body = data.substr(separator + 3);
    if (!base::IsStringUTF8AllowingNoncharacters(body)) {
        QEL_LOG(ERROR, kMessageHandlerCategory) << "MessageHandler received a message that is not UTF-8";
        return;
    }
    const std::wstring message = UTF8ToWide(body);
    // Tested here and not in the posted task, so a message received in STARTUP_MODE is stored even
    // if the mode changes before the logic thread runs again.
    const Intake intake = MaybePassDelegationMessageToStorage(message);
    if (intake == Intake::Consumed) {
        return;
    }
    PostTaskOnMainThread([this, from = EndpointId(data.substr(0, separator)), message, intake] {
        OnIncomingMessage(from, message, intake);
    });
}
