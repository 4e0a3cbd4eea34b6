/*
 * Checks, for each registry operation, the exact log lines, observer calls and assertion reports,
 * and their order. A test describes operations as steps; Check clears the recorders, marks the
 * log, runs the step and compares only what that step added. Two observers write to one shared
 * list and note how many messages had been logged by then, which places each notification between
 * the log lines. The closing test covers the factory that builds the registry.
 */
#include "App/AppRegistryImpl.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AssertRecorder.h"
#include "ScopedAppLogIds.h"
#include "TestLog.h"

namespace App {
namespace {

const ApplicationId kApp = L"https://h/app.json";
// The same id as narrow text, the form in which it appears in log messages.
const std::string kAppText = "https://h/app.json";
// Start of a log line about kApp; 111111 is the log id that the fixture assigns to it. Lines about
// other ids in these tests have no such part.
const std::string kLine = "APP_REGISTRY | 111111 | ";

// A manifest that counts its destruction.
class CountedManifest : public AppManifest {
public:
    explicit CountedManifest(int& destroyed) : m_destroyed(destroyed) { }
    ~CountedManifest() override { ++m_destroyed; }

    // The registry stores the manifest and hands it out without calling it, so this and the other
    // getters can return empty values.
    std::vector<GURL> GetFallbackManifestURLs() const override { return {}; }
    std::vector<std::unique_ptr<const TrustedApp::TrustedAppConfig>> GetTrustedAppConfigs() const override
    {
        return {};
    }
    util::ValueOrError<std::wstring> GetUuid() const override { return std::wstring(); }
    util::ValueOrError<GURL> GetStandaloneAppUrl() const override { return GURL(); }
    util::ValueOrError<std::wstring> GetStandaloneAppUrlText() const override { return std::wstring(); }
    util::ValueOrError<std::wstring> GetName() const override { return std::wstring(); }

private:
    int& m_destroyed;
};

// Writes each callback into a shared list as "<name> <callback> <id>
// @<log messages written since the mark>", so that calls and log lines can
// be put in one order.
class RecordingObserver : public AppRegistryObserver {
public:
    RecordingObserver(
        std::string name, std::vector<std::string>& events, const TestSupport::TestLog& log, const size_t& mark)
        : m_name(std::move(name)), m_events(events), m_log(log), m_mark(mark)
    {
    }

    void OnAppAdded(const ApplicationId& id) override { Record("added", id); }
    void OnAppRemoved(const ApplicationId& id) override { Record("removed", id); }
    void OnAppStateChanged(const ApplicationId& id, const ApplicationState& state) override
    {
        // Recorded before the hook runs, so whatever the hook causes comes later in the list than
        // the call that caused it.
        Record(std::string("state ") + ApplicationStateToString(state), id);
        if (onStateChanged) {
            onStateChanged(id, state);
        }
    }
    void OnRunningAppLoaded(const ApplicationId& id) override { Record("running", id); }
    void OnManifestLoaded(const ApplicationId& id, const AppManifest* manifest) override
    {
        // Kept so that a test can compare what the two observers were given.
        manifests.push_back(manifest);
        Record("manifest", id);
    }
    void OnAppUninstalled(const ApplicationId& id) override { Record("uninstalled", id); }
    void OnAppRespondingStateChanged(const ApplicationId& id, bool responding) override
    {
        Record(responding ? "responding 1" : "responding 0", id);
    }

    // Lets a test call back into the registry from inside a state notification; while it is empty
    // the observer only records.
    std::function<void(const ApplicationId&, ApplicationState)> onStateChanged;
    std::vector<const AppManifest*> manifests;

private:
    void Record(const std::string& what, const ApplicationId& id)
    {
        // Shortens kApp to "app" and quotes other ids, so an empty one shows as ''. Copying
        // character by character is enough for the plain ASCII ids used here.
        const std::string shownId = id == kApp ? "app" : "'" + std::string(id.begin(), id.end()) + "'";
        // "first added app @2" means that the observer named first was told after two messages of
        // the current step had been logged.
        m_events.push_back(
            m_name + " " + what + " " + shownId + " @" + std::to_string(m_log.Messages().size() - m_mark));
    }

