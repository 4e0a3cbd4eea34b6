/*
 * Runs FileEnumerator over a small real tree: a folder holding a file and an empty folder, a file
 * at the top, and a link to nowhere. The fixture builds the tree anew for each test, and Walk and
 * Sorted turn a walk into a list that can be compared. Tests that expect an error or an assertion
 * drive the enumerator directly, because Walk itself demands a walk without errors.
 */
#include "Utils/Base/FileEnumerator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "AssertRecorder.h"
#include "TestLog.h"
#include "Unprivileged.h"
#include "Utils/Base/FileUtil.h"

namespace Base {
namespace {

// Collects a whole walk as text. The GetError check tells a complete list from one cut short,
// since ForEach stops at the empty path in both cases.
std::vector<std::string> Walk(const FilePath& root, bool recursive, int fileType)
{
    std::vector<std::string> paths;
    FileEnumerator enumerator(root, recursive, fileType);
    enumerator.ForEach([&](const FilePath& path) { paths.push_back(path.value()); });
    EXPECT_EQ(enumerator.GetError(), 0);
    return paths;
}

// The operating system decides the listing order, so both sides of a comparison are sorted. The
// parameter is a copy, which leaves the caller's order intact for position checks.
std::vector<std::string> Sorted(std::vector<std::string> paths)
{
    std::sort(paths.begin(), paths.end());
    return paths;
}

class FileEnumeratorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first because the file written next needs the folder "a" to exist.
        ASSERT_FALSE(CreateDirectory(m_root.Append("a/c")).has_error());
        std::ofstream(m_root.Append("a/b.txt").value()) << "b";
        std::ofstream(m_root.Append("top.txt").value()) << "t";
        // The target does not exist, so taking this entry's status reports "not found" and the
        // walk has to treat that as a file.
        ASSERT_EQ(symlink("nowhere", m_root.Append("dangling").value().c_str()), 0);
    }

    std::string P(const char* relative) const { return m_root.Append(relative).value(); }

    // The test's own folder, where an unprivileged check can reach it
    // whatever the temporary folder's mode.
    TestSupport::UnprivilegedFolder m_folder{TestSupport::UnprivilegedFolder::Owner::ThisProcess};
    // Built from m_folder, so it must stay declared after it: members are initialised in
    // declaration order.
    const FilePath m_root{m_folder.Path().string()};
};

TEST_F(FileEnumeratorTest, RecursiveWalkYieldsAFolderBeforeItsEntries)
{
    const std::vector<std::string> all = Walk(m_root, true, FileEnumerator::FILES | FileEnumerator::DIRECTORIES);
    EXPECT_EQ(Sorted(all), Sorted({P("a"), P("a/b.txt"), P("a/c"), P("top.txt"), P("dangling")}));
    const auto position = [&](const std::string& path) { return std::find(all.begin(), all.end(), path); };
    // Compares iterators into the unsorted list. A missing path would give end(), but the
    // comparison above has already shown that each one is present.
    EXPECT_LT(position(P("a")), position(P("a/b.txt")));
    EXPECT_LT(position(P("a")), position(P("a/c")));

    EXPECT_EQ(Sorted(Walk(m_root, true, FileEnumerator::FILES)), Sorted({P("a/b.txt"), P("top.txt"), P("dangling")}))
        << "a dangling link counts as a file";
    EXPECT_EQ(Sorted(Walk(m_root, true, FileEnumerator::DIRECTORIES)), Sorted({P("a"), P("a/c")}));
}

TEST_F(FileEnumeratorTest, FlatWalkStaysAtTheTopLevel)
{
    EXPECT_EQ(Sorted(Walk(m_root, false, FileEnumerator::FILES)), Sorted({P("top.txt"), P("dangling")}));
    EXPECT_EQ(Sorted(Walk(m_root, false, FileEnumerator::DIRECTORIES)), std::vector<std::string>{P("a")});
    // NAMES_ONLY gives the two lists above together, the folder as well as the file and the link.
    EXPECT_EQ(Sorted(Walk(m_root, false, FileEnumerator::NAMES_ONLY)), Sorted({P("a"), P("top.txt"), P("dangling")}));
}

