/*
 * Runs the manager against a local HTTP server and compares what arrived with what was queued. The
 * request path picks the server's behaviour: a normal answer, none at all, or one held back until
 * a gate opens. PendingRequests stands in for the program's list of open requests, and its two
 * counts show which requests were queued and which the sender has finished with. Most tests call
 * StopThread before checking, because it sends what is queued and so makes the outcome definite.
 */
#include "Services/AnalyticsManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include "FileText.h"
#include "ReleaseServer.h"
#include "RunLoopUntil.h"
#include "ScopedProgramBundle.h"
#include "Services/HTTPRequestService.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "Utils/Base/Environment.h"
#include "Utils/Base/Hash.h"
#include "Utils/Base/TextConversions.h"

namespace {

using namespace std::chrono_literals;
using Base::QelValue;

constexpr char kKey[] = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
constexpr char kIngestPath[] = "/desktop-analytics/";
// Requests here get no answer, so the sender's wait runs to its limit.
constexpr char kStalledPath[] = "/desktop-analytics/stalled/";
// Requests here are answered once the test calls OpenAnalyticsGate.
constexpr char kHeldPath[] = "/desktop-analytics/held/";

// The main object's list, as far as the sender uses it.
class PendingRequests : public PendingHttpRequestsInterface {
public:
    void RegisterHttpRequest(const std::shared_ptr<HTTPRequestService>& request) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_listed.push_back(request);
        m_registered.push_back(request);
    }
    void UnregisterHttpRequest(const std::shared_ptr<HTTPRequestService>& request) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = std::find(m_listed.begin(), m_listed.end(), request);
        // A request that is not listed is ignored, so unregistering twice does no harm.
        if (found != m_listed.end()) {
            m_listed.erase(found);
        }
    }

    std::size_t Listed() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_listed.size();
    }
    std::size_t Registered() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_registered.size();
    }
    // As the exit does: each request still listed, waited for in list order
    // up to `seconds`, the list not held while waiting.
    void WaitForListedRequests(unsigned seconds)
    {
        std::vector<std::shared_ptr<HTTPRequestService>> listed;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The copy lets the waits run without the mutex, which the sender needs to unregister
            // the very request being waited for. It also keeps the requests alive meanwhile.
            listed = m_listed;
        }
        for (const std::shared_ptr<HTTPRequestService>& request : listed) {
            request->Wait(seconds);
        }
    }
    // Waits, without limit, for every request that was started to end.
    void WaitForStartedRequests()
    {
        // The mutex is held through the waits here, so a sender still running could not
        // unregister. TearDown calls this after the test body, when its manager is already gone.
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::shared_ptr<HTTPRequestService>& request : m_registered) {
            request->Wait(0);
        }
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<HTTPRequestService>> m_listed;
    // Entries are never removed, so this counts every registration and keeps each request alive
    // for WaitForStartedRequests.
    std::vector<std::shared_ptr<HTTPRequestService>> m_registered;
};

std::vector<std::wstring> Keys(const QelValue::Dict& dict)
{
    std::vector<std::wstring> keys;
    for (const auto& [key, value] : dict) {
        keys.push_back(key);
    }
    return keys;
}

class AnalyticsManagerTest : public ::testing::Test {
protected:
    AnalyticsManagerTest()
    {
        std::filesystem::create_directories(m_bundle / "Contents");
        TestSupport::WriteFileText(m_bundle / "Contents" / "Info.plist",
            "<plist version=\"1.0\"><dict><key>CFBundleVersion</key><string>1.2.3.4</string></dict></plist>");
    }

    // A request to the stalled endpoint runs on after its wait; ending the
    // endpoint ends it, and no request may outlive the test.
    void TearDown() override
    {
        // The server has to go first: the wait that follows has no limit, and a stalled request
        // would not end while its endpoint is up.
        m_server.reset();
        m_pending.WaitForStartedRequests();
    }

