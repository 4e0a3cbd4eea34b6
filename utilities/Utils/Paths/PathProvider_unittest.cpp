/*
 * Checks the path map on a PathProviderImpl of its own, and the shared service through its
 * factory. Log lines and assertion reports are read from recorder objects, which are created
 * before the calls they observe.
 */
#include "Utils/Paths/PathProvider.h"

#include <gtest/gtest.h>

#include "AssertRecorder.h"
#include "TestLog.h"
#include "Utils/Paths/PathProviderFactory.h"

namespace Paths {
namespace {

TEST(PathProviderTest, SetLogsAndReplaces)
{
    TestSupport::TestLog log;
    PathProviderImpl provider;
    provider.Set(Path::RUNTIME_INSTALLATIONS_DIR, Base::FilePath("/r/one"));
    provider.Set(Path::RUNTIME_INSTALLATIONS_DIR, Base::FilePath("/r/two"));

    EXPECT_EQ(provider.Get(Path::RUNTIME_INSTALLATIONS_DIR), Base::FilePath("/r/two"));
    // The second line has the same form as the first; nothing in it marks a replacement.
    EXPECT_EQ(log.Messages(),
        (std::vector<std::string>{
            "PATHS | RUNTIME_INSTALLATIONS_DIR -> '/r/one'", "PATHS | RUNTIME_INSTALLATIONS_DIR -> '/r/two'"}));
}

TEST(PathProviderTest, UnsetKeyAndUnknownNameAreReported)
{
    TestSupport::AssertRecorder asserts;
    PathProviderImpl provider;
    EXPECT_TRUE(provider.Get(Path::RUNTIME_PROFILES_DIR).empty());
    // 5 is one past the last key, so no case of the switch matches.
    EXPECT_STREQ(PathToString(static_cast<Path>(5)), "<UNKNOWN>");

    ASSERT_EQ(asserts.Reports().size(), 2u);
    EXPECT_EQ(asserts.Reports()[0].message, L"RUNTIME_PROFILES_DIR");
    // This is the literal text that Get passes on, so rewording it there breaks this check.
    EXPECT_EQ(asserts.Reports()[0].expression, "paths_.count(key)");
    EXPECT_EQ(asserts.Reports()[0].function, "Get");
    EXPECT_EQ(asserts.Reports()[1].message, L"Unknown path");
    EXPECT_EQ(asserts.Reports()[1].function, "PathToString");
}

TEST(PathProviderTest, FactoryGivesOneServiceNamedPathProvider)
{
    PathProviderFactory* factory = PathProviderFactory::GetInstance();
    // No testing factory: the factory's own service, dropped at the end.
    ScopedTestingFactory ownService(factory, {});
    EXPECT_EQ(factory->name(), std::string("PathProvider"));
    PathProvider* provider = PathProviderFactory::GetForContext();
    ASSERT_NE(provider, nullptr);
    // Must be the same object, or paths set through one pointer would be missing from the next.
    EXPECT_EQ(PathProviderFactory::GetForContext(), provider);
}

}  // namespace
}  // namespace Paths
