/*
 * Runs the file operations on real files in a folder of the test's own and compares results and
 * exact error texts. Write and Contents use the test support helpers and not the functions under
 * test, so WriteFile and ReadFileToString are checked against an independent view of the bytes. In
 * the tables that hold results, the operations run while the table is being built, before the loop
 * looks at any of them. The expected texts are the system's English messages, so they depend on
 * platform and locale.
 */
#include "Utils/Base/FileUtil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <string>

#include "AssertRecorder.h"
#include "FileText.h"
#include "TestLog.h"
#include "Unprivileged.h"

namespace Base {
namespace {

std::string Contents(const FilePath& path)
{
    return TestSupport::ReadFileText(path.value());
}

void Write(const FilePath& path, const std::string& text)
{
    TestSupport::WriteFileText(path.value(), text);
}

// A copy's result with its error as text alone, and its number checked
// against that text.
util::VoidOrError AsText(const util::VoidOrErrorOf<FileError>& copied)
{
    if (!copied.has_error()) {
        return util::Success();
    }
    const FileError error = copied.get_error();
    // Ties number and text together: ENOENT must come with a text ending in ": No such file or
    // directory". EXPECT is used because ASSERT cannot return from a function that has a result.
    EXPECT_TRUE(error.text.ends_with(std::string(": ") + std::strerror(error.code))) << error.code << " " << error.text;
    return util::MakeError(error.text);
}

class FileUtilTest : public ::testing::Test {
protected:
    // The test's own folder, where an unprivileged check can reach it
    // whatever the temporary folder's mode.
    TestSupport::UnprivilegedFolder m_folder{TestSupport::UnprivilegedFolder::Owner::ThisProcess};
    // Must stay declared after m_folder, since members are initialised in the order of their
    // declaration and this one reads the folder's path.
    const FilePath m_root{m_folder.Path().string()};
};

TEST_F(FileUtilTest, KindsOfPath)
{
    const FilePath file = m_root.Append("file");
    Write(file, "x");
    const FilePath dangling = m_root.Append("dangling");
    // A relative link target is resolved from the link's own folder, so this points at
    // m_root/missing, which is never created.
    ASSERT_EQ(symlink("missing", dangling.value().c_str()), 0);
    const FilePath linkToFolder = m_root.Append("linkToFolder");
    ASSERT_EQ(symlink(m_root.value().c_str(), linkToFolder.value().c_str()), 0);

    struct Case {
        FilePath path;
        bool exists;
        bool isDirectory;
        const char* isRegularFile;  // "yes", "no" or the error text
    };
    // A path below a regular file fails with "Not a directory". IsDirectory treats that like a
    // missing path and answers false, while IsRegularFile passes the message on.
    const Case cases[] = {
        {m_root, true, true, "no"},
        {file, true, false, "yes"},
        {linkToFolder, true, true, "no"},
        {m_root.Append("missing"), false, false, "No such file or directory"},
        {dangling, false, false, "No such file or directory"},
        {file.Append("below"), false, false, "Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.value());
        EXPECT_EQ(PathExists(c.path), c.exists);
        EXPECT_EQ(DirectoryExists(c.path), c.exists && c.isDirectory);
        const util::BoolOrError isDirectory = IsDirectory(c.path);
        ASSERT_TRUE(isDirectory.has_value()) << isDirectory.get_error();
        EXPECT_EQ(isDirectory.get_value(), c.isDirectory);
        const util::BoolOrError isRegular = IsRegularFile(c.path);
        // Folds the three outcomes, error, true and false, into one text so that a single column
        // can describe them.
        EXPECT_EQ(
            isRegular.has_error() ? isRegular.get_error() : (isRegular.get_value() ? "yes" : "no"), c.isRegularFile);
    }
}

TEST_F(FileUtilTest, EmptinessOfFoldersAndFiles)
{
    const FilePath folder = m_root.Append("folder");
    ASSERT_FALSE(CreateDirectory(folder).has_error());
    // Has to come before the first Write, which gives the folder an entry.
    EXPECT_TRUE(IsDirectoryEmpty(folder).get_value());
    Write(folder.Append("empty.txt"), "");
    EXPECT_FALSE(IsDirectoryEmpty(folder).get_value());
    // A file counts as empty by its size, while the folder around it is not empty because it has
    // an entry.
    EXPECT_TRUE(IsDirectoryEmpty(folder.Append("empty.txt")).get_value());
    Write(folder.Append("full.txt"), "x");
    EXPECT_FALSE(IsDirectoryEmpty(folder.Append("full.txt")).get_value());
}

TEST_F(FileUtilTest, FailuresComeBackAsLabelledSystemMessages)
{
    const FilePath file = m_root.Append("file");
    Write(file, "x");
    const FilePath full = m_root.Append("full");
    ASSERT_FALSE(CreateDirectory(full.Append("sub")).has_error());
    const FilePath missing = m_root.Append("missing");

    struct Case {
        const char* what;
        util::VoidOrError result;
        std::string error;
    };
    // Several rows share the target "to"; that works because their sources are missing, so none of
    // them should create it. CopyDirectoryExcl has no self-copy check, and its "File exists" comes
    // from the copy itself.
    const Case cases[] = {
        {"remove of a folder with entries", DeleteFile(full), "remove: Directory not empty"},
        {"create_directories below a file", CreateDirectory(file.Append("sub")), "create_directories: File exists"},
        {"rename of a missing path", Move(missing, m_root.Append("to")), "rename: No such file or directory"},
        {"CopyFile of a missing file", CopyFile(missing, m_root.Append("to")), "CopyFile: No such file or directory"},
        {"copy of a missing tree", AsText(CopyTree(missing, m_root.Append("to"))), "copy: No such file or directory"},
        {"CopyDirectory of a missing folder", CopyDirectory(missing, m_root.Append("to"), true),
            "CopyDirectory: No such file or directory"},
        {"CopyDirectoryExcl onto a file", CopyDirectoryExcl(file, file, false), "CopyDirectoryExcl: File exists"},
        {"CopyDirectorySkip of a missing folder", CopyDirectorySkip(missing, m_root.Append("to"), false),
            "CopyDirectorySkip: No such file or directory"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.result.has_error()) << c.what;
        EXPECT_EQ(c.result.get_error(), c.error) << c.what;
    }

    // IsDirectory answers false without an error for a missing path, so the label is that of the
    // second step.
    EXPECT_EQ(IsDirectoryEmpty(missing).get_error(), "is_empty: No such file or directory");
    EXPECT_EQ(ReadFileToString(missing).get_error(), "IsRegularFile: No such file or directory");
    EXPECT_EQ(ReadFileToString(full).get_error(), full.value() + " does not exist");
    EXPECT_EQ(GetFileSystemInfo(m_root).get_error(), "Not implemented");
}

TEST_F(FileUtilTest, RemovalOfMissingPathsSucceeds)
{
    // The first two calls find nothing to remove and the third finds the folder already there;
    // each counts as success because the wanted state holds.
    const FilePath missing = m_root.Append("missing");
    EXPECT_FALSE(DeleteFile(missing).has_error());
    EXPECT_FALSE(DeletePathRecursively(missing).has_error());
    EXPECT_FALSE(CreateDirectory(m_root).has_error()) << "an existing folder is success";
}

TEST_F(FileUtilTest, RemovalOfATreeKeepsWhatALinkPointsAt)
{
    const FilePath outside = m_root.Append("outside");
    ASSERT_FALSE(CreateDirectory(outside).has_error());
    Write(outside.Append("keep"), "k");
    const FilePath tree = m_root.Append("tree");
    ASSERT_FALSE(CreateDirectory(tree.Append("a/b")).has_error());
    // The link leads out of the tree by an absolute path. A removal that followed it would delete
    // outside/keep, which the last check would notice.
    ASSERT_EQ(symlink(outside.value().c_str(), tree.Append("a/link").value().c_str()), 0);

    ASSERT_FALSE(DeletePathRecursively(tree).has_error());
    EXPECT_FALSE(PathExists(tree));
    EXPECT_EQ(Contents(outside.Append("keep")), "k");
}

TEST_F(FileUtilTest, CopiesReplaceSkipOrRefuseExistingFiles)
{
    const FilePath from = m_root.Append("from");
    ASSERT_FALSE(CreateDirectory(from.Append("sub")).has_error());
    Write(from.Append("sub/f"), "new");

    const FilePath copied = m_root.Append("copied");
    ASSERT_FALSE(CopyDirectory(from, copied, true).has_error());
    Write(copied.Append("sub/f"), "changed");
    // The target folder now exists, and the contents must be merged into it: the file is expected
    // again at copied/sub/f, not one level deeper under the source's name.
    ASSERT_FALSE(CopyDirectory(from, copied, true).has_error()) << "a second copy replaces";
    EXPECT_EQ(Contents(copied.Append("sub/f")), "new");

    // Added only after the CopyDirectory calls, so the link takes part in the CopyTree and
    // CopyDirectorySkip copies below.
    ASSERT_EQ(symlink("sub/f", from.Append("link").value().c_str()), 0);

    const FilePath replaced = m_root.Append("replaced");
    ASSERT_FALSE(CreateDirectory(replaced.Append("sub")).has_error());
    // Longer than "new", so leftover bytes would show if the old file were not emptied.
    Write(replaced.Append("sub/f"), "old content");
    ASSERT_FALSE(CopyTree(from, replaced).has_error());
    EXPECT_EQ(Contents(replaced.Append("sub/f")), "new");
    char target[64] = {};
    // readlink writes no terminating null; the zeroed buffer and the size reduced by one guarantee
    // it. The expected "sub/f" is the link's own text, not a resolved path.
    ASSERT_GT(readlink(replaced.Append("link").value().c_str(), target, sizeof(target) - 1), 0);
    EXPECT_STREQ(target, "sub/f") << "links are copied as links";

    const FilePath skipped = m_root.Append("skipped");
    ASSERT_FALSE(CreateDirectory(skipped.Append("sub")).has_error());
    // The existing file differs from the source's "new", so keeping "old" proves that it was
    // skipped.
    Write(skipped.Append("sub/f"), "old");
    ASSERT_FALSE(CopyDirectorySkip(from, skipped, true).has_error());
    EXPECT_EQ(Contents(skipped.Append("sub/f")), "old");

    const FilePath single = m_root.Append("single");
    Write(single, "a much longer old text");
    ASSERT_FALSE(CopyFile(from.Append("sub/f"), single).has_error());
    EXPECT_EQ(Contents(single), "new");
}

TEST_F(FileUtilTest, CopyingOntoItselfIsRefusedAndLosesNothing)
{
    const FilePath folder = m_root.Append("folder");
    ASSERT_FALSE(CreateDirectory(folder).has_error());
    const FilePath file = folder.Append("file");
    Write(file, "content");
    const FilePath alias = m_root.Append("alias");
    // Resolved from m_root, this names folder/file, so the link and the file are the same file
    // under two paths.
    ASSERT_EQ(symlink("folder/file", alias.value().c_str()), 0);

    struct Case {
        const char* what;
        util::VoidOrError result;
        std::string error;
    };
    // All the copies have run by the time the loop reads the file, so content lost in any one of
    // them shows from the first row on.
    const Case cases[] = {
        {"CopyFile", CopyFile(file, file), "CopyFile: File exists"},
        {"CopyFile through a link", CopyFile(file, alias), "CopyFile: File exists"},
        {"CopyDirectory of a file", CopyDirectory(file, file, false), "CopyDirectory: File exists"},
        {"CopyDirectory of a folder", CopyDirectory(folder, folder, true), "CopyDirectory: File exists"},
        {"CopyTree", AsText(CopyTree(file, file)), "copy: File exists"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.result.has_error()) << c.what;
        EXPECT_EQ(c.result.get_error(), c.error) << c.what;
        EXPECT_EQ(Contents(file), "content") << c.what;
    }
}

TEST_F(FileUtilTest, MoveReplacesTheTarget)
{
    const FilePath from = m_root.Append("from");
    const FilePath to = m_root.Append("to");
    Write(from, "moved");
    // The target must exist beforehand, since replacing it is what the test is about.
    Write(to, "old");
    ASSERT_FALSE(Move(from, to).has_error());
    EXPECT_FALSE(PathExists(from));
    EXPECT_EQ(Contents(to), "moved");
}

TEST_F(FileUtilTest, WideTextHoldsOneBytePerCharacter)
{
    std::wstring every;
    // Covers all 256 storable characters, among them the null and the line-ending characters,
    // which must come through unchanged.
    for (wchar_t c = 0; c <= 0xFF; ++c) {
        every.push_back(c);
    }
    const FilePath file = m_root.Append("text");
    ASSERT_FALSE(WriteFile(file, every).has_error());
    // UTF-8 would need 384 bytes here: one for each of the first 128 characters and two for each
    // of the other 128.
    EXPECT_EQ(Contents(file).size(), 256u);
    EXPECT_EQ(ReadFileToString(file).get_value(), every);

    ASSERT_FALSE(WriteFile(file, L"short").has_error());
    EXPECT_EQ(Contents(file), "short") << "an existing file is emptied first";
}

TEST_F(FileUtilTest, WideTextThatCannotBeStoredIsRefusedAndTheFileKept)
{
    const FilePath file = m_root.Append("text");
    Write(file, "previous");
    const util::VoidOrError result = WriteFile(file, L"ab\u0100c");
    ASSERT_TRUE(result.has_error());
    EXPECT_EQ(result.get_error(), "Character U+0100 at position 2 cannot be stored in one byte");
    EXPECT_EQ(Contents(file), "previous");
}

TEST_F(FileUtilTest, WriteFailuresAreReported)
{
    // Linux's /dev/full opens normally and fails writes with ENOSPC, so this covers a failure
    // after the open; the missing folder below covers a failing open.
    const util::VoidOrError full = WriteFile(FilePath("/dev/full"), L"text");
    ASSERT_TRUE(full.has_error());
    EXPECT_EQ(full.get_error(), "No space left on device");
    EXPECT_EQ(WriteFile(m_root.Append("missing/file"), L"x").get_error(), "No such file or directory");
}

TEST_F(FileUtilTest, UnreadableFileGivesTheSystemMessage)
{
    const FilePath file = m_root.Append("secret");
    Write(file, "x");
    // With mode 0 no ordinary user may read the file, but root still could, which is why the read
    // runs unprivileged.
    ASSERT_EQ(chmod(file.value().c_str(), 0), 0);
    // Lets another user pass through the folder, so that the refusal comes from the file. Reading
    // the status needs no permission on the file itself, so IsRegularFile succeeds and the message
    // has no "IsRegularFile: " in front.
    ASSERT_EQ(chmod(m_root.value().c_str(), 0755), 0);
    const int result = TestSupport::RunUnprivileged([&] {
        const util::ValueOrError<std::wstring> text = ReadFileToString(file);
        // The outcome is handed back as a number, 0 only for exactly the expected message.
        return text.has_error() && text.get_error() == "Permission denied" ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
}

TEST_F(FileUtilTest, FileSizeAndItsFailure)
{
    // Created before the calls so that it is in place when the failing one logs.
    TestSupport::TestLog log;
    const FilePath file = m_root.Append("file");
    Write(file, "12345");
    EXPECT_EQ(GetFileSize(file), 5);
    EXPECT_EQ(GetFileSize(m_root.Append("missing")), std::nullopt);
    // Exactly one record is expected, so the successful call must log nothing.
    EXPECT_EQ(log.Messages(),
        std::vector<std::string>{"FILE_PATH | Failed to get size of file: '" + m_root.value() +
            "/missing' with error: No such file or directory"});
}

TEST_F(FileUtilTest, WorkingDirectoryAndRealPath)
{
    FilePath before;
    ASSERT_TRUE(GetCurrentDirectory(&before));
    // The system reports the working directory with links resolved, so it is compared with the
    // real path; m_root itself may lead through a link.
    const FilePath real = GetRealPath(m_root);
    ASSERT_FALSE(real.empty());
    ASSERT_TRUE(SetCurrentDirectory(m_root));
    FilePath now;
    EXPECT_TRUE(GetCurrentDirectory(&now));
    EXPECT_EQ(now, real);
    // The working directory is shared by the whole process, and later tests would otherwise run
    // inside this test's folder.
    EXPECT_TRUE(SetCurrentDirectory(before));
    EXPECT_FALSE(SetCurrentDirectory(m_root.Append("missing")));

    ASSERT_FALSE(CreateDirectory(m_root.Append("a")).has_error());
    ASSERT_EQ(symlink("a", m_root.Append("link").value().c_str()), 0);
    // The link leads to "a", ".." goes from there back to the root folder, and the last part
    // enters "a" again.
    EXPECT_EQ(GetRealPath(m_root.Append("link/../a")), real.Append("a"));
    EXPECT_TRUE(GetRealPath(m_root.Append("missing")).empty());
}

TEST_F(FileUtilTest, TemporaryNameLiesInAPrivateFolderOfItsOwn)
{
    FilePath first;
    FilePath second;
    ASSERT_TRUE(CreateTemporaryFileName(&first));
    ASSERT_TRUE(CreateTemporaryFileName(&second));
    EXPECT_NE(first.DirName(), second.DirName());
    for (const FilePath& name : {first, second}) {
        SCOPED_TRACE(name.value());
        // Four digits and then three groups of a dash and four more make 19 characters.
        EXPECT_TRUE(std::regex_match(name.BaseName().value(), std::regex("[0-9a-f]{4}(-[0-9a-f]{4}){3}")));
        EXPECT_FALSE(PathExists(name));
        // Two steps up lead from the name through the private folder to the temporary folder. That
        // one may be configured with a final '/', which DirName does not return, and equality is
        // byte for byte.
        EXPECT_EQ(name.DirName().DirName(), GetTempDir().get_value().StripTrailingSeparators());
        struct stat info { };
        // lstat does not follow links, so a link to a folder would fail the check below.
        ASSERT_EQ(lstat(name.DirName().value().c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        // DeleteFile removes only an empty folder, so this cleans up and also proves that nothing
        // was created inside.
        EXPECT_FALSE(DeleteFile(name.DirName()).has_error());
    }
}

TEST(FileSystemInfoTest, ToDict)
{
    // The two escaped bytes are the UTF-8 form of U+00E9. Widening byte by byte would give two
    // characters, so the comparison below shows that the name is really decoded.
    const QelValue::Dict dict = FileSystemInfo{"apfs \xc3\xa9", true}.ToDict();
    EXPECT_EQ(*dict.FindString(L"name"), L"apfs \u00e9");
    EXPECT_EQ(dict.FindBool(L"supports_acl"), true);
}

TEST_F(FileUtilTest, UniqueFileNameJoinsPrefixNameAndSuffix)
{
    FilePath name;
    // The prefix holds the folder and the start of the name, joined as text; nothing is created in
    // /tmp.
    ASSERT_TRUE(CreateUniqueFileName("/tmp/x_", ".txt", &name));
    EXPECT_TRUE(std::regex_match(name.value(), std::regex("/tmp/x_[0-9a-f]{4}(-[0-9a-f]{4}){3}\\.txt")));

    // Must exist before the call with a null output, whose failed assertion it records.
    TestSupport::AssertRecorder asserts;
    EXPECT_FALSE(CreateUniqueFileName("a", "b", nullptr));
    ASSERT_EQ(asserts.Reports().size(), 1u);
    // The recorded expression is the source text inside QEL_ASSERT, so renaming that parameter in
    // CreateUniqueFileName changes this value.
    EXPECT_EQ(asserts.Reports()[0].expression, "path");
}

}  // namespace
}  // namespace Base
