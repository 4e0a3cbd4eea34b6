// The message bus exchange (connect, write, shut the writing side, read
// "RESP") between MessageHandler and the bus_peer program, in each
// direction, beside the same exchange between two bus_peer programs (a bare
// Unix-socket ping) and from a bus_peer program to a listener that serves
// each connection on its accepting thread (the inline ping: no thread per
// connection). For 1 and 4 concurrent senders it prints the round trip's
// median and 99th percentile and the messages per second, and the ratio of
// each median to the ping's. Then the handler's sends to a prompt peer while
// another thread keeps sending to a peer that answers after 100 ms, with
// their rate as a share of the rate without that peer: windows of the same
// number of sends with and without the slow peer take turns, and the share
// is that of the medians of their rates, so that a stretch of a busy machine
// weighs on one window of each kind alone. The slow sender's sends are
// counted; a window in which none of them was answered, or in which one
// failed, did not run beside a slow peer and makes the benchmark fail. A row
// with a failed send (a peer's answer that does not read counts every send
// failed) ends the benchmark with exit status 1 once every row is printed.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Bus/MessageHandler.h"
#include "BusPeer.h"
#include "MessageBus/EndpointIdRegistryImpl.h"
#include "RunLoopUntil.h"
#include "ScopedEnvironment.h"
#include "TempFolder.h"
#include "TimedSends.h"
#include "platform/Folders/Folders.h"

namespace {

constexpr int kMessages = 2000;
// Fewer per window beside the slow peer: each send that waits for it costs
// 100 ms.
constexpr int kMessagesBesideSlowPeer = 300;
// Windows of each kind, with and without the slow peer (odd, for a median).
constexpr int kWindows = 7;
constexpr std::size_t kMessageSize = 1024;
constexpr const char* kSlowPeerDelayMs = "100";

using Figures = TestSupport::SendFigures;

// Takes the messages the logic thread is handed.
class IdleDispatcher : public IMessageDispatcher {
public:
    MessageBus::MessageRouter* GetMessageRouter() override { return nullptr; }
    void OnMessage(const EndpointId&, const std::wstring&) override { }
    void SendSystemTopicMessage(const std::wstring&, const Base::QelValue::Dict&, const EndpointId&) override { }
    void SendApplicationTopicMessage(const std::wstring&, const Base::QelValue::Dict&, const EndpointId&) override { }
};

// Listens at a path and serves each connection on its own accepting
// thread: reads the message to its end, answers "RESP", closes.
class InlineListener {
public:
    explicit InlineListener(std::string path) : m_path(std::move(path))
    {
        unlink(m_path.c_str());
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, m_path.c_str(), sizeof(address.sun_path) - 1);
        if (m_fd < 0 || pipe2(m_wake, O_CLOEXEC) != 0 ||
            bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || listen(m_fd, 64) != 0) {
            return;
        }
        m_thread = std::thread([this] { Serve(); });
    }

    ~InlineListener()
    {
        if (m_thread.joinable()) {
            const char stop = 0;
            (void)!write(m_wake[1], &stop, 1);
            m_thread.join();
        }
        for (int fd : {m_fd, m_wake[0], m_wake[1]}) {
            if (fd >= 0) {
                close(fd);
            }
        }
        unlink(m_path.c_str());
    }

    InlineListener(const InlineListener&) = delete;
    InlineListener& operator=(const InlineListener&) = delete;

    bool IsReady() const { return m_thread.joinable(); }
    const std::string& Path() const { return m_path; }

private:
    void Serve()
    {
        const timeval limit{5, 0};
        char buffer[65536];
        for (;;) {
            pollfd wait[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (poll(wait, 2, -1) < 0 || wait[1].revents != 0) {
                return;
            }
            const int client = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                continue;
            }
            setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
            ssize_t count = 0;
            while ((count = read(client, buffer, sizeof(buffer))) > 0) {
            }
            if (count == 0) {
                (void)!send(client, "RESP", 4, MSG_NOSIGNAL);
            }
            close(client);
        }
    }

    std::string m_path;
    int m_fd = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};