    std::string m_name;
    std::vector<std::string>& m_events;
    const TestSupport::TestLog& m_log;
    // A reference, because Check moves the mark before each step and the observer must count from
    // the new place.
    const size_t& m_mark;
};

// One call on the registry and what it must write, notify and report.
struct Step {
    const char* name;
    // Run by Check and not when the table is built, so the steps take effect in table order.
    std::function<void()> call;
    std::vector<std::string> messages;
    std::vector<std::string> events;
    // The source text of each failed assertion, in order, such as "!id.empty()"; empty when the
    // step must not report anything.
    std::vector<std::string> assertions;
};

// Fixture with two recording observers registered on a fresh registry for each test.
class AppRegistryTest : public testing::Test {
protected:
    // observers[0] sits at the lower address, so it is called first.
    void SetUp() override
    {
        registry.AddObserver(&observers[0]);
        registry.AddObserver(&observers[1]);
    }

    void Check(const Step& step)
    {
        SCOPED_TRACE(step.name);
        // Drops what earlier steps and the test's own preparation left behind, so the comparison
        // below covers this step alone.
        events.clear();
        asserts.Clear();
        mark = log.Messages().size();
        step.call();
        const auto all = log.Messages();
        // Messages are not cleared like the other two lists; the ones before the mark are skipped
        // instead.
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(mark), all.end()), step.messages);
        EXPECT_EQ(events, step.events);
        std::vector<std::string> expressions;
        for (const auto& report : asserts.Reports()) {
            expressions.push_back(report.expression);
        }
        EXPECT_EQ(expressions, step.assertions);
    }

    // Asks everything that can be asked about an id. Five of the six calls go through the getters,
    // which report an empty id, while HasApplication simply answers false; that makes five
    // assertions for an empty id and none for an unknown one.
    void ExpectNoRecord(const ApplicationId& id)
    {
        EXPECT_FALSE(registry.HasApplication(id));
        EXPECT_EQ(registry.GetApplicationState(id), std::nullopt);
        EXPECT_FALSE(registry.GetApplicationError(id).has_value());
        EXPECT_EQ(registry.GetManifest(id), nullptr);
        EXPECT_EQ(registry.GetProcessId(id), std::nullopt);
        EXPECT_EQ(registry.GetAppRespondingState(id), std::nullopt);
    }

    // The log, the events and the mark are declared before the observers, which hold references to
    // them. The registry comes last and is therefore destroyed first, while the observers it
    // points to still exist.
    TestSupport::TestLog log;
    // Fixes the log id of kApp, so that the expected lines can be written out in full.
    TestSupport::ScopedAppLogIds logIds{{{kApp, L"111111"}}};
    TestSupport::AssertRecorder asserts;
    std::vector<std::string> events;
    size_t mark = 0;
    RecordingObserver observers[2] = {{"first", events, log, mark}, {"second", events, log, mark}};
    AppRegistryImpl registry;
};

TEST_F(AppRegistryTest, AddingLogsThenNotifiesTheStateThenTheAddition)
{
    // Both messages are written before anyone is notified, hence @2 throughout. Both observers
    // hear of the state before either hears of the addition.
    Check({"add", [&] { registry.AddApplication(kApp); },
        {kLine + "Added '" + kAppText + "'", kLine + kAppText + ": Created -> Created"},
        {"first state Created app @2", "second state Created app @2", "first added app @2", "second added app @2"},
        {}});
    EXPECT_EQ(registry.GetApplicationState(kApp), ApplicationState::Created);
    EXPECT_EQ(registry.GetAppRespondingState(kApp), true);
    EXPECT_EQ(registry.GetProcessId(kApp), std::nullopt);
    EXPECT_EQ(registry.GetManifest(kApp), nullptr);
    EXPECT_FALSE(registry.GetApplicationError(kApp).has_value());

    // A second addition touches nothing and tells no one.
    int destroyed = 0;
    // State, process id and manifest are moved away from their initial values, so a second
    // addition that reset the record would be noticed.
    registry.SetApplicationState(kApp, ApplicationState::Started);
    registry.SetProcessId(kApp, 42);
    registry.NotifyManifestLoaded(kApp, std::make_unique<CountedManifest>(destroyed));
    const AppManifest* manifest = registry.GetManifest(kApp);
    Check({"add again", [&] { registry.AddApplication(kApp); }, {kLine + "App already present: '" + kAppText + "'"}, {},
        {}});
    EXPECT_EQ(registry.GetApplicationState(kApp), ApplicationState::Started);
    EXPECT_EQ(registry.GetProcessId(kApp), util::SerializableProcessId(42));
    EXPECT_EQ(registry.GetManifest(kApp), manifest);
    // The manifest was neither replaced nor dropped by the second addition.
    EXPECT_EQ(destroyed, 0);
}

