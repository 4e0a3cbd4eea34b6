/*
 * Receives data on a Unix stream socket bound to a path, and sends data to sockets of the same
 * kind. Init prepares the file and passes the listening descriptor to a ClientHandler, whose
 * callbacks bring data to the observer and report the accepting thread's exit; Destroy waits for
 * that report before closing. Bound sockets are also listed process-wide under one mutex, so their
 * files can be removed together. Send connects, checks the peer, writes, ends its half of the
 * stream and waits for a fixed reply, all within one timeout. SetObserver belongs before Init,
 * because data may arrive as soon as accepting starts.
 */
#include "MessageBus/UnixSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "MessageBus/ClientHandler.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/Formatting.h"
#include "Utils/Common/ScopedHandle.h"
#include "Utils/Log/QelLog.h"
#include "platform/Folders/PasswordEntry.h"

namespace {

constexpr const char* kCategory = "UNIX_SOCKET";
// Leaves room for a terminating zero in sun_path, which has 108 bytes on Linux. Two paths that
// differ only after byte 103 name the same socket, so the code that touches the file has to use
// the cut path as well.
constexpr std::size_t kMaxPathLength = 103;
// A full queue of pending connections is tried again after this pause.
constexpr auto kConnectRetryPause = std::chrono::milliseconds(1);
constexpr const char* kReply = "RESP";

std::string ErrorText()
{
    // Reads errno at the time of the call, so nothing that may change errno should come between
    // the failure and this.
    return std::system_category().message(errno);
}

// The path as the socket address holds it: cut to its first 103 bytes.
std::string AddressPath(const std::string& path)
{
    return path.substr(0, kMaxPathLength);
}

sockaddr_un MakeAddress(const std::string& path)
{
    // Zeroing the structure supplies the terminator after the copied path; Bind later reads
    // sun_path as a C string.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string kept = AddressPath(path);
    std::memcpy(address.sun_path, kept.data(), kept.size());
    return address;
}

Util::ScopedHandle CreateSocket()
{
    // Non-blocking, so that connect, send and read return at once and the waiting is done with the
    // caller's time limit. Close-on-exec keeps the descriptor out of programs this process starts.
    return Util::ScopedHandle(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
}

// "user <name> (uid <uid>)", or "uid <uid>" for a user the password database
// does not know.
std::string UserText(uid_t uid)
{
    const std::optional<Platform::PasswordEntry> entry = Platform::PasswordEntryOfUser(uid);
    const std::string number = "uid " + std::to_string(uid);
    return entry && !entry->name.empty() ? "user " + entry->name + " (" + number + ")" : number;
}

// The sockets of the process whose files are bound, for RemoveAllSocketFiles.
std::mutex g_boundSocketsMutex;
std::vector<const UnixSocket*>& BoundSockets()
{
    // Never destroyed: a socket may go after the static destructors ran.
    static auto* sockets = new std::vector<const UnixSocket*>();
    return *sockets;
}

}  // namespace

UnixSocket::UnixSocket(const std::string& socketPath) : m_socketPath(socketPath) { }

UnixSocket::~UnixSocket()
{
    QEL_ASSERT(m_fd == -1);
    // The accepting thread must not outlive the object it calls back.
    Destroy();
}

// Sets m_fd only after every step has succeeded, so Destroy has nothing to do after a failed first
// Init. Until then the scoped handle closes the descriptor on each early return, and steps that
// fail after Bind remove the file themselves.
bool UnixSocket::Init()
{
    const std::string path = AddressPath(m_socketPath);
    struct stat existing { };
    // lstat looks at the name itself: a symbolic link is refused as not being a socket, even if it
    // points to one.
    if (lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode) || existing.st_uid != geteuid()) {
            QEL_LOG(ERROR, kCategory) << "Refusing to replace " << path
                                      << ": it is not a socket of this user; it belongs to "
                                      << UserText(existing.st_uid);
            return false;
        }
        // bind fails with EADDRINUSE when the name exists, even if nobody listens on it any more.
        if (unlink(path.c_str()) != 0) {
            return false;
        }
    }
    Util::ScopedHandle handle = CreateSocket();
    if (!handle.IsValid()) {
        QEL_LOG(ERROR, kCategory) << "Failed to create unix socket. Error: " << ErrorText();
        return false;
    }
    const int fd = handle.raw_handle();
    // The file bind makes takes the socket's mode, so it is never open to
    // others.
    if (fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        QEL_LOG(ERROR, kCategory) << "Failed to configure socket";
        return false;
    }
    int bufferSize = 0;
    socklen_t length = sizeof(bufferSize);
    if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferSize, &length) != 0) {
        QEL_LOG(ERROR, kCategory) << "getsockopt for SO_RCVBUF failed with error: " << ErrorText();
        return false;
    }
    m_receiveBufferSize = bufferSize;
    if (!Bind(fd)) {
        return false;
    }
    // Once this queue is full, a non-blocking connect gets EAGAIN, which is the case TryToConnect
    // retries.
    if (listen(fd, ClientHandler::kMaxConnections) != 0) {
        QEL_LOG(ERROR, kCategory) << "Call to listen failed with error: " << ErrorText();
        RemoveOwnSocketFile();
        return false;
    }
    // The callbacks hold a bare this, so the object must stay in place until Destroy has seen the
    // accepting thread exit.
    auto clientHandler = std::make_shared<ClientHandler>(
        fd, static_cast<unsigned>(m_receiveBufferSize), [this](const std::string& data) { OnDataReceived(data); },
        [this] { OnAcceptingThreadExit(); });
    {
        // Cleared before the start, because the thread may end at once. Clearing it afterwards
        // could overwrite its report and leave Destroy waiting forever.
        std::lock_guard lock(m_acceptingThreadMutex);
        m_acceptingThreadExited = false;
    }
    if (!clientHandler->StartAcceptingConnections()) {
        std::lock_guard lock(m_acceptingThreadMutex);
        m_acceptingThreadExited = true;
        RemoveOwnSocketFile();
        return false;
    }
    // From here Destroy closes the descriptor, not the scoped handle.
    m_fd = handle.Release();
    m_clientHandler = std::move(clientHandler);
    return true;
}