// The figures of the peer's "bench" command.
Figures PeerBench(TestSupport::BusPeer& sender, const std::string& to, int threads)
{
    std::istringstream answer(sender.Command("bench " + to + " " + std::to_string(kMessages) + " " +
            std::to_string(threads) + " " + std::to_string(kMessageSize),
        std::chrono::minutes(5)));
    std::string word;
    Figures figures;
    answer >> word >> figures.medianUs >> figures.p99Us >> figures.perSecond >> figures.failures;
    if (!answer || word != "bench") {
        std::fprintf(stderr, "bus_peer answered \"%s\" to bench\n", answer.str().c_str());
        return {0, 0, 0, kMessages};
    }
    return figures;
}

Figures HandlerBench(MessageHandler& handler, const std::string& to, int threads, int messages = kMessages)
{
    const std::wstring message(kMessageSize, L'x');
    return TestSupport::TimeSends(messages, threads,
        [&] { return handler.SendMessage(EndpointId(to), message, Base::TimeDelta::FromSeconds(1)).has_value(); });
}

struct SlowSends {
    int answered = 0;
    int failed = 0;
};

// The handler's sends to the prompt peer while another thread sends to the
// slow one, one message after the other; `slowSends` counts the slow
// sender's results.
Figures HandlerBenchBesideSlowPeer(
    MessageHandler& handler, const std::string& to, const std::string& slow, int threads, SlowSends& slowSends)
{
    std::atomic<bool> done{false};
    std::thread slowSender([&] {
        const std::wstring message(kMessageSize, L'y');
        while (!done) {
            ++(handler.SendMessage(EndpointId(slow), message, Base::TimeDelta::FromSeconds(1)).has_value()
                    ? slowSends.answered
                    : slowSends.failed);
        }
    });
    // The first slow send is under way.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const Figures figures = HandlerBench(handler, to, threads, kMessagesBesideSlowPeer);
    done = true;
    slowSender.join();
    return figures;
}

// The window of the median rate.
Figures MedianWindow(std::vector<Figures> windows)
{
    std::sort(
        windows.begin(), windows.end(), [](const Figures& a, const Figures& b) { return a.perSecond < b.perSecond; });
    return windows[windows.size() / 2];
}

struct BesideSlowPeer {
    // The window beside the slow peer of the median rate.
    Figures median;
    // In %.
    double share = 0;
    // The slow sender's results over all windows.
    SlowSends slowSends;
};

// The share (in %) of the prompt peer's rate kept beside the slow peer: the
// median rate of kWindows windows beside it over that of as many windows
// without it, taken in turns. Empty, after printing why, when a window did
// not run beside a slow peer or a send to the prompt peer failed.
std::optional<BesideSlowPeer> ShareBesideSlowPeer(
    MessageHandler& handler, const std::string& to, const std::string& slow, int threads)
{
    std::vector<Figures> alone;
    std::vector<Figures> beside;
    SlowSends total;
    for (int window = 0; window < kWindows; ++window) {
        alone.push_back(HandlerBench(handler, to, threads, kMessagesBesideSlowPeer));
        SlowSends slowSends;
        beside.push_back(HandlerBenchBesideSlowPeer(handler, to, slow, threads, slowSends));
        total.answered += slowSends.answered;
        total.failed += slowSends.failed;
        if (alone.back().failures + beside.back().failures > 0 || slowSends.answered == 0 || slowSends.failed > 0) {
            std::fprintf(stderr,
                "beside a 100 ms peer, %d senders, window %d: %d and %d sends to the prompt peer failed; the slow "
                "sender had %d answered and %d failed\n",
                threads, window + 1, alone.back().failures, beside.back().failures, slowSends.answered,
                slowSends.failed);
            return std::nullopt;
        }
    }
    const Figures median = MedianWindow(beside);
    return BesideSlowPeer{median, 100 * median.perSecond / MedianWindow(alone).perSecond, total};
}

// Rows with a failed send so far.
int g_failedRows = 0;

void PrintRow(const char* name, int threads, const Figures& figures, const Figures& ping)
{
    g_failedRows += figures.failures > 0 ? 1 : 0;
    std::printf("%-22s %7d %12.1f %12.1f %12.0f %9d %10.2f\n", name, threads, figures.medianUs, figures.p99Us,
        figures.perSecond, figures.failures, figures.medianUs / ping.medianUs);
}

}  // namespace

