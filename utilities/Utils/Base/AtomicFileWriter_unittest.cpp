/*
 * Runs WriteFileAtomically on real files in temporary folders and looks at what is left: content,
 * mode, inode and the names in the folder. An inode that stays the same shows that nothing was
 * renamed into place. Leftovers of killed writers are made by a forked child that dies at the kill
 * point between flush and rename, so those tests need a build with QEL_TEST_HOOKS. Files made by
 * hand with similar names cover the limits of the clean-up.
 */
#include "Utils/Base/AtomicFileWriter.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include "FileText.h"
#include "ScopedEnvironment.h"
#include "TempFolder.h"
#include "platform/Process/TestKillPoint.h"

namespace Base {
namespace {

using TestSupport::ReadFileText;

// Follows links, unlike Inode below, which looks at the link itself.
mode_t Mode(const std::filesystem::path& path)
{
    struct stat status { };
    stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

TEST(AtomicFileWriterTest, ReplacesTheFileKeepingItsMode)
{
    TestSupport::TempFolder folder;
    const std::filesystem::path path = folder.Path() / "doc";

    ASSERT_FALSE(WriteFileAtomically(FilePath(path.string()), "first", 0640, WriterLock::Held).has_error());
    EXPECT_EQ(ReadFileText(path), "first");
    EXPECT_EQ(Mode(path), 0640u);

    // The next write passes 0644, so finding 0600 afterwards shows that the old file's mode wins
    // over the argument.
    std::filesystem::permissions(path, std::filesystem::perms(0600));
    // The explicit length 8 keeps the null byte and the "x" behind it: six letters, the null and
    // the "x".
    ASSERT_FALSE(
        WriteFileAtomically(FilePath(path.string()), std::string("second\0x", 8), 0644, WriterLock::Held).has_error());
    EXPECT_EQ(ReadFileText(path), std::string("second\0x", 8));
    EXPECT_EQ(Mode(path), 0600u);

    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1)
        << "no temporary file is left behind";
}

ino_t Inode(const std::filesystem::path& path)
{
    struct stat status { };
    lstat(path.c_str(), &status);
    return status.st_ino;
}

TEST(AtomicFileWriterTest, AFileHoldingTheContentAlreadyIsNotRewritten)
{
    TestSupport::TempFolder folder;
    const std::filesystem::path path = folder.Path() / "cache.dat";
    // A time far in the past makes a rewrite visible, as a new file would carry the current time.
    const auto yearAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    ASSERT_FALSE(WriteFileAtomically(FilePath(path.string()), "stored", 0600, WriterLock::None).has_error());
    std::filesystem::last_write_time(path, yearAgo);
    const ino_t stored = Inode(path);

    ASSERT_FALSE(WriteFileAtomically(FilePath(path.string()), "stored", 0644, WriterLock::None).has_error());
    EXPECT_EQ(Inode(path), stored);
    EXPECT_EQ(std::filesystem::last_write_time(path), yearAgo);

    // Any difference, also of length only, is written as a new file.
    for (const std::string& content :
        std::vector<std::string>{"storeD", "stored\n", "store", std::string("stor\0d", 6), std::string()}) {
        // Each content meets the one from the round before. Only "storeD" has the length of what
        // it replaces, 6, and needs its bytes compared; the others already differ in size, for
        // example "store" with 5 against "stored\n" with 7.
        const ino_t before = Inode(path);
        ASSERT_FALSE(WriteFileAtomically(FilePath(path.string()), content, 0644, WriterLock::None).has_error());
        EXPECT_EQ(ReadFileText(path), content);
        // The old and the new file exist side by side until the rename, so they cannot share an
        // inode number.
        EXPECT_NE(Inode(path), before) << "'" << content << "'";
        // Still the mode of the very first write: neither the skipped write nor these rewrites
        // apply their 0644.
        EXPECT_EQ(Mode(path), 0600u);
    }

    // A link to a file of the same content is replaced by the file, as
    // every write replaces it.
    const std::filesystem::path target = folder.Path() / "target";
    TestSupport::WriteFileText(target, "linked");
    std::filesystem::remove(path);
    std::filesystem::create_symlink(target, path);
    // The content behind the link is equal, but the comparison does not open links, so the write
    // goes ahead and the rename replaces the link itself.
    ASSERT_FALSE(WriteFileAtomically(FilePath(path.string()), "linked", 0644, WriterLock::None).has_error());
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
    EXPECT_EQ(ReadFileText(path), "linked");
}

TEST(AtomicFileWriterTest, FailureLeavesTheOldFile)
{
    TestSupport::TempFolder folder;
    const std::filesystem::path path = folder.Path() / "doc";
    std::ofstream(path) << "old";

    // A folder in the way of the rename: everything before it succeeded.
    const std::filesystem::path blocked = folder.Path() / "blocked";
    std::filesystem::create_directories(blocked / "entry");
    const util::VoidOrError renameFailed =
        WriteFileAtomically(FilePath(blocked.string()), "new", 0644, WriterLock::Held);
    ASSERT_TRUE(renameFailed.has_error());
    EXPECT_EQ(renameFailed.get_error(), "rename: Is a directory");

    // Without the folder the clean-up finds nothing to open and returns quietly, so creating the
    // temporary file is the first step to report an error.
    const util::VoidOrError noFolder =
        WriteFileAtomically(FilePath((folder.Path() / "missing" / "doc").string()), "new", 0644, WriterLock::Held);
    ASSERT_TRUE(noFolder.has_error());
    EXPECT_EQ(noFolder.get_error(), "mkstemp: No such file or directory");

    EXPECT_EQ(ReadFileText(path), "old");
    // The two entries are "doc" and "blocked", so the temporary file of the failed rename is gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 2);
}

// The names in the folder of `path` that begin with its name and a '.'.
std::vector<std::string> NamesBeside(const std::filesystem::path& path)
{
    // The dot leaves out the file itself, so the result holds only names such as
    // "cache.dat.aZ09xY".
    const std::string prefix = path.filename().string() + ".";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

// Starts a child process that writes `path` as `lock` says and dies by
// SIGKILL at the kill point right after flushing its temporary file, as a
// writer killed midway; true when it died there.
bool KillWriterMidway(const std::filesystem::path& path, WriterLock lock)
{
    // Set before fork, because the child gets its environment as a copy at that moment.
    const TestSupport::ScopedEnvironment killPoint{{Platform::kKillAfterStepTestVariable, "temporary-flushed"}};
    const pid_t child = fork();
    if (child == 0) {
        static_cast<void>(WriteFileAtomically(FilePath(path.string()), "midway", 0600, lock));
        // Reached only if the kill point did not fire. _exit ends the child here, so it cannot
        // return into the test run, and the normal exit makes the parent answer false.
        _exit(1);
    }
    int status = 0;
    // A failed fork gives -1, and waitpid(-1) would wait for whichever child ends, so the sign is
    // tested first.
    return child > 0 && waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

TEST(AtomicFileWriterTest, WriterHoldingTheLockRemovesWhatKilledWritersLeft)
{
#ifndef QEL_TEST_HOOKS
    GTEST_SKIP() << "kill points exist in Debug builds only";
#endif
    TestSupport::TempFolder folder;
    const std::filesystem::path path = folder.Path() / "FileRegistry.plist";
    // From the second round on, the file already holds "after", since the killed child never
    // reached its rename. The write then changes nothing, yet the leftover must still go, which
    // shows that the clean-up comes before the content comparison.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(KillWriterMidway(path, WriterLock::Held)) << "round " << round;
        ASSERT_EQ(NamesBeside(path).size(), 1u) << "round " << round;
        ASSERT_FALSE(WriteFileAtomically(FilePath(path.string()), "after", 0600, WriterLock::Held).has_error());
        EXPECT_EQ(NamesBeside(path), std::vector<std::string>{}) << "round " << round;
        EXPECT_EQ(TestSupport::ReadFileText(path), "after");
    }
}

TEST(AtomicFileWriterTest, WriterWithoutTheLockRemovesOnlyDayOldLeftovers)
{
#ifndef QEL_TEST_HOOKS
    GTEST_SKIP() << "kill points exist in Debug builds only";
#endif
    TestSupport::TempFolder folder;
    const std::filesystem::path path = folder.Path() / "cache.dat";
    ASSERT_TRUE(KillWriterMidway(path, WriterLock::None));
    ASSERT_TRUE(KillWriterMidway(path, WriterLock::None));
    // The second child ran its own clean-up and left the first child's file alone, because that
    // was fresh and no lock was held.
    ASSERT_EQ(NamesBeside(path).size(), 2u);
    // Another writer may be midway through a fresh one.
    ASSERT_FALSE(WriteFileAtomically(FilePath(path.string()), "after", 0600, WriterLock::None).has_error());
    ASSERT_EQ(NamesBeside(path).size(), 2u);

    // 25 hours puts the files safely past the limit of 24.
    const auto dayAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(25);
    for (const std::string& name : NamesBeside(path)) {
        std::filesystem::last_write_time(folder.Path() / name, dayAgo);
    }
    ASSERT_FALSE(WriteFileAtomically(FilePath(path.string()), "later", 0600, WriterLock::None).has_error());
    EXPECT_EQ(NamesBeside(path), std::vector<std::string>{});
    EXPECT_EQ(TestSupport::ReadFileText(path), "later");
}

TEST(AtomicFileWriterTest, OnlyTheFilesOwnTemporaryPatternIsRemoved)
{
    TestSupport::TempFolder folder;
    const std::filesystem::path path = folder.Path() / "doc";
    // Each name misses the pattern "doc." plus six letters or digits: the suffix is too short, too
    // long or has a character outside the set, or the name begins differently.
    const std::vector<std::string> kept = {
        "doc.bak", "doc.abcde", "doc.abcdefg", "doc.abc-ef", "doc.abcdef.x", "mydoc.abcdef", "other.abcdef"};
    for (const std::string& name : kept) {
        TestSupport::WriteFileText(folder.Path() / name, "keep");
    }
    // "Folder" and "Link01" are six letters or digits, so these two names do match; they stay only
    // because they are not regular files.
    std::filesystem::create_directory(folder.Path() / "doc.Folder");
    std::filesystem::create_symlink(folder.Path() / "doc.bak", folder.Path() / "doc.Link01");
    // The suffix has lower case, upper case and digits. The file is new, but WriterLock::Held
    // removes leftovers of whatever age.
    TestSupport::WriteFileText(folder.Path() / "doc.aZ09xY", "leftover");

    ASSERT_FALSE(WriteFileAtomically(FilePath(path.string()), "new", 0600, WriterLock::Held).has_error());
    for (const std::string& name : kept) {
        EXPECT_TRUE(std::filesystem::exists(folder.Path() / name)) << name;
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder.Path() / "doc.Folder"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder.Path() / "doc.Link01"));
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "doc.aZ09xY"));
}

}  // namespace
}  // namespace Base