TEST_F(AppRegistryTest, EmptyIdsChangeNothing)
{
    int destroyed = 0;
    const std::string line = "APP_REGISTRY | ";
    // Values appear in the messages as logged: false as 0, and process id 255 as 0x000000FF.
    // Uninstalling is the one request here that still reaches the observers, because it needs no
    // record. The manifest and process id steps write their usual line first and then the one
    // about the missing app.
    const Step steps[] = {
        {"add", [&] { registry.AddApplication(L""); }, {line + "Request to add empty app id ignored"}, {}, {}},
        {"remove", [&] { registry.RemoveApplication(L""); }, {line + "Request to remove empty app id ignored"}, {}, {}},
        {"running again", [&] { registry.NotifyRunningAppLoaded(L""); },
            {line + "Request to notify empty app id running ignored"}, {}, {}},
        {"state", [&] { registry.SetApplicationState(L"", ApplicationState::Ready); },
            {line + "Request to set empty app id to 'Ready' ignored"}, {}, {}},
        {"error", [&] { registry.RemoveApplicationWithError(L"", FailureReason::Crashed, std::string("m")); },
            {line + "Request to remove empty app id with error '[Crashed] m' ignored"}, {}, {}},
        {"wide error", [&] { registry.RemoveApplicationWithError(L"", FailureReason::Error, std::wstring(L"w")); },
            {line + "Request to remove empty app id with error '[Error] w' ignored"}, {}, {}},
        {"responding", [&] { registry.SetAppRespondingState(L"", false); },
            {line + "Request to change empty app id responding state to '0' ignored"}, {}, {}},
        {"manifest", [&] { registry.NotifyManifestLoaded(L"", std::make_unique<CountedManifest>(destroyed)); },
            {line + "Manifest loaded for ''", line + "App not present: ''"}, {}, {}},
        {"process id", [&] { registry.SetProcessId(L"", 255); },
            {line + "Process id 0x000000FF set for ''", line + "App not present: ''"}, {}, {}},
        {"uninstalled", [&] { registry.NotifyAppUninstalled(L""); }, {line + "App uninstalled ''"},
            {"first uninstalled '' @1", "second uninstalled '' @1"}, {}},
        {"getters", [&] { ExpectNoRecord(L""); }, {}, {}, std::vector<std::string>(5, "!id.empty()")},
    };
    // A real record is present throughout, so the loop can show that no request with an empty id
    // touches it.
    registry.AddApplication(kApp);
    for (const auto& step : steps) {
        Check(step);
        EXPECT_EQ(registry.GetApplicationState(kApp), ApplicationState::Created);
    }
    // The manifest passed with the empty id found no record to keep it and was destroyed once.
    EXPECT_EQ(destroyed, 1);
}

