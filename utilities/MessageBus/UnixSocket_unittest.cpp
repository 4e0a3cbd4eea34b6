#include "MessageBus/UnixSocket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "AssertRecorder.h"
#include "BusPeer.h"
#include "FileText.h"
#include "MessageBus/ClientHandler.h"
#include "TestLog.h"
#include "Unprivileged.h"
#include "Utils/Common/ScopedHandle.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kSecond = Base::TimeDelta::FromSeconds(1);

// Keeps what the transport delivers; can hold each delivery for a while.
class RecordingObserver : public IUnixSocket::Observer {
public:
    void OnDataRead(const std::string& data) override
    {
        std::this_thread::sleep_for(m_hold.load());
        std::lock_guard lock(m_mutex);
        m_received.push_back(data);
        m_changed.notify_all();
    }

    bool WaitFor(std::size_t count, std::chrono::milliseconds timeout = 10s)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_received.size() >= count; });
    }

    std::vector<std::string> Received()
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }

    void Hold(std::chrono::milliseconds hold) { m_hold = hold; }

private:
    // Set by the test while the transport's threads may read it.
    std::atomic<std::chrono::milliseconds> m_hold{std::chrono::milliseconds(0)};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_received;
};

// A connection that sends nothing and never shuts its writing side.
Util::ScopedHandle ConnectSilently(const std::string& path)
{
    Util::ScopedHandle handle(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(connect(handle.raw_handle(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    return handle;
}

// Sends data over one connection whose send buffer holds 4 MiB, shuts the
// writing side and answers what came back until the receiver closed.
std::string SendWithLargeBuffer(const std::string& path, const std::string& data)
{
    Util::ScopedHandle handle(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int size = 4 * 1024 * 1024;
    EXPECT_EQ(setsockopt(handle.raw_handle(), SOL_SOCKET, SO_SNDBUF, &size, sizeof(size)), 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (connect(handle.raw_handle(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ADD_FAILURE() << "connect: " << std::strerror(errno);
        return "";
    }
    for (std::size_t sent = 0; sent < data.size();) {
        const ssize_t count = send(handle.raw_handle(), data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (count <= 0) {
            break;
        }
        sent += static_cast<std::size_t>(count);
    }
    shutdown(handle.raw_handle(), SHUT_WR);
    std::string reply;
    char buffer[64];
    for (ssize_t count; (count = read(handle.raw_handle(), buffer, sizeof(buffer))) > 0;) {
        reply.append(buffer, static_cast<std::size_t>(count));
    }
    return reply;
}

// The read time-out of the connections of sockets initialized while it lives.
class ScopedReadTimeout {
public:
    explicit ScopedReadTimeout(Base::TimeDelta timeout) { ClientHandler::SetReadTimeoutForTesting(timeout); }
    ~ScopedReadTimeout() { ClientHandler::SetReadTimeoutForTesting(std::nullopt); }

    ScopedReadTimeout(const ScopedReadTimeout&) = delete;
    ScopedReadTimeout& operator=(const ScopedReadTimeout&) = delete;
};

class UnixSocketTest : public ::testing::Test {
protected:
    std::string PathOf(const std::string& name) const { return (m_folder.Path() / name).string(); }

    // A listening socket at "qel.sock" that reports to m_observer.
    void Listen()
    {
        m_socket.SetObserver(&m_observer);
        ASSERT_TRUE(m_socket.Init());
    }

    void TearDown() override { m_socket.Destroy(); }

    // The test's own folder, where an unprivileged check can reach it
    // whatever the temporary folder's mode.
    TestSupport::UnprivilegedFolder m_folder{TestSupport::UnprivilegedFolder::Owner::ThisProcess};
    TestSupport::TestLog m_log;
    RecordingObserver m_observer;
    const std::string m_path = PathOf("qel.sock");
    UnixSocket m_socket{m_path};
};

TEST_F(UnixSocketTest, ReceivesWhatThePeerSendsAndConfirmsIt)
{
    Listen();
    TestSupport::BusPeer peer(PathOf("peer.sock"));
    ASSERT_TRUE(peer.IsReady());
    const std::string from = peer.Path() + ":S:";
    struct Case {
        std::string fault;
        std::string body;
        std::string delivered;
    };
    // The transport delivers the bytes as they came; only the handler looks
    // inside them.
    const std::vector<Case> cases = {
        {"none", "{\"topic\":\"t\"}", from + "{\"topic\":\"t\"}"},
        {"empty", "ignored", ""},
        {"no-separator", "plain", "plain"},
        {"not-utf8", "x", from + "\xff\xfe" + "x"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].fault);
        EXPECT_EQ(peer.Command("send " + m_path + " " + cases[i].fault + " " + cases[i].body), "sent ok");
        ASSERT_TRUE(m_observer.WaitFor(i + 1));
        EXPECT_EQ(m_observer.Received()[i], cases[i].delivered);
    }
}

TEST_F(UnixSocketTest, SendSucceedsOnlyOnAnExactConfirmationInTime)
{
    Listen();
    // A reply that comes at all comes long before its time-out; a late one
    // comes long after it, so the time-out alone decides, however slow the
    // machine.
    const Base::TimeDelta generous = Base::TimeDelta::FromSeconds(30);
    const Base::TimeDelta shortWait = Base::TimeDelta::FromMilliseconds(300);
    constexpr auto kLateReply = 3s;
    const std::string late = std::to_string(std::chrono::milliseconds(kLateReply).count());
    struct Case {
        std::vector<std::string> peerOptions;
        Base::TimeDelta timeout;
        bool sent;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {{}, generous, true, ""},
        {{"--reply", "resp-newline"}, generous, false, "sent bad response: RESP"},
        {{"--reply", "none"}, generous, false, "sent bad response: "},
        {{"--reply", "long"}, generous, false, "Failed to get the response from"},
        {{"--reply", "late", "--delay", late}, shortWait, false, "Timeout occured while reading data from socket"},
        {{"--reply", "keep-open", "--delay", late}, shortWait, false, "Timeout occured while reading data from socket"},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(row);
        TestSupport::BusPeer peer(PathOf("peer" + std::to_string(row++) + ".sock"), c.peerOptions);
        ASSERT_TRUE(peer.IsReady());
        const int logged = c.logged.empty() ? 0 : m_log.Count(c.logged);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(m_socket.Send(m_path + ":S:hello", peer.Path(), c.timeout), c.sent);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_LT(elapsed, kLateReply);
        if (c.timeout == shortWait) {
            EXPECT_GE(elapsed, std::chrono::microseconds(shortWait.InMicroseconds()));
        }
        // The peer tells of a message once it has replied.
        EXPECT_EQ(peer.NextMessage(kLateReply + 10s), m_path + ":S:hello");
        if (!c.logged.empty()) {
            EXPECT_EQ(m_log.Count(c.logged), logged + 1);
        }
    }
}

TEST_F(UnixSocketTest, SendToAnAddressWithoutListenerFailsAtOnce)
{
    Listen();
    // It does not wait out its time-out.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(m_socket.Send("x", PathOf("nobody.sock"), Base::TimeDelta::FromSeconds(60)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_EQ(m_log.Count("UNIX_SOCKET | Failed to connect to " + PathOf("nobody.sock") + ". Error: "), 1);
}

TEST_F(UnixSocketTest, SendersBeyondAFullQueueAreTriedAgainWithinTheirTimeOut)
{
    Listen();
    // The peer's queue holds 10 pending connections, as a runtime's does.
    TestSupport::BusPeer peer(PathOf("peer.sock"));
    ASSERT_TRUE(peer.IsReady());
    std::atomic<int> sent{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < 64; ++i) {
        senders.emplace_back([&, i] {
            sent += m_socket.Send("m" + std::to_string(i), peer.Path(), Base::TimeDelta::FromSeconds(10)) ? 1 : 0;
        });
    }
    for (std::thread& sender : senders) {
        sender.join();
    }
    EXPECT_EQ(sent, 64);
    std::set<std::string> received;
    while (auto message = peer.NextMessage(1s)) {
        received.insert(*message);
    }
    EXPECT_EQ(received.size(), 64u);
    EXPECT_EQ(m_log.Count("Failed to connect"), 0);
}

TEST_F(UnixSocketTest, TheSocketIsTheOwnersAloneAndReplacesOnlyItsOwnKind)
{
    Listen();
    struct stat status { };
    ASSERT_EQ(lstat(m_path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    m_socket.Destroy();
    EXPECT_FALSE(std::filesystem::exists(m_path));

    // A socket of the user at the path is replaced; one of another user is
    // not.
    {
        TestSupport::BusPeer leftover(m_path);
        ASSERT_TRUE(leftover.IsReady());
        EXPECT_TRUE(m_socket.Init());
        m_socket.Destroy();
    }
    int refused = 2;
    if (geteuid() == 0) {
        TestSupport::BusPeer foreign(m_path);
        ASSERT_TRUE(foreign.IsReady());
        ASSERT_EQ(chown(m_path.c_str(), TestSupport::kNobody, TestSupport::kNobody), 0);
        EXPECT_FALSE(m_socket.Init());
        // The line says who holds the path.
        EXPECT_EQ(m_log.Count("UNIX_SOCKET | Refusing to replace " + m_path +
                      ": it is not a socket of this user; it belongs to user nobody (uid 65534)"),
            1);
        ++refused;
    }
    std::filesystem::remove(m_path);

    const std::string target = PathOf("target");
    std::ofstream(target) << "precious";
    std::filesystem::create_symlink(target, m_path);
    EXPECT_FALSE(m_socket.Init());
    std::filesystem::remove(m_path);
    std::ofstream(m_path) << "precious";
    EXPECT_FALSE(m_socket.Init());
    EXPECT_EQ(TestSupport::ReadFileText(m_path), "precious");
    EXPECT_EQ(TestSupport::ReadFileText(target), "precious");
    EXPECT_EQ(
        m_log.Count("UNIX_SOCKET | Refusing to replace " + m_path + ": it is not a socket of this user"), refused);
}

TEST_F(UnixSocketTest, DestroyLeavesWhatNowStandsAtThePath)
{
    m_socket.Destroy();
    Listen();
    ASSERT_EQ(unlink(m_path.c_str()), 0);
    std::ofstream(m_path) << "someone else's";
    m_socket.Destroy();
    m_socket.Destroy();
    EXPECT_EQ(TestSupport::ReadFileText(m_path), "someone else's");
}

// What a process about to end without destroying its sockets does: it takes
// away its listening sockets' files, and nothing else.
TEST_F(UnixSocketTest, RemoveAllSocketFilesTakesAwayOnlyTheFilesOfListeningSockets)
{
    TestSupport::AssertRecorder asserts;
    Listen();
    const std::string replacedPath = PathOf("replaced.sock");
    UnixSocket replaced(replacedPath);
    replaced.SetObserver(&m_observer);
    ASSERT_TRUE(replaced.Init());
    ASSERT_EQ(unlink(replacedPath.c_str()), 0);
    std::ofstream(replacedPath) << "someone else's";
    const std::string destroyedPath = PathOf("destroyed.sock");
    UnixSocket destroyed(destroyedPath);
    destroyed.SetObserver(&m_observer);
    ASSERT_TRUE(destroyed.Init());
    destroyed.Destroy();
    std::ofstream(destroyedPath) << "someone else's";

    UnixSocket::RemoveAllSocketFiles();
    EXPECT_FALSE(std::filesystem::exists(m_path));
    EXPECT_EQ(TestSupport::ReadFileText(replacedPath), "someone else's");
    EXPECT_EQ(TestSupport::ReadFileText(destroyedPath), "someone else's");
    m_socket.Destroy();
    replaced.Destroy();
    EXPECT_TRUE(asserts.Reports().empty());
}

// A process told to end as soon as its socket file appears (as a test, or a
// person, may do) still takes the file away: the file is never there
// without being known to RemoveAllSocketFiles.
TEST_F(UnixSocketTest, RemoveAllSocketFilesTakesAwayAFileThatJustAppeared)
{
    constexpr int kRounds = 300;
    const std::string path = PathOf("racing.sock");
    int left = 0;
    for (int round = 0; round < kRounds; ++round) {
        UnixSocket socket(path);
        socket.SetObserver(&m_observer);
        std::atomic<bool> initialized{false};
        std::atomic<bool> finished{false};
        std::thread starting([&] {
            initialized = socket.Init();
            finished = true;
        });
        struct stat named { };
        while (lstat(path.c_str(), &named) != 0 && !finished) {
        }
        UnixSocket::RemoveAllSocketFiles();
        left += std::filesystem::exists(path) ? 1 : 0;
        starting.join();
        ASSERT_TRUE(initialized);
        socket.Destroy();
        std::filesystem::remove(path);
    }
    EXPECT_EQ(left, 0) << "of " << kRounds << " rounds";
}

TEST_F(UnixSocketTest, PeersOfAnotherUserAreRefusedBothWays)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "running a peer as another user needs root";
    }
    // The other user must reach the folder; the socket's mode is widened so
    // that only the credential check stands in the way.
    std::filesystem::permissions(m_folder.Path(), std::filesystem::perms::all);
    Listen();
    ASSERT_EQ(chmod(m_path.c_str(), 0666), 0);
    const std::string program = TestSupport::BusPeer::Program();
    const std::string stranger = PathOf("stranger.sock");
    const int sendStatus = TestSupport::RunUnprivileged([&] {
        freopen("/dev/null", "w", stdout);
        execl(program.c_str(), program.c_str(), stranger.c_str(), "--send-once", m_path.c_str(), "none", "hi",
            static_cast<char*>(nullptr));
        return 99;
    });
    EXPECT_EQ(sendStatus, 1);
    EXPECT_EQ(m_log.Count("UNIX_SOCKET | Refused a connection from user 65534"), 1);

    auto listener = std::async(std::launch::async, [&] {
        return TestSupport::RunUnprivileged([&] {
            freopen("/dev/null", "w", stdout);
            execl(program.c_str(), program.c_str(), stranger.c_str(), "--mode", "0666", "--lifetime", "10000",
                static_cast<char*>(nullptr));
            return 99;
        });
    });
    // The peer widens its socket once it listens; the send follows at once,
    // long before the peer's lifetime ends.
    struct stat status { };
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while ((stat(stranger.c_str(), &status) != 0 || (status.st_mode & 0777) != 0666) &&
        std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_FALSE(m_socket.Send(m_path + ":S:hi", stranger, kSecond));
    EXPECT_EQ(m_log.Count("UNIX_SOCKET | Refusing to send to " + stranger + ": it is served by user 65534"), 1);
    EXPECT_EQ(listener.get(), 0);
    EXPECT_TRUE(m_observer.Received().empty());
}

// A NUL byte is data like any other, in the first chunk read and in later
// ones.
TEST_F(UnixSocketTest, NulBytesAreDeliveredWithTheRestOfTheMessage)
{
    Listen();
    std::string message = std::string("a\0b", 3);
    for (int i = 0; i < 200000; ++i) {
        message += (i % 997 == 0) ? '\0' : 'x';
    }
    message += '\0';
    EXPECT_EQ(SendWithLargeBuffer(m_path, message), "RESP");
    ASSERT_TRUE(m_observer.WaitFor(1));
    EXPECT_TRUE(m_observer.Received()[0] == message) << m_observer.Received()[0].size() << " bytes delivered";
}

// The receiver must have the whole message within its five-second read
// deadline: the sender's large buffer lets 16 MiB through in a few steps,
// not the hundred that a default buffer takes, each waiting for the other
// side to be scheduled on a loaded machine.
TEST_F(UnixSocketTest, AMessageOfUpToSixteenMebibytesIsReadAndOneByteMoreIsNot)
{
    Listen();
    const std::string largest(16 * 1024 * 1024, 'a');
    EXPECT_EQ(SendWithLargeBuffer(m_path, largest), "RESP");
    ASSERT_TRUE(m_observer.WaitFor(1));
    EXPECT_EQ(m_observer.Received()[0].size(), largest.size());
    EXPECT_EQ(SendWithLargeBuffer(m_path, largest + "a"), "");
    EXPECT_EQ(m_log.Count("Failed to read data from socket: more than 16777216 bytes"), 1);
    EXPECT_EQ(m_observer.Received().size(), 1u);
}

// Silent connections are held here for as long as the test needs them, so
// the cap alone decides the 65th connection, however slow the machine.
TEST_F(UnixSocketTest, TheConnectionCapHoldsAgainstSilentConnections)
{
    {
        ScopedReadTimeout held(Base::TimeDelta::FromMinutes(10));
        Listen();
    }
    TestSupport::BusPeer peer(PathOf("peer.sock"));
    ASSERT_TRUE(peer.IsReady());
    std::vector<Util::ScopedHandle> silent;
    for (int i = 0; i < 64; ++i) {
        silent.push_back(ConnectSilently(m_path));
    }
    EXPECT_EQ(peer.Command("send " + m_path + " none refused"), "sent failed ");
    EXPECT_EQ(m_log.Count("UNIX_SOCKET | Refused a connection: 64 connections are being served"), 1);
    EXPECT_EQ(m_log.Count("UNIX_SOCKET | Timeout occured while reading data from socket"), 0);

    // Each held connection ends its message now and is served: its thread
    // is done with the log before the next test sets one up.
    for (const Util::ScopedHandle& connection : silent) {
        shutdown(connection.raw_handle(), SHUT_WR);
    }
    ASSERT_TRUE(m_observer.WaitFor(64, 60s));
    EXPECT_EQ(m_observer.Received(), std::vector<std::string>(64, ""));
}

// The receiver's five-second read deadline is paid once here, for every
// connection that never ends its message: none ends sooner, all end long
// before a minute, and their slots come back.
TEST_F(UnixSocketTest, SilentConnectionsTimeOutAndGiveBackTheirSlots)
{
    Listen();
    TestSupport::BusPeer peer(PathOf("peer.sock"));
    ASSERT_TRUE(peer.IsReady());
    const auto start = std::chrono::steady_clock::now();
    std::vector<Util::ScopedHandle> silent;
    for (int i = 0; i < 64; ++i) {
        silent.push_back(ConnectSilently(m_path));
    }
    const auto deadline = start + 60s;
    // When the first time-out was seen: never before it was logged.
    std::optional<std::chrono::steady_clock::duration> firstTimeOut;
    int timedOut = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        timedOut = m_log.Count("UNIX_SOCKET | Timeout occured while reading data from socket");
        if (timedOut > 0 && !firstTimeOut) {
            firstTimeOut = std::chrono::steady_clock::now() - start;
        }
        if (timedOut >= 64) {
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(timedOut, 64);
    ASSERT_TRUE(firstTimeOut);
    EXPECT_GE(*firstTimeOut, 5s);
    // Each connection's slot is given back just after its time-out is
    // logged: a sender is served once the slots are back.
    std::string sent;
    while ((sent = peer.Command("send " + m_path + " none served")) != "sent ok" &&
        std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(sent, "sent ok");
    ASSERT_TRUE(m_observer.WaitFor(1));
    EXPECT_EQ(m_observer.Received(), std::vector<std::string>{peer.Path() + ":S:served"});
}

TEST_F(UnixSocketTest, DestroyAmidLiveConnectionsStopsEveryDelivery)
{
    Listen();
    m_observer.Hold(20ms);
    TestSupport::BusPeer peer(PathOf("peer.sock"));
    ASSERT_TRUE(peer.IsReady());
    auto burst = std::async(std::launch::async, [&] { return peer.Command("burst " + m_path + " 48 m"); });
    ASSERT_TRUE(m_observer.WaitFor(1));
    m_socket.Destroy();
    const std::size_t delivered = m_observer.Received().size();
    EXPECT_FALSE(std::filesystem::exists(m_path));
    EXPECT_NE(burst.get(), "");
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(m_observer.Received().size(), delivered);
}

}  // namespace
