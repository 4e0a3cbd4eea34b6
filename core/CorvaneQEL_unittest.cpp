/*
 * Checks the main object before InitInstance has run: which factories it registered, what its
 * resource factory and runtime manager getter answer, how the analytics URL is chosen, and when
 * missing desktop owner settings fail the configuration. The tests reach the object's members
 * through CorvaneQELTest and share that one object. So a test that makes a runtime manager, sets
 * the analytics URL or writes the machine's registry file undoes this at its end, or the tests
 * after it would start from changed state.
 */
#include "CorvaneQEL.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AssertRecorder.h"
#include "CorvaneQELTest.h"
#include "FileText.h"
#include "MainObjectEnvironment.h"
#include "Runtime/RuntimeManagerGetter.h"
#include "ScopedEnvironment.h"
#include "ScopedRuntimesFolder.h"
#include "Service/DependencyManager.h"
#include "Service/ServiceBaseFactory.h"
#include "Service/ServiceFactory.h"
#include "TempFolder.h"
#include "TestLog.h"

namespace {

std::vector<std::string> RegisteredFactories()
{
    std::vector<DependencyNode*> order;
    DependencyManager::GetInstance()->GetDependencyGraph().GetConstructionOrder(&order);
    std::vector<std::string> names;
    for (DependencyNode* node : order) {
        // The cast is unchecked, so it relies on the graph holding nothing but ServiceBaseFactory
        // nodes.
        names.push_back(static_cast<ServiceBaseFactory*>(node)->name());
    }
    return names;
}

// A factory that comes after the main object has closed registration.
class LateFactory : public ServiceFactory {
public:
    LateFactory() : ServiceFactory("LateFactory", DependencyManager::GetInstance()) { }

private:
    std::unique_ptr<QelService> BuildServiceInstanceFor() const override { return nullptr; }
};

TEST(MainObjectTest, ConstructorRegistersTheFactoriesInOrderThenClosesRegistration)
{
    const std::vector<std::string> expected = {"AppRegistry", "AppUniqueLogIdProvider", "DelegationMessageStorage",
        "DialogManager", "PathProvider", "AppRelauncher", "RuntimeProcessRegistry", "QelKeepAliveRegistry",
        "RuntimeManagerGetter", "TimersContext", "FuzzyVersionMatcher", "MacSecApi", "RemoveAppManager",
        "InstallationManager", "RuntimeProcessDirectoriesCleaner", "RuntimeMonitor", "RuntimeAppClosedEventsHandler"};
    const std::vector<std::string> registered = RegisteredFactories();
    // Only the first 17 names are compared, so factories registered after them are allowed. The
    // size check must stop the test, because a shorter list would put the end of the range below
    // out of bounds.
    ASSERT_GE(registered.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(registered.begin(), registered.begin() + expected.size()), expected);

    // The names were read above, so the late factory cannot disturb them. The recorder has to
    // exist before the factory is constructed to catch the report.
    TestSupport::AssertRecorder asserts;
    {
        LateFactory late;
    }
    ASSERT_EQ(asserts.Reports().size(), 1u);
    EXPECT_NE(asserts.Reports()[0].message.find(L"Trying to register KeyedService Factory after"), std::wstring::npos);
}

TEST(MainObjectTest, ResourceFactoryHandsOutTheMainObjectsMembers)
{
    IResourceFactory* factory = CorvaneQELTest::MainObject().GetResourceFactory();
    // Before InitInstance the cache is the main object's, not yet read.
    EXPECT_EQ(factory->GetCache(), CorvaneQELTest::Cache());
    EXPECT_EQ(CorvaneQELTest::Cache()->GetDId(), L"");
    EXPECT_EQ(factory->GetMasterConfig(), &CorvaneQELTest::Config());
    EXPECT_EQ(factory->GetRegistry(), CorvaneQELTest::Registry());
    EXPECT_EQ(factory->GetMessageSender(), nullptr);
    // Every resource factory of the process answers the same.
    ResourceFactory other;
    EXPECT_EQ(other.GetCache(), CorvaneQELTest::Cache());
}

TEST(MainObjectTest, RuntimeManagerIsEmptyBeforeStartUpMakesIt)
{
    ScopedTestingFactory ownService(QEL::RuntimeManagerGetterFactory::GetInstance(), {});
    EXPECT_EQ(CorvaneQELTest::MainObject().GetRuntimeManager(), nullptr);
    EXPECT_EQ(QEL::RuntimeManagerGetterFactory::GetForContext()->GetRuntimeManager(), nullptr);
}

TEST(MainObjectTest, TheGetterAnswersTheManagerStartUpMakes)
{
    ScopedTestingFactory ownService(QEL::RuntimeManagerGetterFactory::GetInstance(), {});
    // Start-up clears interrupted installs from the runtimes folder first.
    TestSupport::TempFolder folder;
    // Declared after the folder and so undone before it is removed.
    TestSupport::ScopedRuntimesFolder runtimes(folder.Path() / "runtimes");
    TestSupport::AssertRecorder asserts;
    CorvaneQELTest::CreateRuntimeManager();
    // This copy keeps the manager alive through the resets at the end, until the test returns.
    const std::shared_ptr<QEL::RuntimeManager> manager = CorvaneQELTest::MainObject().GetRuntimeManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(QEL::RuntimeManagerGetterFactory::GetForContext()->GetRuntimeManager(), manager);
    EXPECT_NE(CorvaneQELTest::RuntimeManagerAdapter(), nullptr);
    EXPECT_TRUE(CorvaneQELTest::RuntimeManagerMade());
    // The tests' main object has no message handler to run the adapter's
    // completions.
    ASSERT_EQ(asserts.Reports().size(), 1u);
    EXPECT_EQ(asserts.Reports()[0].expression, "m_taskQueue");

    // The adapter, the manager and the flag belong to the shared main object, so each is cleared.
    // With a manager left behind, the test that expects none before start-up would fail when run
    // later.
    CorvaneQELTest::RuntimeManagerAdapter().reset();
    CorvaneQELTest::RuntimeManager().reset();
    CorvaneQELTest::RuntimeManagerMade() = false;
}

TEST(MainObjectTest, AnalyticsUrlIsTheConfiguredOneElseTheTestVariableElseTheDefault)
{
    const std::wstring defaultUrl = CorvaneQELTest::Config().GetDefaultAnalyticsUrl();
    // The rows go down the order of choice. An empty configured text counts as not set, a variable
    // that is no URL is passed over for the default, and a configured URL wins even over a usable
    // variable.
    struct Case {
        const wchar_t* configured;
        const char* variable;
        std::wstring expected;
    } cases[] = {
        {L"", nullptr, defaultUrl},
        {L"", "http://127.0.0.1:9/desktop-analytics/", L"http://127.0.0.1:9/desktop-analytics/"},
        {L"", "not a url", defaultUrl},
        {L"https://configured.example/ingest/", "http://127.0.0.1:9/desktop-analytics/",
            L"https://configured.example/ingest/"},
    };
    for (const Case& c : cases) {
        TestSupport::ScopedEnvironment variable({{"QEL_TEST_ANALYTICS_URL", c.variable}});
        CorvaneQELTest::Config().SetAnalyticsUrl(c.configured);
        EXPECT_EQ(CorvaneQELTest::GetAnalyticsUrl(), c.expected)
            << c.configured << " " << (c.variable ? c.variable : "");
    }
    CorvaneQELTest::Config().SetAnalyticsUrl(L"");
}

// The machine's registry file of the test process, holding the one value
// "desktopOwnerSettingsMandatory" in the settings root.
void WriteMandatorySetting(bool mandatory)
{
    // The nested keys spell the path Software, Corvane, QEL, Settings. The value is written out
    // for false as well, so both passes of the test find the key present.
    TestSupport::WriteFileText(TestSupport::MainObjectEnvironment::Folder() / "machine/Corvane/qel/FileRegistry.plist",
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Software</key>"
                    "<dict><key>Corvane</key><dict><key>QEL</key><dict><key>Settings</key><dict>"
                    "<key>desktopOwnerSettingsMandatory</key>") +
            (mandatory ? "<true/>" : "<false/>") + "</dict></dict></dict></dict></dict></plist>\n");
}

