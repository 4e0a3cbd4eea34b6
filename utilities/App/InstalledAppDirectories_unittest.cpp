/*
 * Runs the listing against a temporary data folder, reached by pointing XDG_DATA_HOME at it, so
 * applications installed on the machine stay out of the results.
 */
#include "App/InstalledAppDirectories.h"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "FileText.h"
#include "ScopedEnvironment.h"
#include "TempFolder.h"

namespace App {
namespace {

class InstalledAppDirectoriesTest : public testing::Test {
protected:
    TestSupport::TempFolder m_folder;
    // Must stay below m_folder: members are built in declaration order and this initialiser reads
    // that folder's path.
    TestSupport::ScopedEnvironment m_environment{{"XDG_DATA_HOME", m_folder.Path().c_str()}};
    std::filesystem::path m_apps = m_folder.Path() / "Corvane" / "qel" / "apps";
};

TEST_F(InstalledAppDirectoriesTest, NoAppsFolderListsNothing)
{
    EXPECT_TRUE(GetInstalledAppDirectories().empty());
}

TEST_F(InstalledAppDirectoriesTest, ListsTheFirstLevelFoldersOnly)
{
    std::filesystem::create_directories(m_apps / "First-1a2b" / "nested");
    std::filesystem::create_directories(m_apps / "3c4d");
    TestSupport::WriteFileText(m_apps / "stray-file", "x");

    std::vector<Base::FilePath> directories = GetInstalledAppDirectories();
    // The listing order is not fixed, so it is sorted; "3c4d" comes first because digits sort
    // before letters.
    std::sort(directories.begin(), directories.end());
    const std::vector<Base::FilePath> expected = {
        Base::FilePath((m_apps / "3c4d").string()), Base::FilePath((m_apps / "First-1a2b").string())};
    EXPECT_EQ(directories, expected);
}

}  // namespace
}  // namespace App
