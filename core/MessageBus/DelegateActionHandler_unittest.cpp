/*
 * Follows a delegation from the text a second instance sends to what it leaves behind: queued
 * applications, error reports, removals, exit requests, analytics events and log lines. Text goes
 * in through the bus, or through the delegation storage for messages kept at start-up. Handling
 * happens on the worker, so a test drains the worker before it reads the outcome. The host, the
 * analytics object and the fixture's own vectors record what the handler did, and the tests
 * compare those records.
 */
#include "MessageBus/DelegateActionHandler.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "AppObjectHost.h"
#include "Delegation/DelegationMessage.h"
#include "Delegation/DelegationMessageStorageFactory.h"
#include "RecordingAnalytics.h"
#include "SuiteReleaseServer.h"
#include "TopicBus.h"
#include "Utils/Base/TextConversions.h"

namespace {

using TestSupport::AppObjectHost;
using TestSupport::TopicBus;

// Wires a handler to a bus, a host and recording analytics, anew for each test. The handler is
// built with the fixture, so its route exists before a test body starts.
class DelegateActionHandlerTest : public TestSupport::SuiteReleaseServer {
protected:
    // The delegation text of a second instance started with the switches.
    static std::wstring Delegation(const std::vector<std::wstring>& switches, const std::string& sessionId = "s-1")
    {
        // The program path comes first, as in argv, which is why the expected events begin with
        // it.
        Base::QelValue::List args;
        args.Append(L"/opt/CorvaneQEL");
        for (const std::wstring& value : switches) {
            args.Append(value);
        }
        return Delegation::BuildDelegationMessage(Base::QelValue(std::move(args)), L"", sessionId);
    }

    // Sends the text as a second instance does and waits for its handling.
    void Delegate(const std::wstring& text)
    {
        // A failed ASSERT leaves this helper only, not the test that called it.
        ASSERT_TRUE(m_bus.Send(WideToUTF8(text)));
        // Without the wait, the checks could run before the posted task has done its work.
        m_bus.DrainWorker();
    }

    // "args|sessionId|appLoaded" of the last event.
    std::wstring LastEvent() const
    {
        const std::vector<AnalyticsEvent> events = m_analytics.Events();
        // Gives a readable mismatch instead of calling back() on an empty vector.
        if (events.empty()) {
            return L"none";
        }
        const AnalyticsEvent& event = events.back();
        EXPECT_EQ(event.GetType(), L"askedToDelegate");
        const Base::QelValue::Dict& payload = event.GetPayload();
        // The pointers can be used unchecked because DelegateAction sets the three values before
        // its first return. A failed "--no-ui" hand-over of session "third" reads "/opt/CorvaneQEL
        // --no-ui|third|false".
        return *payload.FindString(L"args") + L"|" + *payload.FindString(L"sessionId") + L"|" +
            (*payload.FindBool(L"appLoaded") ? L"true" : L"false");
    }