TEST_F(FileEnumeratorTest, LinksToFoldersAreNotFollowed)
{
    ASSERT_EQ(symlink(m_root.Append("a").value().c_str(), m_root.Append("linked").value().c_str()), 0);
    const std::vector<std::string> all = Walk(m_root, true, FileEnumerator::FILES | FileEnumerator::DIRECTORIES);
    // The link itself is listed once as an entry; following it would add "linked/b.txt" as a
    // second way to the same file.
    EXPECT_EQ(std::count(all.begin(), all.end(), P("linked")), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), P("linked/b.txt")), 0);
}

TEST_F(FileEnumeratorTest, MissingRootYieldsNothingAndKeepsTheError)
{
    TestSupport::TestLog log;
    FileEnumerator enumerator(m_root.Append("missing"), true, FileEnumerator::FILES);
    EXPECT_TRUE(enumerator.Next().empty());
    // The second call checks that the error lasts and that asking again is harmless.
    EXPECT_TRUE(enumerator.Next().empty());
    EXPECT_EQ(enumerator.GetError(), -1);
    // An error code prints as its category and number; 2 is ENOENT, no such file or directory.
    EXPECT_EQ(log.Messages(),
        std::vector<std::string>{"FILE_ENUMERATOR | Failed to create directory iterator for "
                                 "path: '" +
            P("missing") + "' with error code: 'system:2'"});
}

TEST_F(FileEnumeratorTest, ContradictoryFlagsAreReported)
{
    TestSupport::AssertRecorder asserts;
    FileEnumerator dotDot(m_root, true, FileEnumerator::FILES | FileEnumerator::INCLUDE_DOT_DOT);
    FileEnumerator namesOnly(m_root, true, FileEnumerator::NAMES_ONLY | FileEnumerator::FILES);
    std::vector<std::string> expressions;
    for (const auto& report : asserts.Reports()) {
        expressions.push_back(report.expression);
    }
    // The first object yields one report and the second yields two, in the order the constructor
    // checks them. FILES beside NAMES_ONLY causes the last one.
    EXPECT_EQ(expressions,
        (std::vector<std::string>{"!(recursive && (INCLUDE_DOT_DOT & file_type_))", "!recursive",
            "(file_type_ & ~(FileType::NAMES_ONLY | FileType::INCLUDE_DOT_DOT)) == 0"}));
}

TEST_F(FileEnumeratorTest, UnreadableSubfolderEndsTheWalkWithAnError)
{
    ASSERT_EQ(chmod(m_root.value().c_str(), 0755), 0);
    ASSERT_EQ(chmod(m_root.Append("a").value().c_str(), 0), 0);
    // Mode 0 does not stop the superuser from reading a folder, so the walk runs without
    // privileges. The checks are folded into one return value, 0 when all hold.
    const int result = TestSupport::RunUnprivileged([&] {
        FileEnumerator enumerator(m_root, true, FileEnumerator::FILES | FileEnumerator::DIRECTORIES);
        std::vector<std::string> seen;
        enumerator.ForEach([&](const FilePath& path) { seen.push_back(path.value()); });
        // Only the entry inside the closed folder is checked, because whether "top.txt" is seen
        // before the failure depends on the listing order.
        const bool enteredTheFolder = std::count(seen.begin(), seen.end(), P("a/b.txt")) > 0;
        return enumerator.GetError() == -1 && !enteredTheFolder && enumerator.Next().empty() ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
    // Gives the owner access again so the folder can be listed and emptied. The check above is an
    // EXPECT, so this line runs even when it fails.
    chmod(m_root.Append("a").value().c_str(), 0700);
}

}  // namespace
}  // namespace Base