bool UnixSocket::Bind(int fd)
{
    const sockaddr_un address = MakeAddress(m_socketPath);
    // The file is known to RemoveAllSocketFiles from the moment it exists: a
    // process told to end as soon as it appears still takes it away.
    std::lock_guard lock(g_boundSocketsMutex);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        QEL_LOG(ERROR, kCategory) << "Call to bind failed with error: " << ErrorText();
        return false;
    }
    struct stat bound { };
    if (lstat(address.sun_path, &bound) != 0) {
        QEL_LOG(ERROR, kCategory) << "Call to bind failed with error: " << ErrorText();
        return false;
    }
    // Device and inode identify this very file, so that a later removal can tell it from another
    // one made under the same path.
    m_boundDevice = bound.st_dev;
    m_boundInode = bound.st_ino;
    BoundSockets().push_back(this);
    return true;
}

bool UnixSocket::RemoveOwnSocketFile()
{
    std::lock_guard lock(g_boundSocketsMutex);
    // Leaving the list under the lock means RemoveAllSocketFiles can no longer reach this object
    // once the call returns.
    std::erase(BoundSockets(), this);
    return UnlinkOwnSocketFile();
}

// Removes the names only; the descriptors stay open. A later Destroy still succeeds, because a
// file that is already gone counts as removed.
void UnixSocket::RemoveAllSocketFiles()
{
    std::lock_guard lock(g_boundSocketsMutex);
    for (const UnixSocket* socket : BoundSockets()) {
        socket->UnlinkOwnSocketFile();
    }
    BoundSockets().clear();
}

// Takes no lock itself, since both callers already hold g_boundSocketsMutex and it is not
// recursive.
bool UnixSocket::UnlinkOwnSocketFile() const
{
    const std::string path = AddressPath(m_socketPath);
    struct stat named { };
    // A missing file, or one with another identity, is not ours to delete and counts as success.
    // If inode 10 was recorded and the path now leads to inode 20, the file stays.
    if (lstat(path.c_str(), &named) != 0 || named.st_dev != m_boundDevice || named.st_ino != m_boundInode) {
        return true;
    }
    return unlink(path.c_str()) == 0;
}

// The order matters: stop accepting, wait for the thread, then close. Closing earlier would free
// the descriptor number for reuse while the thread might still be using it.
void UnixSocket::Destroy()
{
    if (m_fd < 0) {
        return;
    }
    m_clientHandler->Stop();
    {
        std::unique_lock lock(m_acceptingThreadMutex);
        // The condition is tested before sleeping, so an exit reported before this point is not
        // missed.
        m_acceptingThreadCondition.wait(lock, [this] { return m_acceptingThreadExited; });
    }
    const bool closed = close(m_fd) == 0;
    const bool removed = RemoveOwnSocketFile();
    QEL_ASSERT(closed && removed);
    m_clientHandler.reset();
    // Makes a second call, such as the one from the destructor, return at once.
    m_fd = -1;
}

void UnixSocket::SetObserver(Observer* obs)
{
    QEL_ASSERT(obs);
    m_observer = obs;
}

