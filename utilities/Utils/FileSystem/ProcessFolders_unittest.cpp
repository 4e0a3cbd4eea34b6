/*
 * Checks on real folders which private folders count as left behind, and that a working folder can
 * be removed whatever modes are found inside it. The first test builds near-miss names around the
 * id of a child that was forked and reaped, so exactly two folders may be reported. The second
 * runs its steps without root's rights, since root would pass the permission checks the test
 * depends on, and tells the failed step by its return number.
 */
#include "Utils/FileSystem/ProcessFolders.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FileText.h"
#include "TempFolder.h"
#include "Unprivileged.h"
#include "Utils/Base/FileUtil.h"

namespace Base {
namespace {

namespace fs = std::filesystem;

// The id of a process that has ended.
pid_t EndedProcess()
{
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(0);
    }
    // Reaping is needed: until then the ended child stays a zombie and its id still exists, so it
    // could pass for a running process.
    waitpid(pid, nullptr, 0);
    return pid;
}

TEST(ProcessFoldersTest, OnlyFoldersOfEndedProcessesOfThisUserAreLeftovers)
{
    TestSupport::TempFolder temp;
    const std::string ended = std::to_string(EndedProcess());
    const std::string own = std::to_string(getpid());
    // Just the first two names qualify. The others carry a running id (this process, or 1), lack
    // the dash after the id, have no digit right after the prefix, or start with another prefix.
    for (const std::string& name : {
             "qel-" + ended + "-abc",
             "qel-" + ended + "-def",
             "qel-" + own + "-abc",
             std::string("qel-1-abc"),
             "qel-" + ended,
             "qel--" + ended + "-abc",
             "qel-x" + ended + "-abc",
             "other-" + ended + "-abc",
         }) {
        fs::create_directory(temp.Path() / name);
    }
    TestSupport::WriteFileText(temp.Path() / ("qel-" + ended + "-file"), "not a folder");
    fs::create_directory_symlink(temp.Path() / ("qel-" + ended + "-abc"), temp.Path() / ("qel-" + ended + "-link"));
    // Giving a folder to another user takes root, so the foreign owner is covered only then.
    if (getuid() == 0) {
        const fs::path foreign = temp.Path() / ("qel-" + ended + "-foreign");
        fs::create_directory(foreign);
        ASSERT_EQ(chown(foreign.c_str(), TestSupport::kNobody, TestSupport::kNobody), 0);
    }

    std::vector<FilePath> found = FoldersOfEndedProcesses(FilePath(temp.Path().string()), "qel-");
    std::sort(found.begin(), found.end());
    EXPECT_THAT(found,
        testing::ElementsAre(FilePath((temp.Path() / ("qel-" + ended + "-abc")).string()),
            FilePath((temp.Path() / ("qel-" + ended + "-def")).string())));
    EXPECT_EQ(ProcessFolderPrefix("qel-"), "qel-" + own + "-");
    EXPECT_THAT(FoldersOfEndedProcesses(FilePath((temp.Path() / "missing").string()), "qel-"), testing::IsEmpty());
}

// A working folder holding folders without their owner's access (as an
// archive stored them, or an older version left them) is removed whole; what
// a link in it points at keeps its mode.
TEST(ProcessFoldersTest, AWorkingFolderIsRemovedWhateverTheModesOfItsFolders)
{
    const TestSupport::UnprivilegedFolder temp;
    const int result = TestSupport::RunUnprivileged([&] {
        const fs::path outside = temp.Path() / "outside";
        const fs::path folder = temp.Path() / "qel-1-abc";
        fs::create_directories(outside);
        fs::create_directories(folder / "unpacked/locked/closed/none");
        TestSupport::WriteFileText(folder / "unpacked/locked/closed/none/large.bin", "data");
        TestSupport::WriteFileText(folder / "unpacked/locked/read-only.txt", "x");
        fs::create_directory_symlink(outside, folder / "unpacked/locked/out");
        chmod((folder / "unpacked/locked/read-only.txt").c_str(), 0400);
        // Modes are taken away from the inside out, as a closed outer folder would block the later
        // calls.
        chmod((folder / "unpacked/locked/closed/none").c_str(), 0);
        chmod((folder / "unpacked/locked/closed").c_str(), 0100);
        chmod((folder / "unpacked/locked").c_str(), 0500);
        chmod(outside.c_str(), 0500);
        chmod(folder.c_str(), 0500);
        // The plain removal must fail first, or the next step would prove nothing.
        if (!DeletePathRecursively(FilePath(folder.string())).has_error()) {
            return 1;
        }
        if (RemoveWorkingFolder(FilePath(folder.string())).has_error() || fs::exists(folder)) {
            return 2;
        }
        // Following the link would have added write access here, turning 0500 into 0700.
        if ((fs::status(outside).permissions() & fs::perms::all) != fs::perms(0500)) {
            return 3;
        }
        chmod(outside.c_str(), 0700);
        return RemoveWorkingFolder(FilePath(folder.string())).has_error() ? 4 : 0;
    });
    EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace Base
