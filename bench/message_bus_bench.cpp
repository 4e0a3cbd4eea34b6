// The message bus exchange (connect, write, shut the writing side, read
// "RESP") between MessageHandler and the bus_peer program, in each
// direction, beside the same exchange between two bus_peer programs (a bare
// Unix-socket ping). For 1 and 4 concurrent senders it prints the round
// trip's median and 99th percentile and the messages per second, and the
// ratio of the handler's median to the ping's.

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <sstream>
#include <string>

#include "BusPeer.h"
#include "MessageBus/EndpointIdRegistryImpl.h"
#include "MessageBus/MessageHandler.h"
#include "RunLoopUntil.h"
#include "ScopedEnvironment.h"
#include "TempFolder.h"
#include "TimedSends.h"
#include "platform/Folders/Folders.h"

namespace {

constexpr int kMessages = 2000;
constexpr std::size_t kMessageSize = 1024;

using Figures = TestSupport::SendFigures;

// Takes the messages the logic thread is handed.
class IdleDispatcher : public IMessageDispatcher {
public:
    MessageBus::MessageRouter* GetMessageRouter() override { return nullptr; }
    void OnMessage(const EndpointId&, const std::wstring&) override { }
    void SendSystemTopicMessage(const std::wstring&, const Base::QelValue::Dict&, const EndpointId&) override { }
    void SendApplicationTopicMessage(const std::wstring&, const Base::QelValue::Dict&, const EndpointId&) override { }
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
    return figures;
}

Figures HandlerBench(MessageHandler& handler, const std::string& to, int threads)
{
    const std::wstring message(kMessageSize, L'x');
    return TestSupport::TimeSends(kMessages, threads,
        [&] { return handler.SendMessage(EndpointId(to), message, Base::TimeDelta::FromSeconds(1)).has_value(); });
}

void PrintRow(const char* name, int threads, const Figures& figures, const Figures& ping)
{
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
    params.identifier = L"CorvaneQEL_Messaging";
    params.messageDispatcher = std::make_unique<IdleDispatcher>();
    params.endpointIdRegistry = std::make_unique<MessageBus::EndpointIdRegistryImpl>();
    params.mode = MessageHandler::NORMAL_MODE;
    if (!handler->Initialize(std::move(params))) {
        std::fprintf(stderr, "The message handler did not start\n");
        return 1;
    }
    TestSupport::BusPeer listener((folder.Path() / "listener.sock").string(), {"--quiet"});
    TestSupport::BusPeer sender((folder.Path() / "sender.sock").string(), {"--quiet"});
    if (!listener.IsReady() || !sender.IsReady()) {
        std::fprintf(stderr, "bus_peer did not start\n");
        return 1;
    }
    const std::string handlerAddress = handler->GetEndpointId().Get();

    std::printf("%d messages of %zu bytes per row; times in microseconds\n", kMessages, kMessageSize);
    std::printf("%-22s %7s %12s %12s %12s %9s %10s\n", "exchange", "senders", "median", "p99", "messages/s", "failures",
        "x ping");
    for (int threads : {1, 4}) {
        const Figures ping = PeerBench(sender, listener.Path(), threads);
        PrintRow("ping (peer -> peer)", threads, ping, ping);
        PrintRow("handler -> peer", threads, HandlerBench(*handler, listener.Path(), threads), ping);
        // The handler hands every message to the logic thread, which this
        // thread runs while the peer sends.
        auto toHandler = std::async(std::launch::async, [&] { return PeerBench(sender, handlerAddress, threads); });
        TestSupport::RunLoopUntil(
            [&] { return toHandler.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            std::chrono::minutes(5));
        Platform::RunLoop::Current()->RunUntilIdle();
        PrintRow("peer -> handler", threads, toHandler.get(), ping);
    }
    handler->Destroy();
    return 0;
}