    // The manager keeps a reference to m_pending, so it must not outlive the fixture. Tests hold
    // it in a local variable.
    std::unique_ptr<AnalyticsManager> MakeManager(const char* path, std::chrono::seconds requestWait = 30s,
        std::chrono::milliseconds stopTimeout = AnalyticsManager::kDefaultStopTimeout)
    {
        return std::make_unique<AnalyticsManager>(
            UTF8ToWide(m_server->HttpUrl(path)), kKey, "session-1", m_pending, requestWait, stopTimeout);
    }

    std::vector<TestSupport::LoggedRequest> Requests() const { return m_server->Requests(); }

    std::vector<QelValue::Dict> Batches() const
    {
        std::vector<QelValue::Dict> batches;
        for (const TestSupport::LoggedRequest& request : Requests()) {
            util::ValueOrError<QelValue::Dict> batch = Base::ParseJsonDict(UTF8ToWide(request.FormField("d")));
            EXPECT_TRUE(batch.has_value()) << request.FormField("d");
            // A batch that doesn't parse fails the test but still adds an empty entry, so
            // positions keep matching those of Requests().
            batches.push_back(batch.has_value() ? batch.get_value() : QelValue::Dict());
        }
        return batches;
    }

    static int EventNumber(const QelValue::Dict& batch)
    {
        // Reads events[0].payload.n, so a batch whose one event has the payload {"n":3} gives 3.
        // Any other number of events, or a missing n, gives -1, which no test uses as an event
        // number.
        const QelValue::List* events = batch.FindList(L"events");
        return events && events->size() == 1 ? events->front().GetDict().FindIntByPath({L"payload", L"n"}).value_or(-1)
                                             : -1;
    }

    // The order of these members matters: the bundle path is built from the folder, and the
    // program bundle from that path.
    TestSupport::TempFolder m_folder;
    std::filesystem::path m_bundle = m_folder.Path() / "CorvaneQEL.app";
    TestSupport::ScopedProgramBundle m_programBundle{m_bundle};
    std::unique_ptr<TestSupport::ReleaseServer> m_server = std::make_unique<TestSupport::ReleaseServer>();
    PendingRequests m_pending;
};

