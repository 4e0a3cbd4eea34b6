/*
 * Checks the paths built for a version from fixed base folders, the answer when there is no path
 * provider, and the free functions that read their folder from the path service.
 */
#include "Runtime/RuntimePathProvider.h"

#include <gtest/gtest.h>

#include "AssertRecorder.h"
#include "Utils/Paths/PathProviderFactory.h"

namespace Runtime {
namespace {

TEST(RuntimePathProviderTest, PathsOfAVersion)
{
    Paths::PathProviderImpl paths;
    paths.Set(Paths::Path::RUNTIME_INSTALLATIONS_DIR, Base::FilePath("/r"));
    paths.Set(Paths::Path::RUNTIME_PROFILES_DIR, Base::FilePath("/p"));
    // The created object keeps only the address of paths, so paths is declared first and outlives
    // it.
    const auto provider = RuntimePathProvider::Create(&paths);

    const Version version(1, 2, 3, 4);
    EXPECT_EQ(provider->GetInstallationDirectory(version), Base::FilePath("/r/1.2.3.4"));
    EXPECT_EQ(provider->GetProfileDirectory(version), Base::FilePath("/p/1.2.3.4"));
    EXPECT_EQ(provider->GetExecutablePath(version), Base::FilePath("/r/1.2.3.4/Corvane.app/Contents/MacOS/Corvane"));
    // An invalid version names no folder of its own.
    EXPECT_EQ(provider->GetInstallationDirectory(Version()), Base::FilePath("/r"));
}

TEST(RuntimePathProviderTest, MissingPathProviderIsReported)
{
    TestSupport::AssertRecorder asserts;
    // Create returns a usable object even for null. The constructor makes the one report, and the
    // lookup that follows adds none, hence the expected size of 1.
    const auto provider = RuntimePathProvider::Create(nullptr);
    EXPECT_TRUE(provider->GetInstallationDirectory(Version(1, 0, 0, 0)).empty());
    ASSERT_EQ(asserts.Reports().size(), 1u);
    EXPECT_EQ(asserts.Reports()[0].expression, "path_provider_");
    EXPECT_EQ(asserts.Reports()[0].function, "RuntimePathProviderMacImpl");
}

TEST(RuntimePathProviderTest, RuntimeFoldersOfThePathService)
{
    // The free functions take no provider and fetch the service themselves, so the test's folder
    // has to be supplied through the service's factory.
    ScopedTestingFactory paths(Paths::PathProviderFactory::GetInstance(), [] {
        auto provider = std::make_unique<Paths::PathProviderImpl>();
        provider->Set(Paths::Path::RUNTIME_INSTALLATIONS_DIR, Base::FilePath("/r"));
        return provider;
    });
    EXPECT_EQ(GetRuntimeInstallationsDir(), Base::FilePath("/r"));
    EXPECT_EQ(GetRuntimeVersionDir(Version(L"30.1.2.3")), Base::FilePath("/r/30.1.2.3"));
}

}  // namespace
}  // namespace Runtime
