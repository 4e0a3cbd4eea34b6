/*
 * Tests the in-memory endpoint registry: lookups, observer order, reports of misuse, log lines and
 * the thread check. Observers write into one shared list of calls, while the fixture's recorders
 * collect assertion reports and log lines. The tests mostly compare whole lists, so a missing,
 * extra or misplaced entry fails as well as a wrong one.
 */
#include "MessageBus/EndpointIdRegistryImpl.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/AppUniqueLogIdProvider.h"
#include "AssertRecorder.h"
#include "LogicThreadDeath.h"
#include "ScopedAppLogIds.h"
#include "Service/ServiceFactory.h"
#include "TestLog.h"
#include "Utils/Base/TextConversions.h"

namespace MessageBus {
namespace {

// Records every call, tagged with its own name, into a shared list.
class RecordingObserver : public EndpointIdRegistry::Observer {
public:
    // Keeps a reference to the list, not a copy, so that several observers write into the same one
    // and their relative order shows. The list has to outlive the observer.
    RecordingObserver(std::string name, std::vector<std::string>& calls) : m_name(std::move(name)), m_calls(calls) { }
    void OnEndpointIdSet(const App::ApplicationId& applicationId, const EndpointId& endpointId) override
    {
        m_calls.push_back(m_name + " set " + base::WideToUTF8(applicationId) + " " + endpointId.Get());
    }
    void OnEndpointIdUnset(const App::ApplicationId& applicationId) override
    {
        m_calls.push_back(m_name + " unset " + base::WideToUTF8(applicationId));
    }

private:
    std::string m_name;
    std::vector<std::string>& m_calls;
};

// Reduces each report to its expression text, so a test can compare which checks failed, and in
// what order, without the other fields of a report.
std::vector<std::string> Expressions(const TestSupport::AssertRecorder& asserts)
{
    std::vector<std::string> expressions;
    for (const auto& report : asserts.Reports()) {
        expressions.push_back(report.expression);
    }
    return expressions;
}

class EndpointIdRegistryImplTest : public ::testing::Test {
protected:
    // Log lines without a prefix, and no provider left built behind the test.
    ScopedTestingFactory noProvider{App::AppUniqueLogIdProviderFactory::GetInstance(), [] { return nullptr; }};
    // Members are built in the order declared and destroyed in reverse, so both recorders are in
    // place before the registry exists and remain until it is gone.
    TestSupport::TestLog log;
    TestSupport::AssertRecorder asserts;
    EndpointIdRegistryImpl registry;
    std::vector<std::string> calls;
};

TEST_F(EndpointIdRegistryImplTest, SetGetUnsetAndTheObserversInAddressOrder)
{
    // Array elements have ascending addresses, which makes the expected order certain; two
    // separate variables would give no such promise. They are added in reverse to show that the
    // order of adding has no influence.
    RecordingObserver pair[2] = {{"first", calls}, {"second", calls}};
    registry.AddObserver(&pair[1]);
    registry.AddObserver(&pair[0]);

    EXPECT_EQ(registry.Get(L"app-b"), std::nullopt);
    registry.Set(L"app-b", EndpointId("/tmp/runtime-1"));
    // Both applications share one endpoint, so the Unset of app-b below also shows that entries go
    // by application: app-a must remain.
    registry.Set(L"app-a", EndpointId("/tmp/runtime-1"));
    EXPECT_EQ(registry.Get(L"app-b"), EndpointId("/tmp/runtime-1"));
    EXPECT_EQ(registry.GetApplicationIds(), (std::set<App::ApplicationId>{L"app-a", L"app-b"}));
    registry.Unset(L"app-b");
    EXPECT_EQ(registry.Get(L"app-b"), std::nullopt);
    EXPECT_EQ(registry.GetApplicationIds(), std::set<App::ApplicationId>{L"app-a"});

    // From here only the second observer is registered, so app-c appears once in the expected
    // calls.
    registry.RemoveObserver(&pair[0]);
    registry.Set(L"app-c", EndpointId("/tmp/runtime-2"));

    EXPECT_EQ(calls,
        (std::vector<std::string>{
            "first set app-b /tmp/runtime-1",
            "second set app-b /tmp/runtime-1",
            "first set app-a /tmp/runtime-1",
            "second set app-a /tmp/runtime-1",
            "first unset app-b",
            "second unset app-b",
            "second set app-c /tmp/runtime-2",
        }));
    EXPECT_TRUE(asserts.Reports().empty());
}

TEST_F(EndpointIdRegistryImplTest, MisuseIsReportedAndTheCallGoesOn)
{
    RecordingObserver observer("o", calls);
    registry.AddObserver(&observer);

    registry.Set(L"app", EndpointId("/tmp/one"));
    // A second Set without an Unset is reported, yet the new endpoint wins and the observer hears
    // of it.
    registry.Set(L"app", EndpointId("/tmp/two"));
    EXPECT_EQ(registry.Get(L"app"), EndpointId("/tmp/two"));
    registry.Unset(L"app");
    // Nothing is left to remove, but the observer is told again, which is why the unset call
    // appears twice below.
    registry.Unset(L"app");
    registry.AddObserver(&observer);
    registry.AddObserver(nullptr);
    // The repeated AddObserver stored nothing new, so this one removal is enough and the next one
    // is the misuse.
    registry.RemoveObserver(&observer);
    registry.RemoveObserver(&observer);
    // No observer is left, so this endpoint is missing from the expected calls; the application
    // was unset before, so it adds no report either.
    registry.Set(L"app", EndpointId("/tmp/three"));

    // One report for each misuse, in order: the second Set, the second Unset, the repeated
    // observer, the null observer and the second removal. Null fails only the first check in
    // AddObserver, as it is not in the set.
    EXPECT_EQ(Expressions(asserts),
        (std::vector<std::string>{"!Get(applicationId)", "Get(applicationId)", "!observers_.count(observer)",
            "observer", "observers_.count(observer)"}));
    EXPECT_EQ(
        calls, (std::vector<std::string>{"o set app /tmp/one", "o set app /tmp/two", "o unset app", "o unset app"}));
    EXPECT_EQ(log.Count("ENPOINT_ID_REGISTRY | 'app' removed"), 2);
}

TEST_F(EndpointIdRegistryImplTest, LogLinesCarryTheApplicationsLogPrefix)
{
    // Each application is set and unset again, giving two log lines and leaving the registry empty
    // for the next one.
    auto logFor = [&](const wchar_t* app) {
        registry.Set(app, EndpointId("/tmp/r"));
        registry.Unset(app);
    };
    {
        ScopedTestingFactory noProvider(App::AppUniqueLogIdProviderFactory::GetInstance(), [] { return nullptr; });
        logFor(L"without-provider");
    }
    {
        // Only the first application has an id to show. An empty id and an application missing
        // from the table must both give a line without a prefix, not one with an empty field.
        TestSupport::ScopedAppLogIds logIds({{L"with-id", L"123456"}, {L"empty-id", L""}});
        logFor(L"with-id");
        logFor(L"empty-id");
        logFor(L"unknown");
    }
    EXPECT_EQ(log.Messages(),
        (std::vector<std::string>{
            "ENPOINT_ID_REGISTRY | 'without-provider' -> /tmp/r",
            "ENPOINT_ID_REGISTRY | 'without-provider' removed",
            "ENPOINT_ID_REGISTRY | 123456 | 'with-id' -> /tmp/r",
            "ENPOINT_ID_REGISTRY | 123456 | 'with-id' removed",
            "ENPOINT_ID_REGISTRY | 'empty-id' -> /tmp/r",
            "ENPOINT_ID_REGISTRY | 'empty-id' removed",
            "ENPOINT_ID_REGISTRY | 'unknown' -> /tmp/r",
            "ENPOINT_ID_REGISTRY | 'unknown' removed",
        }));
    // The compared messages do not include the severity, so it is looked up in the full line.
    EXPECT_NE(log.Lines().front().find(" | INFO | "), std::string::npos);
}

using EndpointIdRegistryImplDeathTest = EndpointIdRegistryImplTest;

// Googletest runs suites whose names end in DeathTest before the others, ahead of any threads
// those might start.
TEST_F(EndpointIdRegistryImplDeathTest, ACallFromAnotherThreadIsCaught)
{
    // Without the checks the call from the other thread would simply go through, leaving nothing
    // to catch.
    if (!Threading::kLogicThreadChecksEnabled) {
        GTEST_SKIP() << "logic-thread checks are compiled out";
    }
    // The same call succeeds on the test's own thread first, so the failure expected next comes
    // from the change of thread and not from the call itself.
    EXPECT_TRUE(registry.GetApplicationIds().empty());
    TestSupport::ExpectCaughtOffLogicThread(
        [this] { registry.GetApplicationIds(); }, "MessageBus::EndpointIdRegistryImpl::GetApplicationIds");
}

}  // namespace
}  // namespace MessageBus