int main()
{
    TestSupport::TempFolder folder;
    TestSupport::ScopedEnvironment fixedTemporary{
        {{Platform::Folders::kFixedTemporaryTestVariable, folder.Path().c_str()}}};
    std::unique_ptr<MessageHandler> handler = MessageHandler::Create();
    MessageHandler::InitParams params;
    // A name of its own: a Release build keeps the socket in /tmp, where the
    // program's own "CorvaneQEL_Messaging" may be in use.
    params.identifier = L"message_bus_bench_" + std::to_wstring(getpid());
    params.messageDispatcher = std::make_unique<IdleDispatcher>();
    params.endpointIdRegistry = std::make_unique<MessageBus::EndpointIdRegistryImpl>();
    params.mode = MessageHandler::NORMAL_MODE;
    if (!handler->Initialize(std::move(params))) {
        std::fprintf(stderr, "The message handler did not start\n");
        return 1;
    }
    TestSupport::BusPeer listener((folder.Path() / "listener.sock").string(), {"--quiet"});
    TestSupport::BusPeer sender((folder.Path() / "sender.sock").string(), {"--quiet"});
    TestSupport::BusPeer slow(
        (folder.Path() / "slow.sock").string(), {"--quiet", "--reply", "late", "--delay", kSlowPeerDelayMs});
    if (!listener.IsReady() || !sender.IsReady() || !slow.IsReady()) {
        std::fprintf(stderr, "bus_peer did not start\n");
        return 1;
    }
    InlineListener inlineListener((folder.Path() / "inline.sock").string());
    if (!inlineListener.IsReady()) {
        std::fprintf(stderr, "The inline listener did not start\n");
        return 1;
    }
    const std::string handlerAddress = handler->GetEndpointId().Get();

    std::printf("%d messages of %zu bytes per row; times in microseconds\n", kMessages, kMessageSize);
    std::printf("%-22s %7s %12s %12s %12s %9s %10s\n", "exchange", "senders", "median", "p99", "messages/s", "failures",
        "x ping");
    // Senders, and the share of the prompt peer's rate kept beside the slow one.
    std::vector<std::pair<int, BesideSlowPeer>> kept;
    for (int threads : {1, 4}) {
        const Figures ping = PeerBench(sender, listener.Path(), threads);
        PrintRow("ping (peer -> peer)", threads, ping, ping);
        PrintRow("ping (peer -> inline)", threads, PeerBench(sender, inlineListener.Path(), threads), ping);
        const Figures toPeer = HandlerBench(*handler, listener.Path(), threads);
        PrintRow("handler -> peer", threads, toPeer, ping);
        const std::optional<BesideSlowPeer> besideSlow =
            ShareBesideSlowPeer(*handler, listener.Path(), slow.Path(), threads);
        if (!besideSlow) {
            handler->Destroy();
            return 1;
        }
        PrintRow("  beside a 100 ms peer", threads, besideSlow->median, ping);
        kept.emplace_back(threads, *besideSlow);
        // The handler hands every message to the logic thread, which this
        // thread runs while the peer sends.
        auto toHandler = std::async(std::launch::async, [&] { return PeerBench(sender, handlerAddress, threads); });
        TestSupport::RunLoopUntil(
            [&] { return toHandler.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            std::chrono::minutes(5));
        Platform::RunLoop::Current()->RunUntilIdle();
        PrintRow("peer -> handler", threads, toHandler.get(), ping);
    }
    for (const auto& [threads, beside] : kept) {
        std::printf("handler -> peer beside a 100 ms peer, %d senders: %.0f %% of the rate without it (medians of %d "
                    "windows of %d sends each way; the slow sender had %d sends answered, %d failed)\n",
            threads, beside.share, kWindows, kMessagesBesideSlowPeer, beside.slowSends.answered,
            beside.slowSends.failed);
    }
    handler->Destroy();
    if (g_failedRows > 0) {
        std::fprintf(stderr, "%d row(s) had failed sends\n", g_failedRows);
        return 1;
    }
    return 0;
}
