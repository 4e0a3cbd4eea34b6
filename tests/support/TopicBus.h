#pragma once

// The program's end of the message bus as a runtime meets it, made for one
// test: a message handler in normal mode with the program's dispatcher,
// listening in a private folder (the fixed temporary folder), made the topic
// delegates' host with the given application core, state cache,
// desktop-owner settings and configuration, a message sender over the
// handler and a running worker thread of its own, and a stand-in runtime (BusPeer)
// listening beside it, which sends the test's requests and collects what the
// program sends back. The program log goes to a TestLog. Header-only, like
// AppObjectHost: the test executable links the dispatcher through the
// library under test.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Bus/MessageHandler.h"
#include "Bus/TopicHost.h"
#include "BusPeer.h"
#include "Delegation/DelegationMessageStorageFactory.h"
#include "MessageBus/EndpointIdRegistryImpl.h"
#include "MessageBus/MessageDispatcher.h"
#include "MessageBus/MessageSenderImpl.h"
#include "RunLoopUntil.h"
#include "Runtime/WorkerThread.h"
#include "ScopedEnvironment.h"
#include "Service/ServiceFactory.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "Utils/Base/QelValue.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/Threading/ThreadedTaskDelegator.h"
#include "platform/Folders/Folders.h"

namespace TestSupport {

class TopicBus {
public:
    TopicBus(ApplicationsController* applications, std::shared_ptr<QEL::Models::IQELCache> cache,
        const DesktopOwnerSettingsConfig* desktopOwnerSettings = nullptr, const IMasterConfig* masterConfig = nullptr)
        : m_peer((m_folder.Path() / "runtime.sock").string())
    {
        // The launch-app answers come back through the process's delegator,
        // which must be this thread's.
        Threading::ThreadedTaskDelegator::GetInstance();
        MessageHandler::InitParams params;
        params.identifier = L"CorvaneQEL_Messaging";
        params.messageDispatcher = MakeMessageDispatcher(*m_handler);
        params.endpointIdRegistry = std::make_unique<MessageBus::EndpointIdRegistryImpl>();
        params.mode = MessageHandler::NORMAL_MODE;
        EXPECT_TRUE(m_handler->Initialize(std::move(params)));
        EXPECT_TRUE(m_peer.IsReady());
        m_worker.StartThread();
        m_sender.emplace(m_handler.get(), &Router());
        m_previousHost = TopicHost::SetForTesting(TopicHost{
            .messageHandler = m_handler.get(),
            .applications = applications,
            .workerThread = &m_worker,
            .cache = std::move(cache),
            .startTime = startTime,
            .messageSender = &*m_sender,
            .desktopOwnerSettings = desktopOwnerSettings,
            .masterConfig = masterConfig,
        });
    }

    ~TopicBus()
    {
        m_worker.StopThread();
        TopicHost::SetForTesting(m_previousHost);
        m_sender->Shutdown();
        m_handler->Destroy();
    }

    TopicBus(const TopicBus&) = delete;
    TopicBus& operator=(const TopicBus&) = delete;

    MessageHandler& Handler() { return *m_handler; }
    IMessageDispatcher& Dispatcher() { return *m_handler->GetMessageDispatcher(); }
    MessageBus::MessageRouter& Router() { return *m_handler->GetMessageDispatcher()->GetMessageRouter(); }
    WorkerThread& Worker() { return m_worker; }
    const TestLog& Log() const { return m_log; }
    EndpointId PeerEndpoint() const { return EndpointId(m_peer.Path()); }

    // The peer sends the text to the program, which dispatches it on this
    // thread; false when it was not confirmed or not dispatched in time.
    bool Send(const std::string& text)
    {
        const int dispatched = m_log.Count(kDispatchLine);
        if (m_peer.Command("send " + m_handler->GetEndpointId().Get() + " none " + text, kSendWait) != "sent ok") {
            return false;
        }
        const bool done = RunLoopUntil([&] { return m_log.Count(kDispatchLine) > dispatched; }, kSendWait);
        Platform::RunLoop::Current()->RunUntilIdle();
        return done;
    }
    bool Send(const Base::QelValue::Dict& message) { return Send(WideToUTF8(Base::WriteJson(message))); }

