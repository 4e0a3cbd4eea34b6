/*
 * Runs TempFileImpl on the real file system: a test reserves a name, may put a file or folder
 * there, ends the ownership by scope, Shutdown, Release or move, and then looks at what is left on
 * disk. Log and assertion recorders show whether a step was quiet or reported. Where an object
 * drops a name without removing it, as on move assignment or a second Initialize, the test deletes
 * that private folder itself.
 */
#include "Utils/Base/TempFileImpl.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include <fstream>

#include "AssertRecorder.h"
#include "ScopedEnvironment.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "Unprivileged.h"
#include "Utils/Base/FileUtil.h"
#include "Utils/FileSystem/FileSystem.h"

namespace Base {
namespace {

TempFileImpl MakeTempFile()
{
    return TempFileImpl(std::make_unique<FileSystem>());
}

TEST(TempFileTest, ReservedPathIsRemovedWithItsPrivateFolder)
{
    TestSupport::TestLog log;
    FilePath name;
    {
        std::unique_ptr<TempFile> temp = TempFile::Create();
        EXPECT_FALSE(temp->is_initialized());
        ASSERT_FALSE(temp->Initialize().has_error());
        ASSERT_TRUE(temp->is_initialized());
        // The name is copied out because the disk is checked after the object is gone.
        name = temp->file_name();
        EXPECT_FALSE(PathExists(name)) << "nothing is created at the name";
        EXPECT_TRUE(DirectoryExists(name.DirName()));
        // The unnamed stream is closed at the end of this statement, so the file is complete
        // before the scope ends and the destructor removes it.
        std::ofstream(name.value()) << "staged";
    }
    EXPECT_FALSE(PathExists(name));
    EXPECT_FALSE(PathExists(name.DirName()));
    EXPECT_TRUE(log.Messages().empty());
}

TEST(TempFileTest, UnusedNameAndFolderAtTheNameAreRemovedQuietly)
{
    TestSupport::TestLog log;
    TempFileImpl unused = MakeTempFile();
    ASSERT_FALSE(unused.Initialize().has_error());
    const FilePath unusedName = unused.file_name();
    EXPECT_FALSE(unused.Shutdown().has_error());
    EXPECT_FALSE(PathExists(unusedName.DirName()));

    TempFileImpl folder = MakeTempFile();
    ASSERT_FALSE(folder.Initialize().has_error());
    // Creating "a/b" also makes the folder at the reserved name, so the removal has to cope with a
    // nested tree there.
    ASSERT_FALSE(CreateDirectory(folder.file_name().Append("a/b")).has_error());
    const FilePath folderName = folder.file_name();
    EXPECT_FALSE(folder.Shutdown().has_error());
    EXPECT_FALSE(PathExists(folderName.DirName()));
    EXPECT_TRUE(log.Messages().empty());
}

TEST(TempFileTest, ShutdownGivesTheNameUp)
{
    TestSupport::AssertRecorder asserts;
    TempFileImpl temp = MakeTempFile();
    EXPECT_FALSE(temp.Shutdown().has_error()) << "nothing to do before Initialize";
    ASSERT_FALSE(temp.Initialize().has_error());
    EXPECT_FALSE(temp.Shutdown().has_error());
    EXPECT_FALSE(temp.is_initialized());
    EXPECT_FALSE(temp.Shutdown().has_error());
    // This check has to come before the file_name() call below, which raises a report on purpose.
    EXPECT_TRUE(asserts.Reports().empty());

    EXPECT_TRUE(temp.file_name().empty());
    ASSERT_EQ(asserts.Reports().size(), 1u);
    EXPECT_EQ(asserts.Reports()[0].expression, "is_initialized()");
}

TEST(TempFileTest, AMoveHandsTheNameOver)
{
    TempFileImpl source = MakeTempFile();
    ASSERT_FALSE(source.Initialize().has_error());
    const FilePath name = source.file_name();
    std::ofstream(name.value()) << "x";
    {
        TempFileImpl target(std::move(source));
        // Reading the source after the move is intended: the class promises that it is left
        // without a name.
        EXPECT_FALSE(source.is_initialized());
        EXPECT_EQ(target.file_name(), name);
    }
    EXPECT_FALSE(PathExists(name.DirName()));

    TempFileImpl kept = MakeTempFile();
    ASSERT_FALSE(kept.Initialize().has_error());
    const FilePath keptName = kept.file_name();
    {
        TempFileImpl other = MakeTempFile();
        ASSERT_FALSE(other.Initialize().has_error());
        const FilePath otherName = other.file_name();
        // kept already holds a name here, so the assignment drops keptName and its folder stays on
        // disk. When other goes out of scope it has no name left and removes nothing.
        kept = std::move(other);
        EXPECT_EQ(kept.file_name(), otherName);
        EXPECT_TRUE(PathExists(keptName.DirName())) << "the replaced name is dropped, not removed";
    }
    EXPECT_FALSE(kept.Shutdown().has_error());
    // No object holds keptName any more, so the folder is deleted by hand.
    EXPECT_FALSE(DeletePathRecursively(keptName.DirName()).has_error());
}

TEST(TempFileTest, ANameInAGivenFolderKeptAfterRelease)
{
    TestSupport::TempFolder folder;
    const FilePath given(folder.Path().string());
    FilePath released;
    {
        TempFileImpl temp = MakeTempFile();
        ASSERT_FALSE(temp.InitializeIn(given).has_error());
        // The reserved path lies two levels below the given folder: given, then the private
        // folder, then the name.
        EXPECT_EQ(temp.file_name().DirName().DirName(), given);
        std::ofstream(temp.file_name().value()) << "kept";
        released = temp.Release();
        EXPECT_FALSE(temp.is_initialized());
    }
    // The object has been destroyed by now; the file survives because Release took the name away
    // from it first.
    EXPECT_TRUE(PathExists(released));

    TempFileImpl missing = MakeTempFile();
    EXPECT_EQ(missing.InitializeIn(given.Append("missing")).get_error(), "Unable to obtain an unique file name");
}

TEST(TempFileTest, SecondInitializeIsReported)
{
    TestSupport::AssertRecorder asserts;
    TempFileImpl temp = MakeTempFile();
    ASSERT_FALSE(temp.Initialize().has_error());
    const FilePath first = temp.file_name();
    // The second call is reported but still succeeds, with a new name in place of the old one.
    ASSERT_FALSE(temp.Initialize().has_error());
    EXPECT_NE(temp.file_name(), first);
    ASSERT_EQ(asserts.Reports().size(), 1u);
    EXPECT_EQ(asserts.Reports()[0].expression, "!is_initialized()");
    EXPECT_FALSE(DeletePathRecursively(first.DirName()).has_error());

    // A null file system is reported by the constructor. The destructor then returns early because
    // no name was reserved, so the null pointer is not used.
    TempFileImpl nothing(nullptr);
    ASSERT_EQ(asserts.Reports().size(), 2u);
    EXPECT_EQ(asserts.Reports()[1].expression, "fs_");
}

TEST(TempFileTest, NoNameWithoutAUsableTemporaryFolder)
{
    TestSupport::TestLog log;
    TempFileImpl temp = MakeTempFile();
    // The lambda limits the changed TMPDIR to the Initialize call, so the checks below run outside
    // it.
    const util::VoidOrError result = [&] {
        TestSupport::ScopedEnvironment unusable({{"TMPDIR", "/nonexistent-temporary-folder"}});
        return temp.Initialize();
    }();

    ASSERT_TRUE(result.has_error());
    EXPECT_EQ(result.get_error(), "Unable to obtain an unique file name");
    EXPECT_FALSE(temp.is_initialized());
    ASSERT_EQ(log.Messages().size(), 1u);
    // rfind with position 0 can match at the start alone, which makes this a prefix test that
    // leaves the system's own reason open.
    EXPECT_EQ(log.Messages()[0].rfind("TEMP_FILE | Failed to create temporary file: temp_directory_path: ", 0), 0u)
        << log.Messages()[0];
}

TEST(TempFileTest, FailedRemovalIsReturned)
{
    const TestSupport::UnprivilegedFolder folder;
    // The body runs without privileges because root is not stopped by the folder's mode bits, and
    // the removal would then succeed. The outcome comes back as a number, 0 for success.
    const int result = TestSupport::RunUnprivileged([&] {
        const TestSupport::ScopedEnvironment temporary({{"TMPDIR", folder.Path().c_str()}});
        TempFileImpl temp = MakeTempFile();
        if (temp.Initialize().has_error()) {
            return 1;
        }
        const FilePath name = temp.file_name();
        std::ofstream(name.value()) << "x";
        // Without write permission on the private folder, the file inside it cannot be unlinked.
        chmod(name.DirName().value().c_str(), 0500);
        const util::VoidOrError result = temp.Shutdown();
        const bool reported = result.has_error() &&
            result.get_error() ==
                "Temporary file '" + name.value() + "': Failed to remove file: remove_all: Permission denied";
        // Write permission must be back before the cleanup, which would otherwise fail in the same
        // way as Shutdown.
        chmod(name.DirName().value().c_str(), 0700);
        const bool cleaned = !DeletePathRecursively(name.DirName()).has_error();
        return reported && cleaned && !temp.is_initialized() ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace Base