    // The order of these members matters: they are destroyed in reverse, so the handler goes first
    // and can still remove its route from the bus's router.
    AppObjectHost m_host;
    TopicBus m_bus{&m_host, m_host.host.cache};
    TestSupport::RecordingAnalytics m_analytics;
    std::vector<StatusCode> m_exits;
    // Whether a message was still in progress at each request to end.
    std::vector<bool> m_inProgressAtExits;
    std::unique_ptr<MessageBus::DelegateActionHandler> m_handler = std::make_unique<MessageBus::DelegateActionHandler>(
        &m_bus.Router(), &m_host, &m_analytics, m_host.host.cache.get(),
        [this]() -> WorkerThread& { return m_bus.Worker(); },
        [](const CommandLineInfo& commandLine) { return !commandLine.HasNoUi(); },
        [this](StatusCode status) {
            // Runs on the worker for a failed delegation, but on the calling thread for an
            // unreadable last stored message. It reads m_handler when called, by which time the
            // member has been set.
            m_exits.push_back(status);
            m_inProgressAtExits.push_back(m_handler->HasHandOverInProgress());
        });
};

TEST_F(DelegateActionHandlerTest, ServesTheDelegateActionTopicForItsLifetime)
{
    EXPECT_TRUE(m_bus.Router().HasRouteByMessageTopic(L"delegate-action"));
    // Destroying the handler is what takes the route away; the bus and its router live on for the
    // second check.
    m_handler.reset();
    EXPECT_FALSE(m_bus.Router().HasRouteByMessageTopic(L"delegate-action"));
}

TEST_F(DelegateActionHandlerTest, AValidConfigIsCreatedAndQueuedAsADelegatedLaunch)
{
    const std::wstring url =
        AppObjectHost::Serve(Server(), "delegated.json", R"({"runtime": {"version": "30.0.0.1"}})");
    // Both switches are given to show that "--config" wins: the name must not reach the resolver,
    // so resolvedNames stays empty below.
    Delegate(Delegation({L"--config=" + url, L"--name=ignored"}));
    ASSERT_EQ(m_host.queued.size(), 1u);
    EXPECT_EQ(m_host.queued[0]->GetAppConfigUrl(), url);
    EXPECT_EQ(m_host.queued[0]->GetLoadOrigin(), App::LoadOrigin::DelegatedLaunch);
    EXPECT_TRUE(m_host.resolvedNames.empty());
    EXPECT_EQ(LastEvent(), L"/opt/CorvaneQEL --config=" + url + L" --name=ignored|s-1|true");
    // Nothing follows this message, yet no exit is requested, because an application was queued.
    EXPECT_TRUE(m_exits.empty());
    // This wording belongs to the dispatcher's second reading, so it shows that the text was
    // routed as a delegation message and not as an ordinary one.
    EXPECT_EQ(m_bus.Log().Count("GENERAL | MessageDispatcher::OnMessage(): Delegation message served by router: "), 1);
    EXPECT_EQ(m_bus.Log().Count("VERBOSE | We've been asked to handle delegation message with the following "
                                "arguments: /opt/CorvaneQEL --config="),
        1);
}

TEST_F(DelegateActionHandlerTest, FailedDelegationsReportAndAskToEnd)
{
    const std::wstring resolved =
        AppObjectHost::Serve(Server(), "named.json", R"({"runtime": {"version": "30.0.0.1"}})");
    // Makes "named" resolvable; "unknown" is left out of the map so that resolving it fails.
    m_host.directoryNames[L"named"] = resolved;
    // A report is compared as one string with its fields joined by "|", here starting with
    // kFailedLoading and carrying kStartError in the third field.
    const std::wstring invalidReport = L"Failed loading||An error occurred when attempting to start the "
                                       L"application.|App config is invalid, it must be a valid URL or URI.|";
    // An empty logged skips the log check. The defaults of queued and removals let the failing
    // cases leave them out.
    struct Case {
        std::vector<std::wstring> switches;
        std::vector<std::wstring> reports;
        std::vector<StatusCode> exits;
        std::string logged;
        bool queued = false;
        std::vector<std::wstring> removals = {};
    };
    // Cases that differ only in "--no-ui" expect the same exit and differ in the report. The
    // removal case expects an exit as well, since nothing is queued, and its URL is not served
    // because nothing is created from it.
    const std::vector<Case> cases = {
        {{L"--config=not a url", L"--no-ui"}, {}, {StatusCode::FailedToReadAppConfig},
            "GENERAL | The app config url value that we were asked to delegate for: ; was empty."},
        {{L"--config=not a url"}, {invalidReport}, {StatusCode::FailedToReadAppConfig}, "; was empty."},
        {{L"--name=named"}, {}, {}, "", true},
        {{L"--name=unknown"},
            {L"Failed loading||An error occurred when attempting to start the application.|Failed to resolve app "
             L"directory name: unknown|"},
            {StatusCode::FailedToReadAppConfig}, "GENERAL | Failed to resolve app directory name: unknown"},
        {{L"--name=unknown", L"--no-ui"}, {}, {StatusCode::FailedToReadAppConfig},
            "Failed to resolve app directory name: unknown"},
        {{L"--no-ui"}, {}, {StatusCode::FailedToReadAppConfig},
            "GENERAL | No App Config URL or app directory name in the arguments we've been asked to delegate for. "
            "Ignoring delegation request."},
        {{L"--config=https://apps.invalid/removed.json", L"--remove-app"}, {}, {StatusCode::FailedToReadAppConfig}, "",
            false, {L"https://apps.invalid/removed.json"}},
    };
    for (const Case& c : cases) {
        // The number of switches tells apart cases with the same first switch: "--config=not a url
        // 2" is the one with "--no-ui", "--config=not a url 1" the one without.
        SCOPED_TRACE(WideToUTF8(c.switches[0]) + " " + std::to_string(c.switches.size()));
        // The cases share one fixture, so the records of the previous one must go first.
        m_host.errorReports.clear();
        m_host.queued.clear();
        m_host.removals.clear();
        m_exits.clear();
        // The log is not cleared between cases, so the check is on growth. "; was empty." already
        // stands there once from the first case, and the second case expects 2.
        const int logged = c.logged.empty() ? 0 : m_bus.Log().Count(c.logged);
        Delegate(Delegation(c.switches));
        EXPECT_EQ(m_host.errorReports, c.reports);
        EXPECT_EQ(m_exits, c.exits);
        EXPECT_EQ(m_host.queued.size(), c.queued ? 1u : 0u);
        EXPECT_EQ(m_host.removals, c.removals);
        // Only the end is compared, as the arguments part differs from case to case.
        EXPECT_TRUE(LastEvent().ends_with(c.queued ? L"|s-1|true" : L"|s-1|false")) << WideToUTF8(LastEvent());
        if (!c.logged.empty()) {
            EXPECT_EQ(m_bus.Log().Count(c.logged), logged + 1);
        }
    }
}

TEST_F(DelegateActionHandlerTest, ArgsThatAreNoCommandLineLoadNothingAndAskToEnd)
{
    // Here "args" is a string instead of a list and "sessionId" a number instead of a string. The
    // first yields no command line, the second reads as missing, so both text fields of the event
    // are empty.
    Delegate(LR"({"topic":"delegate-action","payload":{"args":"--config=x","sessionId":7}})");
    EXPECT_EQ(m_bus.Log().Count("GENERAL | Failed to read command line from the delegation message"), 1);
    EXPECT_EQ(LastEvent(), L"||false");
    EXPECT_EQ(m_exits, std::vector<StatusCode>{StatusCode::FailedToReadAppConfig});
    // Without a command line there is nothing to ask the user interface question about, so no
    // report is made.
    EXPECT_TRUE(m_host.errorReports.empty());
}

// A message is in progress from its receipt until it is handled, and no
// longer when it asks the program to end, so that request can find nothing
// left to do.
TEST_F(DelegateActionHandlerTest, AMessageIsInProgressUntilHandled)
{
    std::promise<void> release;
    // Blocks the worker so that the delegation sent next stays queued behind it. The shared future
    // can be copied along with the task.
    m_bus.Worker().PostTask(Task{L"hold", [held = release.get_future().share()] { held.wait(); }});
    const bool sent = m_bus.Send(WideToUTF8(Delegation({L"--no-ui"})));
    // Both states are read while the worker is held and checked after the drain, since they change
    // once it is released.
    const bool waiting = m_bus.Handler().HasHandOverWaiting();
    const bool inProgress = m_handler->HasHandOverInProgress();
    release.set_value();
    m_bus.DrainWorker();
    EXPECT_TRUE(sent);
    EXPECT_FALSE(waiting) << "taken by the handler once dispatched";
    EXPECT_TRUE(inProgress);
    EXPECT_FALSE(m_handler->HasHandOverInProgress());
    EXPECT_EQ(m_exits, std::vector<StatusCode>{StatusCode::FailedToReadAppConfig});
    // The request saw a count of 0 because the task calls Finish first. If the count fell only
    // with the task's destruction, this would be true.
    EXPECT_EQ(m_inProgressAtExits, std::vector<bool>{false});
}

TEST_F(DelegateActionHandlerTest, StoredMessagesAreHandledInOrderAsDelegations)
{
    DelegationMessageStorage* storage = DelegationMessageStorageFactory::GetForContext();
    // Empty storage: nothing is posted, the result is false, and the count of 0 is still logged.
    EXPECT_FALSE(m_handler->HandleDelegationMessagesStoredInMemory());
    EXPECT_EQ(m_bus.Log().Count("DELEGATE_ACTION_HANDLER | Number of delegation messages in memory storage: 0"), 1);

    // Three messages, the second unreadable: the first is followed by more,
    // the third is the last.
    storage->AddDelegationMessage(Delegation({L"--no-ui"}, "first"));
    // Valid JSON, but its topic is a number. As it is not the last text, its failure asks for no
    // exit.
    storage->AddDelegationMessage(L"{\"topic\": 5}");
    storage->AddDelegationMessage(Delegation({L"--no-ui"}, "third"));
    EXPECT_TRUE(m_handler->HandleDelegationMessagesStoredInMemory());
    m_bus.DrainWorker();
    EXPECT_EQ(m_bus.Log().Count("DELEGATE_ACTION_HANDLER | Number of delegation messages in memory storage: 3"), 1);
    EXPECT_EQ(m_bus.Log().Count("DELEGATE_ACTION_HANDLER | Processing valid delegation message: "), 2);
    EXPECT_EQ(m_bus.Log().Count("DELEGATE_ACTION_HANDLER | Failed to parse delegation message {\"topic\": 5}: "), 1);
    // One request, from the third message; the first fails too but has more to follow.
    EXPECT_EQ(m_exits, std::vector<StatusCode>{StatusCode::FailedToReadAppConfig});
    // Two events for three texts, because the unreadable one never gets as far as DelegateAction.
    ASSERT_EQ(m_analytics.Events().size(), 2u);
    EXPECT_EQ(LastEvent(), L"/opt/CorvaneQEL --no-ui|third|false");

    // An unreadable last message asks to end with FailedToLaunchApp; an
    // application message kept at start-up is handled as a delegation.
    m_exits.clear();
    // Its payload has no "args", so it fails as a delegation, but quietly, since another text
    // follows.
    storage->AddDelegationMessage(LR"({"messageId":"m","topic":"application","payload":{"action":"launch-app"}})");
    storage->AddDelegationMessage(L"not json");
    EXPECT_TRUE(m_handler->HandleDelegationMessagesStoredInMemory());
    m_bus.DrainWorker();
    EXPECT_EQ(m_exits, std::vector<StatusCode>{StatusCode::FailedToLaunchApp});
    EXPECT_EQ(m_bus.Log().Count("GENERAL | Failed to read command line from the delegation message"), 1);
    // The call before took everything, so nothing is left to handle.
    EXPECT_FALSE(m_handler->HandleDelegationMessagesStoredInMemory());
}

}  // namespace