TEST_F(AnalyticsManagerTest, SendsEachEventAsOneSignedPost)
{
    TestSupport::TestLog log;
    auto manager = MakeManager(kIngestPath);
    manager->StartThread();
    AnalyticsEvent event(L"started", QelValue::Dict().Set(L"n", 1));
    // Passed as a copy, so the original is still there to compare with what the server received.
    manager->QueueAnalyticsEvent(event);
    // Counts registrations rather than listed requests, because the sender may already have sent
    // this one and taken it off the list.
    EXPECT_EQ(m_pending.Registered(), 1u);
    manager->StopThread();

    const std::vector<TestSupport::LoggedRequest> requests = Requests();
    // Has to stop the test on failure, since the lines below index the first request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, kIngestPath);
    std::vector<std::string> fields;
    for (const auto& [name, value] : requests[0].form) {
        fields.push_back(name);
    }
    // Sorted because the order of the form fields is not part of what is checked.
    std::sort(fields.begin(), fields.end());
    EXPECT_EQ(fields, (std::vector<std::string>{"d", "h"}));

    const std::string data = requests[0].FormField("d");
    const QelValue::Dict batch = Batches().at(0);
    EXPECT_EQ(Keys(batch),
        (std::vector<std::wstring>{L"desktopId", L"events", L"qelSendTime", L"qelSessionId", L"qelVersion", L"u"}));
    // Writing the parsed batch again has to give the same bytes, which would fail on extra spaces
    // or a different key order.
    EXPECT_EQ(WideToUTF8(Base::WriteJson(batch)), data) << "compact, keys in order";
    EXPECT_EQ(*batch.FindString(L"desktopId"), Utils::Environment::GetMachineGuid());
    EXPECT_TRUE(std::regex_match(
        WideToUTF8(*batch.FindString(L"qelSendTime")), std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)")));
    EXPECT_EQ(*batch.FindString(L"qelSessionId"), L"session-1");
    EXPECT_EQ(*batch.FindString(L"qelVersion"), L"1.2.3.4");
    EXPECT_EQ(*batch.FindString(L"u"), Utils::Environment::GetHashedUserName());
    ASSERT_EQ(batch.FindList(L"events")->size(), 1u);
    const QelValue::Dict& sent = batch.FindList(L"events")->front().GetDict();
    EXPECT_EQ(Keys(sent), (std::vector<std::wstring>{L"createdAt", L"id", L"payload", L"topic", L"type", L"version"}));
    EXPECT_EQ(*sent.FindString(L"createdAt"), event.GetCreatedAt());
    EXPECT_EQ(*sent.FindString(L"type"), L"started");
    EXPECT_EQ(*sent.FindDict(L"payload"), event.GetPayload());

    const std::string signature = requests[0].FormField("h");
    EXPECT_TRUE(std::regex_match(signature, std::regex("[0-9a-f]{64}"))) << signature;
    // Recomputed over "d" as the server decoded it, so form encoding has no part in the signature.
    EXPECT_EQ(signature, HmacSha256Hex(data, kKey));
    std::string changed = data;
    // Flipping the lowest bit is certain to change the byte, so a signature that ignored the
    // content would be caught here.
    changed[changed.size() / 2] ^= 1;
    EXPECT_NE(HmacSha256Hex(changed, kKey), signature);

    EXPECT_EQ(m_pending.Listed(), 0u);
    EXPECT_EQ(log.Count("INFO | Queuing batch of 1 event(s):"), 1);
    EXPECT_EQ(log.Count("VERBOSE | Sending analytics event to " + m_server->HttpUrl(kIngestPath)), 1);
}

TEST_F(AnalyticsManagerTest, EventsOfTwoThreadsAreSentInQueueOrder)
{
    constexpr int kEvents = 10;
    auto manager = MakeManager(kIngestPath);
    manager->StartThread();
    // The two threads take turns, so the queue order is known.
    std::atomic<int> next = 0;
    auto queueTurns = [&](int parity) {
        for (int n = parity; n < kEvents; n += 2) {
            // Each thread spins until its number comes up: one queues 0, 2, 4, 6, 8 and the other
            // 1, 3, 5, 7, 9.
            while (next.load() != n) {
                std::this_thread::yield();
            }
            manager->QueueAnalyticsEvent(AnalyticsEvent(L"turn", QelValue::Dict().Set(L"n", n)));
            // Passed on only after the event is in the queue; doing it earlier would let the other
            // thread overtake.
            next = n + 1;
        }
    };
    std::thread even(queueTurns, 0);
    std::thread odd(queueTurns, 1);
    even.join();
    odd.join();
    manager->StopThread();

    std::vector<int> sent;
    for (const QelValue::Dict& batch : Batches()) {
        sent.push_back(EventNumber(batch));
    }
    EXPECT_EQ(sent, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(m_pending.Registered(), static_cast<std::size_t>(kEvents));
    EXPECT_EQ(m_pending.Listed(), 0u);
}

TEST_F(AnalyticsManagerTest, StopSendsTheQueueAndLaterEventsStayPending)
{
    auto manager = MakeManager(kIngestPath);
    for (int n = 0; n < 3; ++n) {
        manager->QueueAnalyticsEvent(AnalyticsEvent(L"queued", QelValue::Dict().Set(L"n", n)));
    }
    manager->StartThread();
    // Queued with the thread running, so the test covers events from before and after the start in
    // one sequence.
    manager->QueueAnalyticsEvent(AnalyticsEvent(L"queued", QelValue::Dict().Set(L"n", 3)));
    manager->StopThread();
    manager->QueueAnalyticsEvent(AnalyticsEvent(L"late", QelValue::Dict().Set(L"n", 4)));

    std::vector<int> sent;
    for (const QelValue::Dict& batch : Batches()) {
        sent.push_back(EventNumber(batch));
    }
    // Events queued before the thread started wait for it.
    EXPECT_EQ(sent, (std::vector<int>{0, 1, 2, 3}));
    // Three events before the start, one after it and one after the stop make five registrations.
    // Only the last of them is still listed, as no thread was left to send it.
    EXPECT_EQ(m_pending.Registered(), 5u);
    EXPECT_EQ(m_pending.Listed(), 1u);
}

TEST_F(AnalyticsManagerTest, AStalledEndpointCostsEachRequestOneWait)
{
    auto manager = MakeManager(kStalledPath, 1s);
    manager->StartThread();
    const auto start = std::chrono::steady_clock::now();
    manager->QueueAnalyticsEvent(AnalyticsEvent(L"stalled", QelValue::Dict().Set(L"n", 0)));
    manager->QueueAnalyticsEvent(AnalyticsEvent(L"stalled", QelValue::Dict().Set(L"n", 1)));
    manager->StopThread();
    const auto elapsed = std::chrono::steady_clock::now() - start;

    // Both were sent, one after the other, each dropped after its wait.
    std::vector<int> sent;
    for (const QelValue::Dict& batch : Batches()) {
        sent.push_back(EventNumber(batch));
    }
    EXPECT_EQ(sent, (std::vector<int>{0, 1}));
    // Two waits of 1 s in a row take at least 2 s. Waiting for both at once would take about 1 s
    // and fail here.
    EXPECT_GE(elapsed, 2s);
    EXPECT_LT(elapsed, 10s);
    // Requests leave the list when their wait ends, even though no answer came.
    EXPECT_EQ(m_pending.Listed(), 0u);
}

TEST_F(AnalyticsManagerTest, DestroyingARunningManagerEndsItsThreadAndSendsNoMore)
{
    auto manager = MakeManager(kStalledPath, 1s);
    manager->StartThread();
    manager->QueueAnalyticsEvent(AnalyticsEvent(L"stalled", QelValue::Dict().Set(L"n", 0)));
    // Once the server has the first request, the sender has taken its batch and is waiting. The
    // second event therefore stays in the queue, where the destructor drops it; queued sooner, it
    // could have joined the first batch and been sent.
    ASSERT_TRUE(TestSupport::RunLoopUntil([&] { return Requests().size() == 1; }));
    manager->QueueAnalyticsEvent(AnalyticsEvent(L"stalled", QelValue::Dict().Set(L"n", 1)));
    manager.reset();

    EXPECT_EQ(Requests().size(), 1u);
    EXPECT_EQ(m_pending.Registered(), 2u);
    // The first request was unregistered after its wait; the dropped one is still listed.
    EXPECT_EQ(m_pending.Listed(), 1u);
}

// At exit the sender's stop gives up while the sender still waits on a held
// request, and the exit then waits on the same request from its own thread;
// the endpoint answers while both wait.
TEST_F(AnalyticsManagerTest, TheExitAndTheSenderBothWaitOnAHeldRequest)
{
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The sender may wait 120 s for an answer, but a stop gives up after 10 ms, which leaves
        // the sender waiting on the held request.
        auto manager = MakeManager(kHeldPath, 120s, 10ms);
        manager->StartThread();
        manager->QueueAnalyticsEvent(AnalyticsEvent(L"held", QelValue::Dict().Set(L"n", round)));
        // The server keeps its log across rounds, so round 0 expects one request in total and
        // round 2 expects three.
        ASSERT_TRUE(
            TestSupport::RunLoopUntil([&] { return Requests().size() == static_cast<std::size_t>(round + 1); }));
        manager->StopThread();
        std::atomic<bool> exitWaited{false};
        std::thread exit([&] {
            m_pending.WaitForListedRequests(120);
            exitWaited = true;
        });
        // Gives the exit a moment to reach its wait; the checks hold without it.
        std::this_thread::sleep_for(50ms);
        // The gate is still closed, so the exit thread can't have finished, whether or not it has
        // reached its wait.
        EXPECT_FALSE(exitWaited);
        m_server->OpenAnalyticsGate();
        exit.join();
        // Destroying the manager waits for the sender thread, so the request has been unregistered
        // by the time the list is checked.
        manager.reset();
        EXPECT_EQ(m_pending.Listed(), 0u);
        // Closes the gate again so that the next round's request is held as well.
        std::filesystem::remove(m_server->FilesFolder() / "analytics.open");
    }
}

}  // namespace
