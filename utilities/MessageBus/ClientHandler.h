#pragma once

// The listening side of a UnixSocket: an accepting thread and one detached
// thread for each incoming connection, which reads the message to its end,
// answers "RESP" and hands the bytes to the data callback.
//
// Guarantees:
// - A peer is served only when it runs as the effective user or as root, and
//   only while fewer than kMaxConnections connections are being served; any
//   other connection is closed unread.
// - A message longer than kMaxMessageSize bytes is dropped unanswered.
// - After Stop returns, the accepting thread is on its way out and no data
//   callback runs or will run; the exit callback is the accepting thread's
//   last use of its owner.
// - The threads hold the handler, so it outlives every one of them.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Utils/Base/Time.h"
#include "Utils/Common/ScopedHandle.h"

class ClientHandler : public std::enable_shared_from_this<ClientHandler> {
public:
    using DataCallback = std::function<void(const std::string&)>;
    using ExitCallback = std::function<void()>;

    static constexpr int kMaxConnections = 64;
    static constexpr std::size_t kMaxMessageSize = 16 * 1024 * 1024;

    // fd is the listening descriptor, which stays the caller's to close
    // after the accepting thread has ended.
    ClientHandler(int fd, unsigned bufferSize, DataCallback dataCallback, ExitCallback exitCallback);

    // Starts the accepting thread; false (logged) when it cannot be started.
    bool StartAcceptingConnections();
    // Ends the accepting thread's wait and waits for data callbacks in
    // progress. Any thread but the handler's own.
    void Stop();

    // Tests only: the time each connection of a handler made afterwards in
    // this process has to end its message. Empty goes back to five seconds.
    static void SetReadTimeoutForTesting(std::optional<Base::TimeDelta> timeout);

private:
    void AcceptingThreadMain();
    // The accepted descriptor, or a negative value.
    int AcceptNewClient();
    // Starts a connection thread for an accepted peer that passes the
    // checks; closes it otherwise.
    void Admit(Util::ScopedHandle client);
    void OnNewClient(int fd);
    void Deliver(const std::string& data);

    const int m_fd;
    const unsigned m_bufferSize;
    const Base::TimeDelta m_readTimeout;
    const DataCallback m_dataCallback;
    const ExitCallback m_exitCallback;
    Util::ScopedHandle m_wakeRead;
    Util::ScopedHandle m_wakeWrite;

    // Guards m_stopped and the counts below; m_deliveriesDone waits on it.
    std::mutex m_mutex;
    std::condition_variable m_deliveriesDone;
    bool m_stopped = false;
    int m_connections = 0;
    int m_deliveries = 0;
};

// True when the connected peer runs as the effective user or as root; uid
// receives the peer's user id (-1 when it cannot be read).
bool IsTrustedPeer(int fd, long* uid);
