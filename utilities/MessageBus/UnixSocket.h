#pragma once

// The message bus transport over Unix-domain stream sockets.
//
// Guarantees:
// - The listening socket has mode 0600 from the moment it exists. Init
//   replaces only a socket of the effective user at its path; anything else
//   there makes Init fail with an ERROR line that names its owner.
// - Destroy, and RemoveAllSocketFiles, remove the socket file only while the
//   path still names the socket this object bound; no observer call starts
//   after Destroy.
// - Send may run on several threads at once.
// - Send talks only to a receiver that runs as the effective user or as
//   root, and never waits past its time-out; a receiver whose queue of
//   pending connections is full is tried again within that time-out.
// - Descriptors are close-on-exec; writes to a vanished peer fail without a
//   signal.

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "MessageBus/IUnixSocket.h"
#include "Utils/Base/Time.h"

class ClientHandler;

class UnixSocket : public IUnixSocket {
public:
    // The longest reply Send reads; more means a bad reply.
    static constexpr std::size_t kMaxReplySize = 64;

    // socketPath must outlive this object.
    explicit UnixSocket(const std::string& socketPath);
    ~UnixSocket() override;

    UnixSocket(const UnixSocket&) = delete;
    UnixSocket& operator=(const UnixSocket&) = delete;

    bool Init() override;
    void Destroy() override;
    // Removes the socket file of every listening socket of the process,
    // leaving the sockets themselves to their objects: for a process about
    // to end without destroying them. Any thread.
    static void RemoveAllSocketFiles();
    bool Send(const std::string& data, const std::string& receiverPath, Base::TimeDelta timeout) override;
    void SetObserver(Observer* observer) override;

private:
    void OnDataReceived(const std::string& data);
    void OnAcceptingThreadExit();
    bool Bind(int fd);
    bool TryToConnect(int fd, const std::string& path, Base::TimeDelta timeout) const;
    bool WaitForResponse(const std::string& receiverPath, int fd, Base::TimeDelta timeout) const;
    // Removes the socket file when the path still names the bound socket,
    // and forgets it.
    bool RemoveOwnSocketFile();
    // The same, with the list of listening sockets locked.
    bool UnlinkOwnSocketFile() const;

    Observer* m_observer = nullptr;
    int m_fd = -1;
    const std::string& m_socketPath;
    std::shared_ptr<ClientHandler> m_clientHandler;
    bool m_acceptingThreadExited = true;
    std::condition_variable m_acceptingThreadCondition;
    // Guards m_acceptingThreadExited and the socket file's removal; the condition waits on it.
    std::mutex m_acceptingThreadMutex;
    int m_receiveBufferSize = 0;
    dev_t m_boundDevice = 0;
    ino_t m_boundInode = 0;
};

// Appends everything the peer writes until it closes its writing side. Fails
// (logged) on a read error, when the time-out passes first, counted from the
// call, or when more than maxSize bytes arrive. The bytes are kept as they
// came, NUL bytes included.
bool ReadDataFromSocket(
    int fd, Base::TimeDelta timeout, std::size_t bufferSize, std::size_t maxSize, std::string* data);
// Writes all of data within the time-out; fails (logged) otherwise.
bool SendDataOnSocket(const std::string& data, int fd, Base::TimeDelta timeout);
// 1 when the descriptor is ready, 0 when the time-out passed (at once for a
// time-out of zero or less), negative on error.
int WaitForSocket(int fd, bool forWriting, Base::TimeDelta timeout);
