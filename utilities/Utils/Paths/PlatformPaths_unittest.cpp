/*
 * Checks the folder functions against literal paths by replacing what they look up: environment
 * variables for the user's folders and a set path for the program's bundle. The replacements
 * belong to scoped objects, so each has to live until the last lookup of its test. Assertions are
 * recorded in the same way and then compared.
 */
#include "Utils/Paths/PlatformPaths.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "AssertRecorder.h"
#include "ScopedEnvironment.h"
#include "ScopedProgramBundle.h"
#include "Utils/Base/SpecialDirectory.h"

namespace Paths {
namespace {

TEST(PlatformPathsTest, DataFolderLiesInTheUserApplicationSupportFolder)
{
    // The user's and the machine's folders get unrelated paths, so taking one for the other shows
    // in the result.
    TestSupport::ScopedEnvironment environment(
        {{"XDG_DATA_HOME", "/home/u/data"}, {"QEL_TEST_MACHINE_APP_SUPPORT", "/machine"}});
    Base::FilePath path;
    ASSERT_TRUE(GetQelDataDirectoryPath(&path));
    EXPECT_EQ(path, Base::FilePath("/home/u/data/Corvane/qel"));

    // The same variable is filled again, which also shows that a successful call replaces the
    // earlier path.
    ASSERT_TRUE(GetSpecialDirectory(&path, true));
    EXPECT_EQ(path, Base::FilePath("/home/u/data"));
    ASSERT_TRUE(GetSpecialDirectory(&path, false));
    EXPECT_EQ(path, Base::FilePath("/machine"));
}

TEST(PlatformPathsTest, DefaultFoldersOfTheUser)
{
    // Home and data folder are set separately, so each result below shows which of the two it is
    // built on.
    TestSupport::ScopedEnvironment environment({{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/home/u/data"}});

    // Runtimes go to the home folder, their profiles straight into
    // Application Support (not the data folder), the program into the user's
    // own Applications folder.
    EXPECT_EQ(GetDefaultRuntimesInstallationPath().get_value(), Base::FilePath("/home/u/Corvane/runtime"));
    EXPECT_EQ(GetDefaultRuntimesProfilePath().get_value(), Base::FilePath("/home/u/data/cache"));
    EXPECT_EQ(GetDefaultInstallDirectory().get_value(), Base::FilePath("/home/u/Applications"));

    Base::FilePath path;
    ASSERT_TRUE(GetApplicationSupportDirectoryPath(&path));
    EXPECT_EQ(path, Base::FilePath("/home/u/data"));
    ASSERT_TRUE(GetCorvaneDirectoryPath(&path));
    EXPECT_EQ(path, Base::FilePath("/home/u/data/Corvane"));
    EXPECT_EQ(GetAppsDirectoryPath(), Base::FilePath("/home/u/data/Corvane/qel/apps"));
    // The replaced variables do not affect this one, so it is compared with the real working
    // folder.
    EXPECT_EQ(GetBinaryDirectory().get_value(), Base::FilePath(std::filesystem::current_path().string()));
}

TEST(PlatformPathsTest, ProgramBundle)
{
    TestSupport::ScopedProgramBundle programBundle("/opt/x/CorvaneQEL.app");
    EXPECT_EQ(GetCurrentRunningApplicationPath().get_value(), Base::FilePath("/opt/x/CorvaneQEL.app"));
    EXPECT_EQ(GetBundleName(), Base::FilePath("CorvaneQEL.app"));
    // This function keeps its first answer for the whole process, so an answer found earlier under
    // another bundle would appear here unless it had been forgotten through
    // ResetBundleDirectoryPathForTesting.
    EXPECT_EQ(GetBundleDirectoryPath(), Base::FilePath("/opt/x"));
    EXPECT_EQ(GetQelBundleFileName(), "CorvaneQEL.app");
}

TEST(PlatformPathsTest, PlatformPathNames)
{
    EXPECT_STREQ(PlatformPathToString(PlatformPath::Desktop), "Desktop");
    EXPECT_STREQ(PlatformPathToString(PlatformPath::StartMenuPrograms), "StartMenuPrograms");
    EXPECT_STREQ(PlatformPathToString(PlatformPath::AutoStart), "AutoStart");
    EXPECT_STREQ(PlatformPathTypeToString(PlatformPathType::CurrentUser), "CurrentUser");
    EXPECT_STREQ(PlatformPathTypeToString(PlatformPathType::AllUsers), "AllUsers");

    TestSupport::AssertRecorder asserts;
    // 3 and 2 are the first values past the ends of their enums.
    EXPECT_STREQ(PlatformPathToString(static_cast<PlatformPath>(3)), "<UNKNOWN>");
    EXPECT_STREQ(PlatformPathTypeToString(static_cast<PlatformPathType>(2)), "<UNKNOWN>");
    ASSERT_EQ(asserts.Reports().size(), 2u);
    // Both functions report the same message, so the function name is what tells the two reports
    // apart.
    EXPECT_EQ(asserts.Reports()[0].function, "PlatformPathToString");
    EXPECT_EQ(asserts.Reports()[1].function, "PlatformPathTypeToString");
}

}  // namespace
}  // namespace Paths
