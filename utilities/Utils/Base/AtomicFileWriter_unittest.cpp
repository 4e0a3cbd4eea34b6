#include "Utils/Base/AtomicFileWriter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "FileText.h"
#include "TempFolder.h"

namespace Base {
namespace {

using TestSupport::ReadFileText;

mode_t Mode(const std::filesystem::path& path)
{
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

TEST(AtomicFileWriterTest, ReplacesTheFileKeepingItsMode)
{
    TestSupport::TempFolder folder;
    const std::filesystem::path path = folder.Path() / "doc";

    ASSERT_FALSE(WriteFileAtomically(FilePath(path.string()), "first", 0640).has_error());
    EXPECT_EQ(ReadFileText(path), "first");
    EXPECT_EQ(Mode(path), 0640u);

    std::filesystem::permissions(path, std::filesystem::perms(0600));
    ASSERT_FALSE(WriteFileAtomically(FilePath(path.string()), std::string("second\0x", 8), 0644).has_error());
    EXPECT_EQ(ReadFileText(path), std::string("second\0x", 8));
    EXPECT_EQ(Mode(path), 0600u);

    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1)
        << "no temporary file is left behind";
}

TEST(AtomicFileWriterTest, FailureLeavesTheOldFile)
{
    TestSupport::TempFolder folder;
    const std::filesystem::path path = folder.Path() / "doc";
    std::ofstream(path) << "old";

    // A folder in the way of the rename: everything before it succeeded.
    const std::filesystem::path blocked = folder.Path() / "blocked";
    std::filesystem::create_directories(blocked / "entry");
    const util::VoidOrError renameFailed = WriteFileAtomically(FilePath(blocked.string()), "new", 0644);
    ASSERT_TRUE(renameFailed.has_error());
    EXPECT_EQ(renameFailed.get_error(), "rename: Is a directory");

    const util::VoidOrError noFolder =
        WriteFileAtomically(FilePath((folder.Path() / "missing" / "doc").string()), "new", 0644);
    ASSERT_TRUE(noFolder.has_error());
    EXPECT_EQ(noFolder.get_error(), "mkstemp: No such file or directory");

    EXPECT_EQ(ReadFileText(path), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 2);
}

}  // namespace
}  // namespace Base
