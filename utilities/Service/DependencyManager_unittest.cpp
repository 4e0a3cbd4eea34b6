/*
 * Tests the dependency manager together with real ServiceFactory objects. Factories register with
 * a local manager, and their services append "build", "shutdown" and "destroy" lines to one shared
 * event list, so whole lifecycles can be compared as text in order. Assertion faults are caught by
 * a recorder and checked instead of ending the run. The manager and the event list must outlive
 * the factories, which is why they are declared first.
 */
#include "Service/DependencyManager.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "AssertRecorder.h"
#include "Service/ServiceFactory.h"

namespace {

using Events = std::vector<std::string>;

// Writes its name to the event list on shutdown and again on destruction. The list is borrowed and
// must outlive the service, because the destructor still writes to it.
class RecordingService : public QelService {
public:
    RecordingService(std::string name, Events* events) : m_name(std::move(name)), m_events(events) { }
    ~RecordingService() override { m_events->push_back("destroy " + m_name); }
    void Shutdown() override { m_events->push_back("shutdown " + m_name); }

private:
    std::string m_name;
    Events* m_events;
};

// A factory whose builds are visible in the event list. The withContext flag chooses whether
// CreateContextServices builds its service or leaves it until someone asks for it.
class TestFactory : public ServiceFactory {
public:
    TestFactory(const char* name, DependencyManager* manager, Events* events, bool withContext = true)
        : ServiceFactory(name, manager), m_events(events), m_withContext(withContext)
    {
    }
    ~TestFactory() override
    {
        // Services a test left behind; the assertion of the base is not the
        // point of these tests.
        Disassociate();
    }

    using ServiceFactory::CreateServiceNow;

protected:
    std::unique_ptr<QelService> BuildServiceInstanceFor() const override
    {
        m_events->push_back(std::string("build ") + name());
        return std::make_unique<RecordingService>(name(), m_events);
    }
    bool ServiceIsCreatedWithContext() const override { return m_withContext; }

private:
    Events* m_events;
    bool m_withContext;
};

// Turns nodes into names so that a failed comparison prints something readable. The cast relies on
// the nodes being factories.
std::vector<std::string> Names(const std::vector<DependencyNode*>& nodes)
{
    std::vector<std::string> names;
    for (DependencyNode* node : nodes) {
        names.push_back(static_cast<ServiceBaseFactory*>(node)->name());
    }
    return names;
}

// The program's factories as its main class makes them: each factory
// registers as its constructor starts and makes the factories it depends on
// in its constructor body, so a dependency made there registers right after.
class ProgramFactories {
public:
    ProgramFactories()
    {
        for (const char* name : {"AppRegistry", "AppUniqueLogIdProvider", "DelegationMessageStorage", "DialogManager",
                 "PathProvider", "AppRelauncher", "InstallationManager", "RuntimeProcessDirectoriesCleaner",
                 "RuntimeProcessRegistry", "QelKeepAliveRegistry", "RemoveAppManager", "RuntimeAppClosedEventsHandler",
                 "RuntimeManagerGetter", "RuntimeMonitor", "TimersContext", "FuzzyVersionMatcher", "MacSecApi"}) {
            GetInstance(name);
        }
        // Closing registration last means that a factory made after this point would produce an
        // assertion report.
        manager.DisallowKeyedServiceFactoryRegistration();
    }

    // Returns the named factory, making it and its dependencies on first use. For
    // "RuntimeProcessDirectoriesCleaner" the cleaner registers first, then
    // "RuntimeProcessRegistry", and then the edge between them is added.
    TestFactory* GetInstance(const char* name)
    {
        auto found = m_factories.find(name);
        if (found != m_factories.end()) {
            return found->second.get();
        }
        auto factory = std::make_unique<TestFactory>(name, &manager, &events);
        TestFactory* raw = factory.get();
        for (const char* dependency : Dependencies(name)) {
            raw->DependsOn(GetInstance(dependency));
        }
        // Stored only after its dependencies are made, so the dependency table must have no cycle,
        // or the recursion would not end.
        m_factories.emplace(name, std::move(factory));
        return raw;
    }