void UnixSocket::OnDataReceived(const std::string& data)
{
    QEL_ASSERT(m_observer);
    // The assertion is a report and does not stop the code, so the pointer is still tested.
    if (m_observer) {
        m_observer->OnDataRead(data);
    }
}

void UnixSocket::OnAcceptingThreadExit()
{
    // The lock is held through the notification: Destroy cannot go on, and its caller cannot free
    // the condition variable, until this function lets go.
    std::lock_guard lock(m_acceptingThreadMutex);
    m_acceptingThreadExited = true;
    m_acceptingThreadCondition.notify_one();
}

bool UnixSocket::Send(const std::string& data, const std::string& receiverPath, Base::TimeDelta timeout)
{
    // Every stage draws on the same limit. With 500 ms given and 120 ms spent connecting and
    // checking the peer, writing gets 380 ms and the reply whatever is left after that.
    const Base::Time start = Base::Time::Now();
    Util::ScopedHandle handle = CreateSocket();
    if (!handle.IsValid()) {
        QEL_LOG(ERROR, kCategory) << "Failed to create socket for sending data. Error: " << ErrorText();
        return false;
    }
    const int fd = handle.raw_handle();
    if (!TryToConnect(fd, receiverPath, timeout)) {
        return false;
    }
    long uid = -1;
    // Comes before the first write, so a peer that is refused receives none of the data.
    if (!IsTrustedPeer(fd, &uid)) {
        QEL_LOG(WARNING, kCategory) << "Refusing to send to " << receiverPath << ": it is served by user " << uid;
        return false;
    }
    if (!SendDataOnSocket(data, fd, timeout - (Base::Time::Now() - start))) {
        return false;
    }
    // Marks the end of the data for a receiver that reads to the end of the stream, as
    // ReadDataFromSocket does. The reading half stays open for the reply.
    if (shutdown(fd, SHUT_WR) != 0) {
        QEL_LOG(ERROR, kCategory) << "Call to shutdown failed with error: " << ErrorText();
        return false;
    }
    const Base::TimeDelta remaining = timeout - (Base::Time::Now() - start);
    if (remaining <= Base::TimeDelta()) {
        QEL_LOG(WARNING, kCategory) << "Timeout occured while sending data to " << receiverPath << " with timeout "
                                    << FormatTimeDelta(timeout);
        return false;
    }
    return WaitForResponse(receiverPath, fd, remaining);
}

bool UnixSocket::TryToConnect(int fd, const std::string& path, Base::TimeDelta timeout) const
{
    const Base::Time start = Base::Time::Now();
    const sockaddr_un address = MakeAddress(path);
    for (;;) {
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
            return true;
        }
        const Base::TimeDelta remaining = timeout - (Base::Time::Now() - start);
        // EAGAIN means the listener's queue is full and no connection is in progress, so there is
        // nothing to poll for and only a new attempt helps. The pause never exceeds the time left:
        // with 300 microseconds remaining it sleeps 300, not a full millisecond.
        if (errno == EAGAIN && remaining > Base::TimeDelta()) {
            std::this_thread::sleep_for(std::min<std::chrono::microseconds>(
                kConnectRetryPause, std::chrono::microseconds(remaining.InMicroseconds())));
            continue;
        }
        if (errno != EINPROGRESS && errno != EAGAIN) {
            QEL_LOG(WARNING, kCategory) << "Failed to connect to " << path << ". Error: " << ErrorText();
            return false;
        }
        // EAGAIN gets this far only when the time is used up, so it is treated as a timeout
        // without waiting.
        const int waitResult = errno == EAGAIN ? 0 : WaitForSocket(fd, true, remaining);
        if (waitResult == 0) {
            QEL_LOG(WARNING, kCategory) << "Timeout occured when trying to connect to " << path;
            return false;
        }
        if (waitResult < 0) {
            QEL_LOG(WARNING, kCategory) << "Waiting for connection to " << path
                                        << " failed with error: " << ErrorText();
            return false;
        }
        return true;
    }
}

bool UnixSocket::WaitForResponse(const std::string& receiverPath, int fd, Base::TimeDelta timeout) const
{
    std::string reply;
    // The reply is complete only when the peer ends its side of the stream; until then this goes
    // on waiting, up to the limit.
    if (!ReadDataFromSocket(fd, timeout, static_cast<std::size_t>(m_receiveBufferSize), kMaxReplySize, &reply)) {
        QEL_LOG(WARNING, kCategory) << "Failed to get the response from " << receiverPath;
        return false;
    }
    // Compares the whole reply, so "RESP" followed by even one more byte is refused.
    if (reply == kReply) {
        return true;
    }
    QEL_LOG(WARNING, kCategory) << "Receiver " << receiverPath << " sent bad response: " << reply;
    return false;
}

