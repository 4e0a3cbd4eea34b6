/*
 * Checks the file system class against real files, each test working in a temporary folder that
 * its fixture sets up. The tests prepare files through the small helpers, call one operation and
 * then compare the bytes, permissions or links left on disk. Where an operation reports through
 * the log, the captured messages are compared as a whole, so an extra or missing message fails the
 * test too. Failed writes are provoked with /dev/full, which ties the tests to a system that has
 * that device.
 */
#include "Utils/FileSystem/FileSystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "FileText.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "Utils/Base/FileUtil.h"

namespace {

std::string Contents(const Base::FilePath& path)
{
    return TestSupport::ReadFileText(path.value());
}

void Write(const Base::FilePath& path, const std::string& text)
{
    TestSupport::WriteFileText(path.value(), text);
}

// The mask drops the file type and keeps the permission bits. stat follows links, so a link gives
// the mode of its target. A failed stat marks the test as failed and returns 0 from the zeroed
// structure.
mode_t ModeOf(const Base::FilePath& path)
{
    struct stat info { };
    EXPECT_EQ(stat(path.value().c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// GoogleTest builds a new fixture for each test, so no files carry over from one to the next.
class FileSystemTest : public ::testing::Test {
protected:
    // Has to be declared before m_root, which is initialised from its path.
    TestSupport::TempFolder m_folder;
    const Base::FilePath m_root{m_folder.Path().string()};
    FileSystem m_fs;
};

TEST_F(FileSystemTest, CopyFileReplacesTheDestination)
{
    const Base::FilePath from = m_root.Append("from");
    const Base::FilePath to = m_root.Append("to");
    Write(from, "new");
    // Longer than the new text on purpose: without emptying the destination first, the result
    // would be "new and longer content".
    Write(to, "old and longer content");

    EXPECT_TRUE(m_fs.CopyFile(from, to));
    EXPECT_EQ(Contents(to), "new");
    EXPECT_TRUE(m_fs.CopyFile(from, m_root.Append("created")));
    EXPECT_EQ(Contents(m_root.Append("created")), "new");

    EXPECT_FALSE(m_fs.CopyFile(m_root.Append("missing"), to));
    // The parent folder does not exist, and CopyFile does not make it.
    EXPECT_FALSE(m_fs.CopyFile(from, m_root.Append("missing/to")));
    // The device can be opened but refuses data with "no space left". Three bytes fit in the
    // stream's buffer, so the failure appears only when the destination is closed.
    EXPECT_FALSE(m_fs.CopyFile(from, Base::FilePath("/dev/full"))) << "a failed write is reported";

    // The relative target is resolved from the link's own folder, so alias leads to the source
    // under a different path.
    ASSERT_EQ(symlink("from", m_root.Append("alias").value().c_str()), 0);
    EXPECT_FALSE(m_fs.CopyFile(from, m_root.Append("alias"))) << "copying a file onto itself";
    // Opening alias for writing would have emptied the source; its content shows that the copy was
    // refused before that.
    EXPECT_EQ(Contents(from), "new");
}

TEST_F(FileSystemTest, WriteFileOpenModes)
{
    struct Case {
        // A sum of the mode bits: app 1, ate 2, binary 4, in 8, out 16, trunc 32. Mode 1 lacks out
        // and shows that WriteFile adds it, giving the same result as 17.
        int mode;
        bool written;
        // Modes 24 and 26 differ only in ate: the first writes over the three leading characters,
        // the second starts at the end. For the refused modes 49 and 57 the old content must
        // survive.
        std::string expected;
    };
    // The file holds "old content" before each write of "NEW".
    const Case cases[] = {
        {16, true, "NEW"},
        {48, true, "NEW"},
        {17, true, "old contentNEW"},
        {1, true, "old contentNEW"},
        {24, true, "NEW content"},
        {56, true, "NEW"},
        {25, true, "old contentNEW"},
        {20, true, "NEW"},
        {26, true, "old contentNEW"},
        {49, false, "old content"},
        {57, false, "old content"},
    };
    const Base::FilePath file = m_root.Append("file");
    for (const Case& c : cases) {
        // Restores the starting content, so that no case depends on the one before it.
        Write(file, "old content");
        // The mode is printed on failure to show which case it was.
        EXPECT_EQ(m_fs.WriteFile(file, L"NEW", c.mode), c.written) << c.mode;
        EXPECT_EQ(Contents(file), c.expected) << c.mode;
    }

    EXPECT_TRUE(m_fs.WriteFile(m_root.Append("created"), L"x", 16));
    EXPECT_EQ(Contents(m_root.Append("created")), "x");
}

TEST_F(FileSystemTest, WriteFileReportsWhatItCannotStore)
{
    const Base::FilePath file = m_root.Append("file");
    Write(file, "kept");
    // U+20AC does not fit in one byte. Mode 48 would empty the file on opening, so the kept
    // content proves that the text is refused before that.
    EXPECT_FALSE(m_fs.WriteFile(file, L"\u20ac", 48));
    EXPECT_EQ(Contents(file), "kept");
    EXPECT_FALSE(m_fs.WriteFile(Base::FilePath("/dev/full"), L"text", 48));
    EXPECT_FALSE(m_fs.WriteFile(m_root.Append("missing/file"), L"text", 48));
}

TEST_F(FileSystemTest, ReadFile)
{
    const Base::FilePath file = m_root.Append("file");
    // The byte 0xFF is not valid UTF-8; reading it as U+00FF shows that each byte becomes one
    // character without decoding.
    Write(file, "a\xff");
    std::wstring output = L"previous";
    EXPECT_TRUE(m_fs.ReadFile(file, output));
    EXPECT_EQ(output, L"a\u00ff");
    EXPECT_EQ(m_fs.ReadFile(file).get_value(), L"a\u00ff");

    output = L"previous";
    EXPECT_FALSE(m_fs.ReadFile(m_root.Append("missing"), output));
    EXPECT_EQ(output, L"previous");
    // The bare system message, with no label in front of it.
    EXPECT_EQ(m_fs.ReadFile(m_root.Append("missing")).get_error(), "No such file or directory");
}

TEST_F(FileSystemTest, ListingAFolderAppendsItsEntries)
{
    // Created before the calls under test so that it captures what they log.
    TestSupport::TestLog log;
    ASSERT_FALSE(Base::CreateDirectory(m_root.Append("sub/deeper")).has_error());
    Write(m_root.Append("f1"), "");
    Write(m_root.Append("sub/f2"), "");

    // Starts with an entry already in it, to show that listing appends and does not clear.
    std::vector<Base::FilePath> files{Base::FilePath("kept")};
    m_fs.GetAllFiles(m_root, files);
    // f2 is absent because it lies in a subfolder, and sub because it is a folder.
    EXPECT_EQ(files, (std::vector<Base::FilePath>{Base::FilePath("kept"), m_root.Append("f1")}));
    std::vector<Base::FilePath> folders;
    m_fs.GetAllDirectories(m_root, folders);
    EXPECT_EQ(folders, std::vector<Base::FilePath>{m_root.Append("sub")});

    std::vector<Base::FilePath> none;
    m_fs.GetAllFiles(m_root.Append("f1"), none);
    // A missing path takes the same branch as a plain file: the folder check answers no instead of
    // giving an error.
    m_fs.GetAllFiles(m_root.Append("missing"), none);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(log.Messages(),
        (std::vector<std::string>{
            "FILESYSTEM | GetAllEntries: '" + m_root.value() + "/f1' is not a directory",
            "FILESYSTEM | GetAllEntries: '" + m_root.value() + "/missing' is not a directory",
        }));
}

TEST_F(FileSystemTest, CheckCreateDestinationDirectory)
{
    TestSupport::TestLog log;
    const Base::FilePath source = m_root.Append("source");
    ASSERT_FALSE(Base::CreateDirectory(source).has_error());
    const Base::FilePath file = m_root.Append("file");
    Write(file, "x");

    EXPECT_TRUE(FileSystem::CheckCreateDestinationDirectory(source, file)) << "any existing destination";
    // Neither made nor here exists yet, so the parent has to be created as well.
    EXPECT_TRUE(FileSystem::CheckCreateDestinationDirectory(source, m_root.Append("made/here")));
    EXPECT_TRUE(Base::DirectoryExists(m_root.Append("made/here")));
    EXPECT_FALSE(FileSystem::CheckCreateDestinationDirectory(m_root.Append("missing"), m_root.Append("x")));
    EXPECT_FALSE(FileSystem::CheckCreateDestinationDirectory(file, m_root.Append("x")));
    // Nothing can be created below a plain file, which leads to the branch where making the
    // destination fails.
    EXPECT_FALSE(FileSystem::CheckCreateDestinationDirectory(source, file.Append("x")));
    // Both refused sources were given this destination, so the source is checked before anything
    // is created.
    EXPECT_FALSE(Base::PathExists(m_root.Append("x")));
    // One message for each of the three refusals, in call order; the successful calls log nothing.
    EXPECT_EQ(log.Messages(),
        (std::vector<std::string>{
            "FILESYSTEM | Source directory " + m_root.value() + "/missing does not exist",
            "FILESYSTEM | Source directory " + file.value() + " is not a directory",
            "FILESYSTEM | Failed to create directory '" + file.value() + "/x': create_directories: File exists",
        }));
}

TEST_F(FileSystemTest, CopyDirectoryRecursivelyKeepsExistingFilesAndLinks)
{
    TestSupport::TestLog log;
    const Base::FilePath from = m_root.Append("from");
    ASSERT_FALSE(Base::CreateDirectory(from.Append("a/b")).has_error());
    Write(from.Append("a/b/f"), "new");
    Write(from.Append("top"), "new top");
    // The target text is relative, so the copied link can be compared exactly and leads to the
    // copied file inside the new tree.
    ASSERT_EQ(symlink("a/b/f", from.Append("link").value().c_str()), 0);
    const Base::FilePath to = m_root.Append("to");
    ASSERT_FALSE(Base::CreateDirectory(to).has_error());
    Write(to.Append("top"), "old top");

    // True although top cannot be copied, since a single failed entry does not change the answer.
    EXPECT_TRUE(FileSystem::CopyDirectoryRecursively(from, to));
    EXPECT_EQ(Contents(to.Append("a/b/f")), "new");
    EXPECT_EQ(Contents(to.Append("top")), "old top");
    // readlink adds no terminator; the zeroed array and the byte held back below provide it.
    char target[32] = {};
    ASSERT_GT(readlink(to.Append("link").value().c_str(), target, sizeof(target) - 1), 0);
    EXPECT_STREQ(target, "a/b/f");
    EXPECT_EQ(log.Messages(),
        std::vector<std::string>{"FILESYSTEM | Failed when copying from '" + from.value() + "/top' to '" + to.value() +
            "/top': CopyDirectoryExcl: File exists"});

    // Placed after the log comparison, because this call logs a message of its own.
    EXPECT_FALSE(FileSystem::CopyDirectoryRecursively(m_root.Append("missing"), m_root.Append("other")));
}

TEST_F(FileSystemTest, DeleteReadOnlyTreeLeavesLinkTargetsAlone)
{
    const Base::FilePath outside = m_root.Append("outside");
    Write(outside, "keep");
    // Read-only, so that a permission change made through the link would be visible afterwards.
    ASSERT_EQ(chmod(outside.value().c_str(), 0444), 0);
    const Base::FilePath tree = m_root.Append("tree");
    ASSERT_FALSE(Base::CreateDirectory(tree.Append("sub")).has_error());
    Write(tree.Append("sub/ro"), "x");
    ASSERT_EQ(chmod(tree.Append("sub/ro").value().c_str(), 0444), 0);
    ASSERT_EQ(symlink(outside.value().c_str(), tree.Append("link").value().c_str()), 0);

    FileSystem::DeleteReadOnlyDirAndFilesRecursively(tree);
    EXPECT_FALSE(Base::PathExists(tree));
    EXPECT_EQ(Contents(outside), "keep");
    // Had the link been followed, the added write bits would have made this 0666.
    EXPECT_EQ(ModeOf(outside), 0444u);
}

TEST_F(FileSystemTest, SmallQueries)
{
    Write(m_root.Append("f"), "123");
    EXPECT_TRUE(m_fs.FileExists(m_root.Append("f")));
    EXPECT_EQ(m_fs.GetFileSize(m_root.Append("f")), 3);
    EXPECT_EQ(m_fs.GetLauncherName(), L"");
    EXPECT_FALSE(m_fs.DeleteFile(m_root.Append("f")).has_error());
    EXPECT_FALSE(m_fs.FileExists(m_root.Append("f")));
    ASSERT_FALSE(Base::CreateDirectory(m_root.Append("d/e")).has_error());
    // d still holds e, so removing it as a single entry is refused, while DeleteDirectory below
    // takes both.
    EXPECT_EQ(m_fs.DeleteFile(m_root.Append("d")).get_error(), "remove: Directory not empty");
    EXPECT_FALSE(m_fs.DeleteDirectory(m_root.Append("d")).has_error());
    EXPECT_FALSE(m_fs.FileExists(m_root.Append("d")));
}

}  // namespace
