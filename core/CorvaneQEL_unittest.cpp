#include "CorvaneQEL.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AssertRecorder.h"
#include "CorvaneQELTest.h"
#include "Service/DependencyManager.h"
#include "Service/ServiceBaseFactory.h"
#include "Service/ServiceFactory.h"

namespace {

std::vector<std::string> RegisteredFactories()
{
    std::vector<DependencyNode*> order;
    DependencyManager::GetInstance()->GetDependencyGraph().GetConstructionOrder(&order);
    std::vector<std::string> names;
    for (DependencyNode* node : order) {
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
    const std::vector<std::string> expected = {"AppUniqueLogIdProvider", "DelegationMessageStorage", "DialogManager",
        "PathProvider", "RuntimeMonitor", "TimersContext", "FuzzyVersionMatcher", "MacSecApi"};
    const std::vector<std::string> registered = RegisteredFactories();
    ASSERT_GE(registered.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(registered.begin(), registered.begin() + expected.size()), expected);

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

}  // namespace
