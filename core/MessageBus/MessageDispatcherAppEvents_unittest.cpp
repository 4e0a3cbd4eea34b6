/*
 * Sends application events through a test bus to a real dispatcher and checks what they leave
 * behind in the registries, on the application object, in the log and at the peer. One table
 * covers the event types whose effect shows in the app registry; separate tests follow "started",
 * the relaunch of services and the "load-error" reply. The fixture keeps two things apart that the
 * dispatcher also keeps apart: a record in the app registry and a loaded application object, so a
 * test can set up either without the other.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "App/AppRegistry.h"
#include "AppObjectHost.h"
#include "MessageBus/MessageDispatcher.h"
#include "Runtime/AppRelauncherFactory.h"
#include "Runtime/RuntimeProcessRegistry.h"
#include "Service/ServiceFactory.h"
#include "TopicBus.h"
#include "Utils/Base/TextConversions.h"

namespace {

using TestSupport::TopicBus;

// The failures the registry records, as "<reason>|<text>".
class FailureRecorder : public App::AppRegistryEmptyObserver {
public:
    // Adds itself to the registry for its whole life, so the registry must outlive it.
    explicit FailureRecorder(App::AppRegistry* registry) : m_registry(registry) { m_registry->AddObserver(this); }
    ~FailureRecorder() override { m_registry->RemoveObserver(this); }

    // The error is read during the notification because the record is gone once the event has been
    // handled, and the text could not be asked for then.
    void OnAppStateChanged(const App::ApplicationId& id, const App::ApplicationState& state) override
    {
        if (state == App::ApplicationState::Failed) {
            const std::optional<App::AppError> error = m_registry->GetApplicationError(id);
            // The reason is written as its enum number, so "0|Core reported application crash"
            // stands for Crashed; renumbering the reasons changes the expected texts. "?" shows a
            // failure without a stored error.
            failures.push_back(error ? std::to_string(static_cast<int>(error->reason)) + "|" + error->message : "?");
        }
    }

    // Grows over the life of the fixture; the table test empties it before each event.
    std::vector<std::string> failures;

private:
    App::AppRegistry* m_registry;
};

// The members depend on their order of declaration: each is built after those above it and
// destroyed before them.
class AppEventsTest : public ::testing::Test {
protected:
    // The event of the type for the application, with the members given.
    static Base::QelValue::Dict Event(
        const std::wstring& url, const std::wstring& type, Base::QelValue::Dict members = {})
    {
        // The three fixed members are set last and so win over entries of the same name in
        // `members`. The message id follows from the type: "load-error" gives "e-load-error".
        members.Set(L"sourceUrl", url);
        members.Set(L"type", type);
        members.Set(L"runtimeVersion", L"30.1.2.3");
        return Base::QelValue::Dict()
            .Set(L"messageId", L"e-" + type)
            .Set(L"topic", L"application-event")
            .Set(L"payload", std::move(members));
    }

    // Makes the application known as loaded, but adds no record to the app registry; tests that
    // need one call AddApplication themselves.
    std::shared_ptr<CorvaneApp> Load(const std::wstring& url, App::Type type = App::Type::Application)
    {
        const auto app = m_host.MakeFromText(url, LR"({"startup_app": {"uuid": "own-uuid"}})", {}, type);
        m_host.loaded[url] = app;
        return app;
    }

    // The three factories stand before the members that call GetForContext, so that they are in
    // place when the registries are fetched.
    ScopedTestingFactory m_appRegistryFactory{App::AppRegistryFactory::GetInstance(), {}};
    ScopedTestingFactory m_processRegistryFactory{Runtime::RuntimeProcessRegistryFactory::GetInstance(), {}};
    ScopedTestingFactory m_relauncherFactory{Runtime::AppRelauncherFactory::GetInstance(), {}};
    App::AppRegistry* m_registry = App::AppRegistryFactory::GetForContext();
    Runtime::RuntimeProcessRegistry* m_processes = Runtime::RuntimeProcessRegistryFactory::GetForContext();
    // Needs m_registry already set, and is destroyed while the factories above are still in place,
    // so it can take itself off the registry.
    FailureRecorder m_failures{m_registry};
    TestSupport::AppObjectHost m_host;
    // Holds the address of m_host, which is therefore declared first and destroyed later.
    TopicBus m_bus{&m_host, m_host.host.cache};
};

// Runs each row on an application of its own and compares the record, the failures and the log
// lines with what the row expects.
TEST_F(AppEventsTest, EachEventChangesTheRegistriesByItsType)
{
    using State = App::ApplicationState;
    struct Case {
        std::wstring type;
        Base::QelValue::Dict members;
        bool loaded;
        // The process id the registry tracks before the event.
        std::optional<int> tracked;
        // After the event: the record's state (none: removed), process id
        // and responding flag.
        std::optional<State> state;
        std::optional<int> pid;
        // Empty means the flag is expected to be true, the value the loop sets before the event.
        std::optional<bool> responding;
        // The failure recorded, as "<reason>|<text>".
        std::string failure;
        // Lines logged for the event; "{url}" stands for its URL.
        std::vector<std::string> lines;
    };
    // Process ids are logged in hexadecimal: 4711 is 0x00001267 and 6699 is 0x00001A2B. Among the
    // "closed" rows, a null "isClosing" takes the same path as a missing one, and an application
    // that is not loaded still ends as Closed. Failure texts start with the reason's number, here
    // 0, 1, 3 or 4. The last row, "Ready", shows that case matters in the type.
    const std::vector<Case> cases = {
        {L"ready", Base::QelValue::Dict().Set(L"processId", 4711), true, {}, State::Ready, 4711, {}, "", {}},
        {L"ready", Base::QelValue::Dict().Set(L"processId", L"4711"), true, {}, State::Created, {}, {}, "",
            {"VERBOSE | Validation failed: Type mismatch for field 'processId'"}},
        {L"ready", {}, false, {}, State::Ready, {}, {}, "",
            {"GENERAL | Failed to retrieve the loaded app instance so we are unable to determine if we need to hide "
             "its splash screen on ready."}},
        {L"run-requested", {}, true, {}, State::Created, {}, {}, "", {}},
        {L"closed", Base::QelValue::Dict().Set(L"processId", 4711).Set(L"isClosing", false), true, 4711, State::Closed,
            4711, {}, "", {}},
        {L"closed", Base::QelValue::Dict().Set(L"processId", 4711).Set(L"isClosing", true), true, {}, State::Closed,
            4711, {}, "",
            {"RUNTIME_MONITOR_MESSAGE_DISPATCHER | Received application-event/closed for application '{url}'; runtime "
             "PID is not tracked for this app"}},
        {L"closed", Base::QelValue::Dict().Set(L"processId", 4711).Set(L"isClosing", false), true, 6699, State::Closed,
            6699, {}, "",
            {"RUNTIME_MONITOR_MESSAGE_DISPATCHER | Received application-event/closed for application '{url}'; for PID "
             "0x00001267 but PID tracked for this app is 0x00001A2B"}},
        {L"closed", Base::QelValue::Dict().Set(L"processId", 4711).Set(L"isClosing", Base::QelValue()), true, {},
            State::Closed, {}, {}, "",
            {"RUNTIME_MONITOR_MESSAGE_DISPATCHER | Received application-event/closed for application '{url}'; event "
             "has not enough data to support app relaunch"}},
        {L"closed", {}, false, {}, State::Closed, {}, {}, "",
            {"RUNTIME_MONITOR_MESSAGE_DISPATCHER | Received application-event/closed for unknown application "
             "'{url}'"}},
        {L"crashed", {}, true, {}, {}, {}, {}, "0|Core reported application crash",
            {"MESSAGE_BUS | Core reported app '{url}' state as 'crashed'",
                "VERBOSE | UnregisterAppLogger; App logger already unregistered"}},
        {L"crashed", {}, false, {}, {}, {}, {}, "0|Core reported application crash",
            {"MESSAGE_BUS | Core reported [unknown] app '{url}' state as 'crashed'"}},
        {L"error", {}, true, {}, {}, {}, {}, "1|Core reported application error",
            {"MESSAGE_BUS | Core reported app '{url}' state as 'error'"}},
        {L"out-of-memory", {}, true, {}, {}, {}, {}, "4|Core reported application OOM",
            {"MESSAGE_BUS | Core reported app '{url}' state as 'out-of-memory'"}},
        {L"not-responding", Base::QelValue::Dict().Set(L"willSendRespondingEvent", true), true, {}, State::Created, {},
            false, "", {"MESSAGE_BUS | Core reported app '{url}' state as 'not-responding'"}},
        {L"not-responding", Base::QelValue::Dict().Set(L"willSendRespondingEvent", false), true, {}, State::Created, {},
            true, "", {"MESSAGE_BUS | Core reported app '{url}' state as 'not-responding'"}},
        {L"responding", {}, true, {}, State::Created, {}, true, "", {}},
        {L"load-error",
            Base::QelValue::Dict().Set(L"details", Base::QelValue::Dict().Set(L"errorMessage", L"no manifest")), true,
            {}, {}, {}, {}, "3|Load error: no manifest", {}},
        {L"load-error", Base::QelValue::Dict().Set(L"details", Base::QelValue::Dict().Set(L"errorMessage", 5)), true,
            {}, State::Created, {}, {}, "", {"VERBOSE | Validation failed: "}},
        {L"load-error", {}, false, {}, {}, {}, {}, "3|Load error: Unknown error", {}},
        {L"Ready", {}, true, {}, State::Created, {}, {}, "", {"MESSAGE_DISPATCHER | Unknown application event: Ready"}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // The row number makes the URL unique, as in "event-0.json", so that a record left by one
        // row cannot affect the next.
        const std::wstring url = L"https://apps.invalid/event-" + std::to_wstring(i) + L".json";
        SCOPED_TRACE(WideToUTF8(url + L" " + c.type + L" " + Base::WriteJson(c.members)));
        m_registry->AddApplication(url);
        // Raised first, so that the "not-responding" row without a promised "responding" event can
        // show that the flag was left alone.
        m_registry->SetAppRespondingState(url, true);
        // Rows without a loaded application still have a registry record, which is how they show
        // that the state changes by id alone.
        if (c.loaded) {
            Load(url);
        }
        if (c.tracked) {
            m_registry->SetProcessId(url, *c.tracked);
        }
        // The rows share one log, and some expect the same or overlapping lines, so the count
        // before the event is kept and one more is expected after it.
        std::vector<int> before;
        std::vector<std::string> lines;
        for (std::string line : c.lines) {
            if (const std::size_t at = line.find("{url}"); at != std::string::npos) {
                // Replaces the five characters of "{url}", at its first place in the line only.
                line.replace(at, 5, WideToUTF8(url));
            }
            before.push_back(m_bus.Log().Count(line));
            lines.push_back(line);
        }
        // Done after the set-up, so that what is compared below comes from this event.
        m_failures.failures.clear();

        ASSERT_TRUE(m_bus.Send(Event(url, c.type, c.members)));
        EXPECT_EQ(m_registry->GetApplicationState(url), c.state);
        // A removed record has no process id or flag left to compare, so these checks are skipped
        // for it.
        if (c.state) {
            const auto pid = m_registry->GetProcessId(url);
            EXPECT_EQ(pid ? std::optional<int>(pid->get()) : std::nullopt, c.pid);
            EXPECT_EQ(m_registry->GetAppRespondingState(url), c.responding.value_or(true));
        }
        // An empty text in the row means that no failure may be recorded; otherwise exactly one is
        // expected.
        EXPECT_EQ(m_failures.failures, c.failure.empty() ? std::vector<std::string>() : std::vector{c.failure});
        for (std::size_t l = 0; l < lines.size(); ++l) {
            // Checks the listed lines only; a further line logged for the event would not fail the
            // row.
            EXPECT_EQ(m_bus.Log().Count(lines[l]), before[l] + 1) << lines[l];
        }
    }
    // Nothing answers an event (the load-error reply aside).
    for (const auto& message : m_bus.ReceivedAll()) {
        // Each row's event carries a message id, so a reply would be possible for any of them. Two
        // rows lead to one: the "load-error" whose "errorMessage" is 5 fails validation before the
        // reply.
        EXPECT_EQ(*message.FindStringByPath({L"payload", L"action"}), L"load-error-response");
    }
}

// Follows three "started" events: a full one, one whose details fail their check, and one for an
// application that is not loaded; a last one has an empty URL.
TEST_F(AppEventsTest, StartedSetsTheEndpointAndKeepsTheDetailsOnTheApplication)
{
    const std::wstring url = L"https://apps.invalid/started.json";
    m_registry->AddApplication(url);
    const auto app = Load(url);
    MessageBus::EndpointIdRegistry* endpoints = m_bus.Handler().GetEndpointIdRegistry();
    // An endpoint set beforehand makes the first event take the path that reports and replaces an
    // earlier one.
    endpoints->Set(url, EndpointId("/tmp/earlier.sock"));

    // The null "uuid" of the parent is deliberate: it passes the check and is kept as no value,
    // while "configUrl" beside it is kept.
    const Base::QelValue::Dict data =
        Base::QelValue::Dict()
            .Set(L"uuid", L"started-uuid")
            .Set(L"client", Base::QelValue::Dict().Set(L"type", L"js").Set(L"version", L"30.1.2.3"))
            .Set(L"parentApp", Base::QelValue::Dict().Set(L"uuid", Base::QelValue()).Set(L"configUrl", L"https://p/"));
    ASSERT_TRUE(m_bus.Send(Event(url, L"started", Base::QelValue::Dict().Set(L"processId", 4711).Set(L"data", data))));
    EXPECT_EQ(m_registry->GetApplicationState(url), App::ApplicationState::Started);
    EXPECT_EQ(endpoints->Get(url), m_bus.PeerEndpoint());
    EXPECT_EQ(m_bus.Log().Count("GENERAL | Application '" + WideToUTF8(url) +
                  "' already registered with QEL endpoint ID '/tmp/earlier.sock'"),
        1);
    const CorvaneApp::StartedEventDetails& details = app->GetStartedEventDetails();
    EXPECT_EQ(details.uuid, L"started-uuid");
    EXPECT_EQ(details.clientType, L"js");
    EXPECT_EQ(details.clientVersion, L"30.1.2.3");
    EXPECT_EQ(details.parentAppUuid, std::nullopt);
    EXPECT_EQ(details.parentAppConfigUrl, L"https://p/");
    // Not a service: no relaunch registration.
    EXPECT_FALSE(Runtime::AppRelauncherFactory::GetForContext()->IsAnyAppRegisteredForRuntime(4711));

    // Details that fail their shape leave the application as it was; the
    // endpoint stands.
    ASSERT_TRUE(m_bus.Send(Event(url, L"started", Base::QelValue::Dict().Set(L"data", Base::QelValue::Dict()))));
    // An empty "data" passes the general check of the event and fails the one for "started", at
    // its first missing member.
    EXPECT_EQ(m_bus.Log().Count("VERBOSE | Validation failed: Required field 'data.client' missing"), 1);
    EXPECT_EQ(app->GetStartedEventDetails().uuid, L"started-uuid");

    const std::wstring unknown = L"https://apps.invalid/unknown.json";
    ASSERT_TRUE(m_bus.Send(Event(unknown, L"started")));
    // Registering the endpoint needs an id and a sender, not a loaded application or a registry
    // record.
    EXPECT_EQ(endpoints->Get(unknown), m_bus.PeerEndpoint());
    EXPECT_EQ(m_bus.Log().Count("MESSAGE_DISPATCHER | Got 'started' event for non existing application"), 1);
    ASSERT_TRUE(m_bus.Send(Event(L"", L"started")));
    // An empty "sourceUrl" passes validation because the member exists; the dispatcher's own test
    // of the id is what keeps it from being registered.
    EXPECT_FALSE(endpoints->Get(L""));
}

// Walks one service through "started", a "closed" from a closing runtime and a "closed" without
// data, watching the relaunch registration at each step.
TEST_F(AppEventsTest, AStartedRelaunchingServiceIsRegisteredAndAClosingRuntimeIsStopping)
{
    const std::wstring url = L"https://apps.invalid/service.json";
    m_registry->AddApplication(url);
    const auto service = Load(url, App::Type::Service);
    // Being a service is not enough; the dispatcher also asks for this setting before it registers
    // the relaunch.
    service->SetRelaunchOnClose(true);
    // Makes the process known as started, so that the later change to Stopping can be seen.
    m_processes->NotifyProcessStarted(4711, Base::FixedVersion(30, 1, 2, 3));
    Runtime::AppRelauncher* relauncher = Runtime::AppRelauncherFactory::GetForContext();

    // The event has no "data", and the registration is made all the same, because the check of the
    // details does not stop the step after it.
    ASSERT_TRUE(m_bus.Send(Event(url, L"started", Base::QelValue::Dict().Set(L"processId", 4711))));
    EXPECT_TRUE(relauncher->IsAppRegistered(4711, service->GetAppDescription()));

    // "started" does not store the process id. Without this line "closed" would find none tracked,
    // record 4711 and leave the state of the process alone.
    m_registry->SetProcessId(url, 4711);
    ASSERT_TRUE(
        m_bus.Send(Event(url, L"closed", Base::QelValue::Dict().Set(L"processId", 4711).Set(L"isClosing", true))));
    EXPECT_EQ(m_processes->GetCurrentStateForPid(4711), Process::ProcessState::Stopping);
    // A closing runtime keeps the registration, since that is the case the relaunch is meant for.
    EXPECT_TRUE(relauncher->IsAppRegistered(4711, service->GetAppDescription()));

    // A closed event that cannot say whether the runtime closes drops the
    // registration.
    ASSERT_TRUE(m_bus.Send(Event(url, L"closed")));
    EXPECT_FALSE(relauncher->IsAppRegistered(4711, service->GetAppDescription()));
}

// None of these applications has a registry record, so the reply is shown to depend on the loaded
// application alone.
TEST_F(AppEventsTest, ALoadErrorIsAnsweredWithWhetherToDismissErrorDialogs)
{
    const std::wstring plain = L"https://apps.invalid/plain.json";
    const std::wstring fallback = L"https://apps.invalid/fallback.json";
    const std::wstring assessed = L"https://apps.invalid/assessed.json";
    Load(plain);
    // Built directly because Load uses a fixed config text, and this application needs one with a
    // fallback manifest.
    m_host.loaded[fallback] = m_host.MakeFromText(fallback,
        LR"({"startup_app": {"uuid": "u"}, "fallbackManifests": [{"manifest": "https://apps.invalid/other.json"}]})");
    // Its config lists no fallbacks, so only the load origin can turn the answer to true.
    Load(assessed)->SetLoadOrigin(App::LoadOrigin::FallbackResolverManifestAssesment);
    const struct {
        std::wstring url;
        bool dismiss;
    } cases[] = {{plain, false}, {fallback, true}, {assessed, true}, {L"https://apps.invalid/none.json", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUTF8(c.url));
        ASSERT_TRUE(m_bus.Send(Event(c.url, L"load-error")));
        // Fetches the reply of this round before the next event is sent; the last check of the
        // test counts on none being left over.
        const auto received = m_bus.Received(1);
        ASSERT_EQ(received.size(), 1u);
        // Compares the whole text, and with it that the reply carries the event's own message id
        // and topic.
        EXPECT_EQ(WideToUTF8(Base::WriteJson(received[0])),
            std::string(
                R"({"messageId":"e-load-error","payload":{"action":"load-error-response","dismissErrorDialogs":)") +
                (c.dismiss ? "true" : "false") + R"(},"topic":"application-event"})");
    }
    // Without a message id nothing is answered.
    Base::QelValue::Dict event = Event(plain, L"load-error");
    // The topic does not require an id, so the event is still handled; only the reply falls away.
    event.Remove(L"messageId");
    ASSERT_TRUE(m_bus.Send(event));
    EXPECT_TRUE(m_bus.ReceivedAll().empty());
}

}  // namespace
