#include "Utils/Paths/PlatformPaths.h"

#include <gtest/gtest.h>

#include "ScopedEnvironment.h"
#include "Utils/Base/SpecialDirectory.h"

namespace Paths {
namespace {

TEST(PlatformPathsTest, DataFolderLiesInTheUserApplicationSupportFolder)
{
    TestSupport::ScopedEnvironment environment(
        {{"XDG_DATA_HOME", "/home/u/data"}, {"QEL_TEST_MACHINE_APP_SUPPORT", "/machine"}});
    Base::FilePath path;
    ASSERT_TRUE(GetQelDataDirectoryPath(&path));
    EXPECT_EQ(path, Base::FilePath("/home/u/data/Corvane/qel"));

    ASSERT_TRUE(GetSpecialDirectory(&path, true));
    EXPECT_EQ(path, Base::FilePath("/home/u/data"));
    ASSERT_TRUE(GetSpecialDirectory(&path, false));
    EXPECT_EQ(path, Base::FilePath("/machine"));
}

}  // namespace
}  // namespace Paths