    DependencyManager manager;
    Events events;

private:
    static std::vector<const char*> Dependencies(const std::string& name)
    {
        static const std::map<std::string, std::vector<const char*>> dependencies = {
            {"InstallationManager", {"PathProvider"}},
            {"RuntimeProcessDirectoriesCleaner", {"RuntimeProcessRegistry"}},
            {"RemoveAppManager", {"DialogManager"}},
            {"RuntimeAppClosedEventsHandler",
                {"AppRegistry", "AppRelauncher", "RuntimeProcessRegistry", "RuntimeMonitor"}},
            {"RuntimeMonitor", {"AppRelauncher", "RuntimeProcessRegistry", "QelKeepAliveRegistry"}},
        };
        auto found = dependencies.find(name);
        return found == dependencies.end() ? std::vector<const char*>{} : found->second;
    }

    // Declared last and so destroyed first, while the manager and the event list used by the
    // factories still exist.
    std::map<std::string, std::unique_ptr<TestFactory>> m_factories;
};

// Runs the full factory set through one start and stop, and expects no assertion report and no
// service left over.
TEST(DependencyManagerTest, ProgramFactoriesBuildAndTearDownInDependencyOrder)
{
    TestSupport::AssertRecorder asserts;
    ProgramFactories program;
    // The first twelve names depend on nothing and keep their registration order. The rest follow
    // as they are released: DialogManager frees RemoveAppManager, PathProvider frees
    // InstallationManager, and RuntimeAppClosedEventsHandler comes last because it waits for
    // RuntimeMonitor.
    const std::vector<std::string> construction = {"AppRegistry", "AppUniqueLogIdProvider", "DelegationMessageStorage",
        "DialogManager", "PathProvider", "AppRelauncher", "RuntimeProcessRegistry", "QelKeepAliveRegistry",
        "RuntimeManagerGetter", "TimersContext", "FuzzyVersionMatcher", "MacSecApi", "RemoveAppManager",
        "InstallationManager", "RuntimeProcessDirectoriesCleaner", "RuntimeMonitor", "RuntimeAppClosedEventsHandler"};

    program.manager.CreateContextServices(false);
    program.manager.DestroyContextServices();

    Events expected;
    for (const std::string& name : construction) {
        expected.push_back("build " + name);
    }
    // Two separate loops, because the last shutdown must come before the first destruction.
    for (auto it = construction.rbegin(); it != construction.rend(); ++it) {
        expected.push_back("shutdown " + *it);
    }
    for (auto it = construction.rbegin(); it != construction.rend(); ++it) {
        expected.push_back("destroy " + *it);
    }
    EXPECT_EQ(program.events, expected);
    EXPECT_TRUE(asserts.Reports().empty());
    EXPECT_EQ(ServiceFactory::service_count_, 0u);
}

// One graph and the order expected from it. The pairs name the dependent first, the reverse of the
// argument order of AddEdge.
struct OrderCase {
    std::vector<const char*> registration;
    // Pairs of (dependent, depended-on).
    std::vector<std::pair<const char*, const char*>> dependsOn;
    std::vector<std::string> construction;
};

TEST(DependencyManagerTest, TiesKeepRegistrationOrderAndThenReadiness)
{
    // In the second case F3 is registered first but waits for F1: the queue starts as F1, F2, and
    // F3 joins behind F2 when F1 is taken. In the third, F1 waits for F3 and so moves to the end.
    const std::vector<OrderCase> cases = {
        {{"F1", "F2", "F3"}, {{"F3", "F1"}}, {"F1", "F2", "F3"}},
        {{"F3", "F1", "F2"}, {{"F3", "F1"}}, {"F1", "F2", "F3"}},
        {{"F1", "F2", "F3"}, {{"F1", "F3"}}, {"F2", "F3", "F1"}},
        // A duplicate edge is released together with the first.
        {{"F1", "F2", "F3"}, {{"F3", "F1"}, {"F3", "F1"}}, {"F1", "F2", "F3"}},
        // Dependents released by one node follow the order of its edges.
        {{"A", "B", "C"}, {{"C", "A"}, {"B", "A"}}, {"A", "C", "B"}},
    };
    for (const OrderCase& c : cases) {
        DependencyManager manager;
        Events events;
        // Declared after the manager and events, so the factories go first when the case ends.
        std::map<std::string, std::unique_ptr<TestFactory>> factories;
        for (const char* name : c.registration) {
            factories[name] = std::make_unique<TestFactory>(name, &manager, &events);
        }
        for (const auto& [dependent, depended] : c.dependsOn) {
            factories[dependent]->DependsOn(factories[depended].get());
        }
        std::vector<DependencyNode*> order;
        ASSERT_TRUE(manager.GetDependencyGraph().GetConstructionOrder(&order));
        EXPECT_EQ(Names(order), c.construction) << "first registered: " << c.registration[0];
        std::vector<std::string> reversed(c.construction.rbegin(), c.construction.rend());
        EXPECT_EQ(Names(manager.GetDestructionOrder()), reversed);
    }
}

// Destroying a factory must take it out of an order that was already computed. The first query
// fills the cache, so the second shows that the removal cleared it.
TEST(DependencyManagerTest, RemovedFactoryLeavesTheCachedOrder)
{
    DependencyManager manager;
    Events events;
    TestFactory first("First", &manager, &events);
    auto second = std::make_unique<TestFactory>("Second", &manager, &events);
    TestFactory third("Third", &manager, &events);
    third.DependsOn(second.get());
    EXPECT_EQ(Names(manager.GetDestructionOrder()), (std::vector<std::string>{"Third", "Second", "First"}));
    second.reset();
    // The edge from Second went with it, so Third no longer waits for anything and keeps its place
    // after First; reversed, that gives Third, First.
    EXPECT_EQ(Names(manager.GetDestructionOrder()), (std::vector<std::string>{"Third", "First"}));
}

// An empty order is a success and not a cycle, so no report may appear.
TEST(DependencyManagerTest, EmptyManagerCreatesAndDestroysNothing)
{
    TestSupport::AssertRecorder asserts;
    DependencyManager manager;
    manager.CreateContextServices(false);
    manager.DestroyContextServices();
    EXPECT_TRUE(asserts.Reports().empty());
}

TEST(DependencyManagerTest, OnlyServicesCreatedWithTheContextAreBuiltAtStart)
{
    DependencyManager manager;
    Events events;
    TestFactory lazy("Lazy", &manager, &events, false);
    TestFactory eager("Eager", &manager, &events, true);
    manager.CreateContextServices(false);
    EXPECT_EQ(events, (Events{"build Eager"}));
    // Passing false only looks the service up; passing true builds it, and a second call returns
    // the same object.
    EXPECT_EQ(lazy.GetServiceForContext(false), nullptr);
    QelService* service = lazy.GetServiceForContext(true);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(lazy.GetServiceForContext(true), service);
    manager.DestroyContextServices();
    // Teardown follows the graph and not the time of building. Lazy registered first, so it goes
    // last, although its service was built after Eager's.
    EXPECT_EQ(events,
        (Events{"build Eager", "build Lazy", "shutdown Eager", "shutdown Lazy", "destroy Eager", "destroy Lazy"}));
}

// With A and B depending on each other neither can start the order, so both creation and teardown
// get an empty list.
TEST(DependencyManagerTest, CycleIsReportedAndNothingIsBuiltOrTornDown)
{
    TestSupport::AssertRecorder asserts;
    DependencyManager manager;
    Events events;
    TestFactory a("A", &manager, &events);
    TestFactory b("B", &manager, &events);
    a.DependsOn(&b);
    b.DependsOn(&a);
    manager.CreateContextServices(false);
    EXPECT_TRUE(events.empty());
    // Asking the factory directly bypasses the graph, so one service exists that the teardown
    // cannot reach. It causes the third report, about the service count.
    a.GetServiceForContext(true);
    manager.DestroyContextServices();
    EXPECT_EQ(events, (Events{"build A"}));
    // The first three reports are fixed; further ones are tolerated. The size must be asserted
    // before the entries are read.
    ASSERT_GE(asserts.Reports().size(), 3u);
    EXPECT_EQ(asserts.Reports()[0].function, "CreateContextServices");
    EXPECT_EQ(asserts.Reports()[1].function, "GetDestructionOrder");
    EXPECT_EQ(asserts.Reports()[2].expression, "ServiceFactory::service_count_ == 0u");
}

// A fault in registration is reported, yet the edge or node is still recorded.
TEST(DependencyManagerTest, RegistrationFaultsAreReportedButTakeEffect)
{
    TestSupport::AssertRecorder asserts;
    DependencyManager manager;
    Events events;
    TestFactory self("Self", &manager, &events);
    self.DependsOn(&self);
    manager.DisallowKeyedServiceFactoryRegistration();
    TestFactory late("Late", &manager, &events);
    // The size of 2 shows that the self-dependency and the late factory gave one report apiece, in
    // that order.
    ASSERT_EQ(asserts.Reports().size(), 2u);
    EXPECT_EQ(asserts.Reports()[0].expression, "rhs != this");
    EXPECT_EQ(asserts.Reports()[1].expression, "false");
    // A search limited to position 0 that returns 0 means the message starts with this text.
    EXPECT_EQ(asserts.Reports()[1].message.rfind(L"Trying to register KeyedService Factory after", 0), 0u);
    std::vector<DependencyNode*> order;
    // The edge from Self to itself keeps Self out of the starting queue, so the graph counts as
    // cyclic.
    EXPECT_FALSE(manager.GetDependencyGraph().GetConstructionOrder(&order));
}

TEST(ServiceFactoryTest, TestingFactoriesReplaceTheBuild)
{
    DependencyManager manager;
    Events events;
    TestFactory factory("Real", &manager, &events, false);

    // A testing factory may return null; the factory then reports that it has no service, and
    // "Real" is not built.
    EXPECT_EQ(factory.SetTestingFactoryAndUse([] { return std::unique_ptr<QelService>(); }), nullptr);
    EXPECT_FALSE(factory.HasService());
    {
        // The substitute applies only inside this block. Leaving it shuts down and destroys the
        // substitute service and removes the testing factory.
        ScopedTestingFactory scoped(
            &factory, [&events] { return std::make_unique<RecordingService>("Substitute", &events); });
        EXPECT_TRUE(factory.HasTestingFactory());
        factory.GetServiceForContext(true);
    }
    EXPECT_FALSE(factory.HasTestingFactory());
    EXPECT_FALSE(factory.HasService());
    factory.GetServiceForContext(true);
    // Setting an empty testing factory also ends the live service, which explains the last two
    // "Real" events.
    factory.SetEmptyTestingFactory();
    EXPECT_EQ(
        events, (Events{"shutdown Substitute", "destroy Substitute", "build Real", "shutdown Real", "destroy Real"}));
    EXPECT_EQ(ServiceFactory::service_count_, 0u);
}

// The same factory is created first in a testing context and then in an ordinary one; only the
// second leaves it with a service.
TEST(ServiceFactoryTest, TestingContextLeavesServicesThatAreNullWhileTesting)
{
    class NullWhileTesting : public TestFactory {
    public:
        using TestFactory::TestFactory;
        bool ServiceIsNULLWhileTesting() const override { return true; }
    };
    DependencyManager manager;
    Events events;
    NullWhileTesting factory("Nulled", &manager, &events, true);
    manager.CreateContextServices(true);
    EXPECT_FALSE(factory.HasService());
    manager.CreateContextServices(false);
    EXPECT_TRUE(factory.HasService());
    // Shuts the service down while the manager and the event list are still alive.
    manager.DestroyContextServices();
}

}  // namespace
