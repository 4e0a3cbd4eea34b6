/*
 * Serves a listening Unix-domain socket, taking one message per connection. The accepting thread
 * passes each new descriptor through Admit to a detached thread, where OnNewClient reads, replies
 * and calls Deliver. Stop wakes the accepting thread through a pipe that StartAcceptingConnections
 * creates, so it belongs after a successful start. The threads take their hold with
 * shared_from_this, so the handler must already be owned by a shared_ptr when it is started.
 */
#include "MessageBus/ClientHandler.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <thread>
#include <utility>

#include "MessageBus/UnixSocket.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/Log/QelLog.h"

namespace {

constexpr const char* kCategory = "UNIX_SOCKET";
constexpr auto kReadTimeout = Base::TimeDelta::FromSeconds(5);
constexpr auto kReplyTimeout = Base::TimeDelta::FromSeconds(5);
constexpr const char* kReply = "RESP";

// Held as a plain count of microseconds so that it can be atomic. Each handler copies it when
// constructed, so a later change does not affect handlers that already exist.
std::atomic<std::int64_t> g_readTimeoutUs{kReadTimeout.InMicroseconds()};

}  // namespace

// The kernel supplies the credentials, so they do not depend on anything the peer sends. A process
// with effective user 1000 accepts peers with user id 1000 or 0 and refuses 1001.
bool IsTrustedPeer(int fd, long* uid)
{
    struct ucred credentials { };
    socklen_t length = sizeof(credentials);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        *uid = -1;
        return false;
    }
    *uid = static_cast<long>(credentials.uid);
    return credentials.uid == geteuid() || credentials.uid == 0;
}

ClientHandler::ClientHandler(int fd, unsigned bufferSize, DataCallback dataCallback, ExitCallback exitCallback)
    : m_fd(fd),
      m_bufferSize(bufferSize),
      m_readTimeout(Base::TimeDelta::FromMicroseconds(g_readTimeoutUs.load())),
      m_dataCallback(std::move(dataCallback)),
      m_exitCallback(std::move(exitCallback))
{
}

bool ClientHandler::StartAcceptingConnections()
{
    int wake[2];
    // Non-blocking, so the write in Stop cannot hang while it holds m_mutex; close-on-exec keeps
    // the pipe out of programs this process starts.
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        QEL_LOG(ERROR, kCategory) << "Failed to start accepting connections. Error: "
                                  << std::system_category().message(errno);
        return false;
    }
    m_wakeRead = Util::ScopedHandle(wake[0]);
    m_wakeWrite = Util::ScopedHandle(wake[1]);
    try {
        std::thread([self = shared_from_this()] { self->AcceptingThreadMain(); }).detach();
    } catch (const std::system_error& e) {
        QEL_LOG(ERROR, kCategory) << "Failed to start accepting connections. Error: " << e.what();
        return false;
    }
    return true;
}

void ClientHandler::Stop()
{
    std::unique_lock lock(m_mutex);
    // Set under the mutex that Deliver takes for its check, so each delivery is either already
    // counted and waited for below, or sees the flag and drops its message.
    m_stopped = true;
    const char wake = 0;
    // The byte is never read, so the pipe stays readable and the accepting thread notices it at
    // its next poll even if it was busy admitting a client.
    if (write(m_wakeWrite.raw_handle(), &wake, 1) != 1) {
        QEL_LOG(ERROR, kCategory) << "Failed to wake the accepting thread. Error: "
                                  << std::system_category().message(errno);
    }
    // The wait releases the mutex, which lets running deliveries count themselves out. Called from
    // within a data callback it would never end, because that delivery is itself still counted.
    m_deliveriesDone.wait(lock, [this] { return m_deliveries == 0; });
}

void ClientHandler::SetReadTimeoutForTesting(std::optional<Base::TimeDelta> timeout)
{
    g_readTimeoutUs = timeout.value_or(kReadTimeout).InMicroseconds();
}

void ClientHandler::AcceptingThreadMain()
{
    for (;;) {
        struct pollfd waits[2] = {{m_fd, POLLIN, 0}, {m_wakeRead.raw_handle(), POLLIN, 0}};
        const int waitResult = poll(waits, 2, -1);
        if (waitResult == 0) {
            QEL_ASSERT(waitResult != 0);
            break;
        }
        // The wake pipe is checked before the listening socket, so once a stop is seen, a
        // connection that is ready at the same moment is no longer accepted.
        if (waitResult < 0 || waits[1].revents != 0) {
            break;
        }
        Util::ScopedHandle client(AcceptNewClient());
        if (!client.IsValid()) {
            QEL_LOG(WARNING, kCategory) << "Failed to accept new client. Error: "
                                        << std::system_category().message(errno);
            continue;
        }
        Admit(std::move(client));
    }
    m_exitCallback();
}

int ClientHandler::AcceptNewClient()
{
    // The flags take effect as the descriptor is created, leaving no gap in which a fork and exec
    // on another thread could inherit it.
    return accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
}

void ClientHandler::Admit(Util::ScopedHandle client)
{
    long uid = -1;
    if (!IsTrustedPeer(client.raw_handle(), &uid)) {
        QEL_LOG(WARNING, kCategory) << "Refused a connection from user " << uid;
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_connections >= kMaxConnections) {
            QEL_LOG(WARNING, kCategory) << "Refused a connection: " << kMaxConnections
                                        << " connections are being served";
            return;
        }
        // The slot is taken before the connection thread starts; if the thread counted itself, a
        // burst of clients could pass the check together. With 63 being served, one more is
        // admitted and the next is refused.
        ++m_connections;
    }
    // Ownership is passed on by hand: OnNewClient wraps the descriptor again on its own thread,
    // and if no thread starts, the catch block closes it and gives the slot back.
    const int fd = client.Release();
    try {
        std::thread([self = shared_from_this(), fd] { self->OnNewClient(fd); }).detach();
    } catch (const std::system_error& e) {
        QEL_LOG(WARNING, kCategory) << "Failed to start a connection thread. Error: " << e.what();
        Util::ScopedHandle closing(fd);
        std::lock_guard lock(m_mutex);
        --m_connections;
    }
}

void ClientHandler::OnNewClient(int fd)
{
    {
        // The inner block closes the connection before the slot is given back, so the count never
        // drops while the descriptor is still open.
        Util::ScopedHandle connection(fd);
        std::string data;
        if (ReadDataFromSocket(fd, m_readTimeout, m_bufferSize, kMaxMessageSize, &data)) {
            // The reply goes out before delivery, so it tells the sender that the message was read
            // to its end, not that the callback has run. After Stop, Deliver still drops such a
            // message.
            SendDataOnSocket(kReply, fd, kReplyTimeout);
            Deliver(data);
        }
    }
    std::lock_guard lock(m_mutex);
    --m_connections;
}

void ClientHandler::Deliver(const std::string& data)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped) {
            return;
        }
        ++m_deliveries;
    }
    // Runs without the mutex, so callbacks for different connections can overlap and the callback
    // has to cope with that.
    m_dataCallback(data);
    std::lock_guard lock(m_mutex);
    --m_deliveries;
    m_deliveriesDone.notify_all();
}
