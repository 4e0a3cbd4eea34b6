/*
 * Tests that KeptFiles reports a change made through a hard link and undoes its mode and owner.
 * Each case changes the link, expects Check to fail, then compares the kept file's status with the
 * one taken before. The last part makes changes that Check must let pass.
 */
#include "KeptFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "FileText.h"
#include "ProgramCopies.h"
#include "TempFolder.h"
#include "Unprivileged.h"

namespace {

namespace fs = std::filesystem;

struct stat StatusOf(const fs::path& file)
{
    struct stat status { };
    EXPECT_EQ(lstat(file.c_str(), &status), 0) << file;
    return status;
}

// A change made through a hard link is the kept file's own: it fails the
// test, and the mode and owner are given back. Making links, changing a file
// skipped and replacing a file under its name fail nothing.
TEST(KeptFilesTest, AChangeThroughAHardLinkFailsTheTestAndItsModeAndOwnerAreGivenBack)
{
    const TestSupport::TempFolder kept;
    const TestSupport::TempFolder links;
    TestSupport::WriteFileTextInNewFolders(kept.Path() / "MacOS" / "program", "program");
    TestSupport::WriteFileText(kept.Path() / "Info.plist", "plist");
    fs::permissions(kept.Path() / "MacOS" / "program", fs::perms(0755));
    const fs::path file = kept.Path() / "MacOS" / "program";
    const fs::path link = links.Path() / "program";
    TestSupport::LinkOrCopyFile(file, link);
    // The cases prove something only if both names share one inode; a copy would leave the kept
    // file untouched.
    ASSERT_EQ(StatusOf(file).st_ino, StatusOf(link).st_ino);

    struct Case {
        std::string name;
        std::function<int()> change;
    };
    std::vector<Case> cases = {
        {"mode", [&] { return chmod(link.c_str(), 0644); }},
        {"contents",
            [&] {
                // The size goes from 7 to 16 bytes, so the change shows even if the modification
                // time does not move.
                TestSupport::WriteFileText(link, "changed contents");
                return 0;
            }},
    };
    // Giving a file to another user needs root.
    if (geteuid() == 0) {
        cases.push_back({"owner", [&] { return lchown(link.c_str(), TestSupport::kNobody, TestSupport::kNobody); }});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new baseline for each case, since contents changed by an earlier one are not put back.
        const TestSupport::KeptFiles files(kept.Path(), {kept.Path() / "Info.plist"});
        const struct stat before = StatusOf(file);
        ASSERT_EQ(c.change(), 0);
        // This expects exactly one failure, so a failed lchown inside Check, which adds a second,
        // would fail the test too.
        EXPECT_NONFATAL_FAILURE(files.Check(), "The file \"" + file.string() + "\" changed while the test ran");
        const struct stat after = StatusOf(file);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
    }

    const TestSupport::KeptFiles files(kept.Path(), {kept.Path() / "Info.plist"});
    TestSupport::LinkOrCopyFile(file, links.Path() / "another");
    TestSupport::WriteFileText(kept.Path() / "Info.plist", "each copy's own");
    TestSupport::WriteFileText(links.Path() / "relinked", "a new build of the program");
    // The rename puts a new inode under the kept name, which Check passes over.
    fs::rename(links.Path() / "relinked", file);
    files.Check();
}

}  // namespace