TEST(MainObjectTest, MandatoryDesktopOwnerSettingsWithoutADocumentFailTheConfiguration)
{
    const std::filesystem::path machineFolder = TestSupport::MainObjectEnvironment::Folder() / "machine/Corvane/qel";
    std::filesystem::create_directories(machineFolder);
    for (const bool mandatory : {true, false}) {
        WriteMandatorySetting(mandatory);
        // One log per pass keeps the expected counts of 0 and 1 free of the other pass's lines.
        TestSupport::TestLog log;
        EXPECT_EQ(CorvaneQELTest::InitConfig(), mandatory ? StatusCode::InternalError : StatusCode::Success);
        // Logged in both passes, since neither names a document; the setting alone decides between
        // failing and continuing.
        EXPECT_EQ(log.Count("VERBOSE | DesktopOwnerSettings url is empty."), 1);
        EXPECT_EQ(log.Count("GENERAL | Could not reach DesktopOwnerSettings file, which is specified as mandatory"),
            mandatory ? 1 : 0);
        // The initialisation error names the reason and the status.
        const std::string contents = log.Contents();
        EXPECT_EQ(
            contents.find("GENERAL | QEL Failed on initialization.\n\nError: Could not reach DesktopOwnerSettings "
                          "file, which is specified as mandatory\n\nStatus Code: 100") != std::string::npos,
            mandatory);
        EXPECT_EQ(log.Count("VERBOSE | Could not reach DesktopOwnerSettings file, but it was not specified as "
                            "mandatory - continuing"),
            mandatory ? 0 : 1);
    }
    // The checks in the loop do not stop the test, so this runs even when one of them fails.
    std::filesystem::remove_all(machineFolder);
}

}  // namespace