TEST_F(AppRegistryTest, ApplicationsWithoutARecord)
{
    int destroyed = 0;
    const std::string line = "APP_REGISTRY | ";
    // Running again differs from the other steps for an id without a record: the assertion is
    // reported, yet the line is written and both observers are called. The getters report nothing,
    // since the id is not empty.
    const Step steps[] = {
        {"remove", [&] { registry.RemoveApplication(L"x"); }, {line + "App not present: 'x'"}, {}, {}},
        {"state", [&] { registry.SetApplicationState(L"x", ApplicationState::Closed); },
            {line + "Unknown app 'x' set to: 'Closed'"}, {}, {}},
        {"error", [&] { registry.RemoveApplicationWithError(L"x", FailureReason::OutOfMemory, std::string("m")); },
            {line + "Unknown app 'x' removed with error: '[OutOfMemory] m'"}, {}, {}},
        {"responding", [&] { registry.SetAppRespondingState(L"x", true); },
            {line + "Unknown app 'x' responding state to '1' ignored"}, {}, {}},
        {"manifest", [&] { registry.NotifyManifestLoaded(L"x", std::make_unique<CountedManifest>(destroyed)); },
            {line + "Manifest loaded for 'x'", line + "App not present: 'x'"}, {}, {}},
        // The process id line comes first, whatever follows.
        {"process id", [&] { registry.SetProcessId(L"x", 42); },
            {line + "Process id 0x0000002A set for 'x'", line + "App not present: 'x'"}, {}, {}},
        {"running again", [&] { registry.NotifyRunningAppLoaded(L"x"); }, {line + "Loaded again 'x'"},
            {"first running 'x' @1", "second running 'x' @1"}, {"HasApplication(id)"}},
        {"uninstalled", [&] { registry.NotifyAppUninstalled(L"x"); }, {line + "App uninstalled 'x'"},
            {"first uninstalled 'x' @1", "second uninstalled 'x' @1"}, {}},
        {"getters", [&] { ExpectNoRecord(L"x"); }, {}, {}, {}},
    };
    for (const auto& step : steps) {
        Check(step);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST_F(AppRegistryTest, LifeOfARecord)
{
    int destroyed = 0;
    registry.AddApplication(kApp);
    // The steps work on one record and build on each other, so their order matters: Created
    // becomes Ready, then Ready again, and process id 42 is replaced by -1, printed as 0xFFFFFFFF.
    // The null manifest is reported but still takes the place of the one before. In the failed
    // step the observers hear of Failed at @1, before the removal is logged, and of the removal at
    // @2; the wide message is logged as UTF-8.
    const Step steps[] = {
        {"state", [&] { registry.SetApplicationState(kApp, ApplicationState::Ready); },
            {kLine + kAppText + ": Created -> Ready"}, {"first state Ready app @1", "second state Ready app @1"}, {}},
        {"same state", [&] { registry.SetApplicationState(kApp, ApplicationState::Ready); },
            {kLine + kAppText + ": Ready -> Ready"}, {"first state Ready app @1", "second state Ready app @1"}, {}},
        {"not responding", [&] { registry.SetAppRespondingState(kApp, false); },
            {kLine + kAppText + ": is_responding 1 -> 0"}, {"first responding 0 app @1", "second responding 0 app @1"},
            {}},
        {"process id, told to no one", [&] { registry.SetProcessId(kApp, 42); },
            {kLine + "Process id 0x0000002A set for '" + kAppText + "'"}, {}, {}},
        {"process id changed", [&] { registry.SetProcessId(kApp, -1); },
            {kLine + "Process id 0xFFFFFFFF set for '" + kAppText + "'",
                kLine + "PID changed for app '" + kAppText + "': 0x0000002A -> 0xFFFFFFFF"},
            {}, {}},
        {"manifest", [&] { registry.NotifyManifestLoaded(kApp, std::make_unique<CountedManifest>(destroyed)); },
            {kLine + "Manifest loaded for '" + kAppText + "'"}, {"first manifest app @1", "second manifest app @1"},
            {}},
        {"manifest replaced",
            [&] { registry.NotifyManifestLoaded(kApp, std::make_unique<CountedManifest>(destroyed)); },
            {kLine + "Manifest loaded for '" + kAppText + "'", kLine + "Manifest updated for: '" + kAppText + "'"},
            {"first manifest app @2", "second manifest app @2"}, {}},
        {"null manifest", [&] { registry.NotifyManifestLoaded(kApp, nullptr); },
            {kLine + "Manifest loaded for '" + kAppText + "'", kLine + "Manifest updated for: '" + kAppText + "'"},
            {"first manifest app @2", "second manifest app @2"}, {"manifest"}},
        {"running again", [&] { registry.NotifyRunningAppLoaded(kApp); }, {kLine + "Loaded again '" + kAppText + "'"},
            {"first running app @1", "second running app @1"}, {}},
        {"failed",
            [&] { registry.RemoveApplicationWithError(kApp, FailureReason::QelLoadError, std::wstring(L"caf\u00e9")); },
            {kLine + kAppText + ": Ready -> Failed[QelLoadError] caf\xc3\xa9", kLine + "Removed '" + kAppText + "'"},
            {"first state Failed app @1", "second state Failed app @1", "first removed app @2",
                "second removed app @2"},
            {}},
    };
    for (const auto& step : steps) {
        Check(step);
    }
    // The observers were handed the stored manifests; the replaced one and
    // the last one went with their records.
    EXPECT_EQ(observers[0].manifests, observers[1].manifests);
    // Two counted manifests were made: the first is destroyed when the second replaces it, the
    // second when the null one does.
    EXPECT_EQ(destroyed, 2);
    ExpectNoRecord(kApp);
}

TEST_F(AppRegistryTest, ObserversCallingBack)
{
    // The closed-app handling: on Closed the first observer unloads and
    // removes the application. Notifications are synchronous, so the second
    // observer hears of the nested changes before it hears of Closed.
    registry.AddApplication(kApp);
    // Setting Unloaded calls this hook again from inside itself; the test for Closed makes that
    // inner call do nothing, which ends the recursion.
    observers[0].onStateChanged = [&](const ApplicationId& id, ApplicationState state) {
        if (state == ApplicationState::Closed) {
            registry.SetApplicationState(id, ApplicationState::Unloaded);
            registry.RemoveApplication(id);
        }
    };
    // The first observer gets Closed at @1. Its hook sets Unloaded, told to both at @2, and
    // removes the record, told to both at @3. Only then does the outer notification go on to the
    // second observer, which gets Closed at @3, when the record is already gone.
    Check({"closed", [&] { registry.SetApplicationState(kApp, ApplicationState::Closed); },
        {kLine + kAppText + ": Created -> Closed", kLine + kAppText + ": Closed -> Unloaded",
            kLine + "Removed '" + kAppText + "'"},
        {"first state Closed app @1", "first state Unloaded app @2", "second state Unloaded app @2",
            "first removed app @3", "second removed app @3", "second state Closed app @3"},
        {}});
    EXPECT_FALSE(registry.HasApplication(kApp));

    // An observer that takes itself and the other one away mid-notification:
    // the other one is not called any more.
    registry.AddApplication(kApp);
    // Replaces the earlier hook. The notification under way still holds both pointers in its copy,
    // so the second observer is skipped only because it is no longer registered when its turn
    // comes.
    observers[0].onStateChanged = [&](const ApplicationId&, ApplicationState) {
        registry.RemoveObserver(&observers[0]);
        registry.RemoveObserver(&observers[1]);
    };
    Check({"observers gone", [&] { registry.SetApplicationState(kApp, ApplicationState::Loaded); },
        {kLine + kAppText + ": Created -> Loaded"}, {"first state Loaded app @1"}, {}});

    // Registering twice keeps one entry; removing an unknown observer only
    // reports.
    Check({"twice",
        [&] {
            // No observer is registered at this point. The first addition is accepted and the
            // second reported; removing observers[0], already gone, is the other report. A single
            // "running" event shows that the duplicate addition did not lead to two calls.
            registry.AddObserver(&observers[1]);
            registry.AddObserver(&observers[1]);
            registry.RemoveObserver(&observers[0]);
            registry.NotifyRunningAppLoaded(kApp);
            registry.RemoveObserver(&observers[1]);
        },
        {kLine + "Loaded again '" + kAppText + "'"}, {"second running app @1"},
        {"observers_.count(observer) == 0u", "observers_.count(observer) == 1u"}});
}

TEST_F(AppRegistryTest, AnErrorIsKeptOnceSet)
{
    // A second failure reported while the first is being notified keeps the
    // first error.
    registry.AddApplication(kApp);
    // Also tells the hook that it has already run: without that check the nested failure would
    // start another one on each Failed notification.
    std::optional<AppError> seen;
    observers[0].onStateChanged = [&](const ApplicationId& id, ApplicationState state) {
        if (state == ApplicationState::Failed && !seen) {
            // The error can be read here because the record is removed only after the Failed
            // notification.
            seen = registry.GetApplicationError(id);
            registry.RemoveApplicationWithError(id, FailureReason::Crashed, std::string("second"));
        }
    };
    // The nested failure trips the assertion, keeps the first error, logs "Failed -> Failed[Error]
    // first" and removes the record, so both observers hear of the removal at @3. Then the outer
    // notification reaches the second observer, and the outer removal finds nothing and logs that
    // the app is not present.
    Check({"failed twice",
        [&] { registry.RemoveApplicationWithError(kApp, FailureReason::Error, std::string("first")); },
        {kLine + kAppText + ": Created -> Failed[Error] first", kLine + kAppText + ": Failed -> Failed[Error] first",
            kLine + "Removed '" + kAppText + "'", kLine + "App not present: '" + kAppText + "'"},
        {"first state Failed app @1", "first state Failed app @2", "second state Failed app @2", "first removed app @3",
            "second removed app @3", "second state Failed app @3"},
        {"!apps_.at(id).error"}});
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(AppErrorToString(*seen), "[Error] first");
}

TEST(AppRegistryFactoryTest, BuildsOneEmptyRegistryOnFirstUse)
{
    AppRegistryFactory* factory = AppRegistryFactory::GetInstance();
    // Gives the test a service of its own, so the factory starts without one and the check for
    // that below holds.
    ScopedTestingFactory ownService(factory, {});
    EXPECT_EQ(factory->name(), std::string("AppRegistry"));
    EXPECT_FALSE(factory->HasService());
    AppRegistry* registry = AppRegistryFactory::GetForContext();
    ASSERT_NE(registry, nullptr);
    // A second call returns the registry built by the first and does not build another.
    EXPECT_EQ(AppRegistryFactory::GetForContext(), registry);
    EXPECT_FALSE(registry->HasApplication(kApp));
}

}  // namespace
}  // namespace App