    // A request of a runtime on the topic: the payload with "sourceUrl",
    // "runtimeVersion", "processId" and "action" added where it has none.
    static Base::QelValue::Dict Request(const std::wstring& topic, const std::wstring& action,
        const std::wstring& messageId, Base::QelValue::Dict payload = {}, const std::wstring& sourceUrl = kSourceUrl)
    {
        const std::pair<const wchar_t*, Base::QelValue> common[] = {
            {L"sourceUrl", sourceUrl}, {L"runtimeVersion", L"30.1.2.3"}, {L"processId", 4242}, {L"action", action}};
        for (const auto& [key, value] : common) {
            if (!payload.Find(key)) {
                payload.Set(key, value);
            }
        }
        return Base::QelValue::Dict().Set(L"messageId", messageId).Set(L"topic", topic).Set(L"payload", payload);
    }

    // What the peer received, in order, parsed, running this thread's loop
    // until `count` messages came or the wait passed.
    std::vector<Base::QelValue::Dict> Received(
        std::size_t count, std::chrono::milliseconds wait = std::chrono::seconds(10))
    {
        std::vector<Base::QelValue::Dict> received;
        RunLoopUntil(
            [&] {
                while (const auto message = m_peer.NextMessage(std::chrono::milliseconds(0))) {
                    const std::size_t body = message->find(":S:");
                    auto parsed =
                        Base::ParseJsonDict(UTF8ToWide(message->substr(body == std::string::npos ? 0 : body + 3)));
                    EXPECT_FALSE(parsed.has_error()) << *message;
                    received.push_back(parsed.has_error() ? Base::QelValue::Dict() : parsed.get_value());
                }
                return received.size() >= count;
            },
            wait);
        return received;
    }
    // The messages as compact JSON texts.
    static std::vector<std::string> Texts(const std::vector<Base::QelValue::Dict>& messages)
    {
        std::vector<std::string> texts;
        for (const auto& message : messages) {
            texts.push_back(WideToUTF8(Base::WriteJson(message)));
        }
        return texts;
    }
    // Exactly the messages that come within a short wait.
    std::vector<Base::QelValue::Dict> ReceivedAll() { return Received(1000, std::chrono::milliseconds(300)); }

    // Waits until every task posted to the worker thread so far has run.
    void DrainWorker()
    {
        std::promise<void> ran;
        m_worker.PostTask(Task{L"drain", [&ran] { ran.set_value(); }});
        ran.get_future().wait();
    }

    static constexpr const wchar_t* kSourceUrl = L"https://apps.invalid/requester.json";
    const Base::Time startTime = Base::Time::Now();

private:
    static constexpr const char* kDispatchLine = "VERBOSE | MessageDispatcher::OnMessage - incoming message";
    // Only a send that would never end meets it: handing the peer a message
    // of 1 MiB and dispatching it each took up to 6 s under ThreadSanitizer
    // on two busy cores.
    static constexpr std::chrono::seconds kSendWait{60};

    TempFolder m_folder;
    ScopedEnvironment m_fixedTemporary{{{Platform::Folders::kFixedTemporaryTestVariable, m_folder.Path().c_str()}}};
    TestLog m_log;
    ScopedTestingFactory m_storage{DelegationMessageStorageFactory::GetInstance(), {}};
    std::unique_ptr<MessageHandler> m_handler = MessageHandler::Create();
    WorkerThread m_worker{[] { return false; }};
    BusPeer m_peer;
    std::optional<MessageBus::MessageSenderImpl> m_sender;
    std::optional<TopicHost> m_previousHost;
};

}  // namespace TestSupport