// Succeeds only at the end of the stream. It appends to data without clearing it, and after a
// failure data may hold the part read so far.
bool ReadDataFromSocket(int fd, Base::TimeDelta timeout, std::size_t bufferSize, std::size_t maxSize, std::string* data)
{
    const Base::Time start = Base::Time::Now();
    // A chunk never needs to hold more than one byte past the limit.
    const std::size_t chunkSize = std::min(bufferSize, maxSize + 1);
    const auto buffer = std::make_unique_for_overwrite<char[]>(chunkSize);
    std::size_t total = 0;
    for (;;) {
        const ssize_t count = read(fd, buffer.get(), chunkSize);
        if (count == 0) {
            return true;
        }
        if (count > 0) {
            total += static_cast<std::size_t>(count);
            // Checked before appending, so data never receives more than maxSize bytes from one
            // call. With a limit of 10, ten bytes followed by the end of the stream pass, and the
            // eleventh fails.
            if (total > maxSize) {
                QEL_LOG(WARNING, kCategory) << "Failed to read data from socket: more than " << maxSize << " bytes";
                return false;
            }
            data->append(buffer.get(), static_cast<std::size_t>(count));
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            QEL_LOG(WARNING, kCategory) << "Failed to read data from socket. Read error: " << ErrorText();
            return false;
        }
        // Reached only when the socket is drained. The wait gets what is left of the whole
        // timeout, so a slow sender cannot renew it with each chunk.
        const int waitResult = WaitForSocket(fd, false, timeout - (Base::Time::Now() - start));
        if (waitResult == 0) {
            QEL_LOG(WARNING, kCategory) << "Timeout occured while reading data from socket";
            return false;
        }
        if (waitResult < 0) {
            QEL_LOG(WARNING, kCategory) << "Failed to read data from socket. Select error: " << ErrorText();
            return false;
        }
        QEL_ASSERT(waitResult == 1);
    }
}

bool SendDataOnSocket(const std::string& data, int fd, Base::TimeDelta timeout)
{
    const Base::Time start = Base::Time::Now();
    std::size_t offset = 0;
    while (offset < data.size()) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error; without it SIGPIPE would by
        // default end the process. A partial write is normal here and only moves the offset.
        ssize_t written = send(fd, data.data() + offset, data.size() - offset, MSG_NOSIGNAL);
        const Base::TimeDelta remaining = timeout - (Base::Time::Now() - start);
        if (written < 0) {
            if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
                QEL_LOG(WARNING, kCategory) << "Failed to send data. Write error: " << ErrorText();
                return false;
            }
            // An interrupted call is simply repeated, while a full buffer first has to wait for
            // room.
            if (errno != EINTR) {
                const int waitResult = WaitForSocket(fd, true, remaining);
                if (waitResult == 0) {
                    QEL_LOG(WARNING, kCategory) << "Timeout occured during waiting for socket"
                                                << " to be ready for new data";
                    return false;
                }
                if (waitResult < 0) {
                    QEL_LOG(WARNING, kCategory) << "Client wasn't ready to read the data."
                                                << " Select error: " << ErrorText();
                    return false;
                }
                QEL_ASSERT(waitResult == 1);
            }
            // Nothing was sent, so the -1 must not reach the offset below.
            written = 0;
        } else if (remaining <= Base::TimeDelta()) {
            QEL_LOG(WARNING, kCategory) << "Timeout occured while sending data to with timeout "
                                        << FormatTimeDelta(timeout);
            return false;
        }
        offset += static_cast<std::size_t>(written);
    }
    return true;
}

// Gives 1 when the socket is ready, 0 on timeout and a negative value with errno set on failure.
// Ready includes an error or hang-up on the socket, which the caller's next read or send then
// reports.
int WaitForSocket(int fd, bool forWriting, Base::TimeDelta timeout)
{
    // A caller's remaining time may already be negative, which ppoll would reject as invalid; here
    // it counts as a timeout.
    if (timeout <= Base::TimeDelta()) {
        return 0;
    }
    const std::int64_t us = timeout.InMicroseconds();
    struct timespec limit { };
    // Splits microseconds into seconds and nanoseconds: 1,250,000 becomes 1 s and 250,000,000 ns.
    limit.tv_sec = static_cast<time_t>(us / 1000000);
    limit.tv_nsec = static_cast<long>(us % 1000000) * 1000;
    struct pollfd wait = {fd, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
    // An infinite timeout passes no limit at all, so the wait then ends only with an event or an
    // error.
    return ppoll(&wait, 1, timeout.is_inf() ? nullptr : &limit, nullptr);
}
