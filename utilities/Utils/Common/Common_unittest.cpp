/*
 * Checks the file helpers against real files in a folder made for each test, and the text and
 * integer helpers with tables and small buffers. Cases that depend on denied permissions run
 * through RunUnprivileged, since a root process would pass the permission bits. Failure texts are
 * compared word for word through TestLog, so changing a log message means changing it here too.
 */
#include "Utils/Common/Common.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "AssertRecorder.h"
#include "FileText.h"
#include "TestLog.h"
#include "Unprivileged.h"
#include "Utils/Base/FileUtil.h"

namespace Utils::Common {
namespace {

std::string Contents(const Base::FilePath& path)
{
    return TestSupport::ReadFileText(path.value());
}

void Write(const Base::FilePath& path, const std::string& text)
{
    TestSupport::WriteFileText(path.value(), text);
}

class CommonTest : public ::testing::Test {
protected:
    // The test's own folder, where an unprivileged check can reach it
    // whatever the temporary folder's mode.
    TestSupport::UnprivilegedFolder m_folder{TestSupport::UnprivilegedFolder::Owner::ThisProcess};
    // Must stay declared after m_folder, whose path it reads: members are initialized in
    // declaration order.
    const Base::FilePath m_root{m_folder.Path().string()};
};

TEST_F(CommonTest, ReadFileReplacesTheOutputOnlyForAReadableFile)
{
    const Base::FilePath file = m_root.Append("file");
    // The single byte 0xe9 is not valid UTF-8 by itself. It has to arrive as the one character
    // U+00E9, which shows that bytes are widened one by one.
    Write(file, "caf\xe9");
    std::wstring output = L"previous";
    ASSERT_TRUE(ReadFile(file, output));
    EXPECT_EQ(output, L"caf\u00e9");

    output = L"previous";
    EXPECT_FALSE(ReadFile(m_root.Append("missing"), output));
    EXPECT_FALSE(ReadFile(m_root, output));
    EXPECT_EQ(output, L"previous");
}

TEST_F(CommonTest, ReadFileOfAFileThatCannotBeOpenedFails)
{
    const Base::FilePath file = m_root.Append("secret");
    Write(file, "x");
    ASSERT_EQ(chmod(file.value().c_str(), 0), 0);
    // The folder must be open to the unprivileged user, otherwise the read would fail at the
    // folder and not at the file with mode 0.
    ASSERT_EQ(chmod(m_root.value().c_str(), 0755), 0);
    const int result = TestSupport::RunUnprivileged([&] {
        std::wstring output = L"previous";
        // The outcome travels as a number: 0 when the read failed and the output kept its text, 1
        // otherwise.
        return !ReadFile(file, output) && output == L"previous" ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
}

TEST_F(CommonTest, CopyFileHonoursOverwrite)
{
    TestSupport::TestLog log;
    const Base::FilePath from = m_root.Append("from");
    const Base::FilePath to = m_root.Append("to");
    Write(from, "new");
    Write(to, "old");

    EXPECT_FALSE(CopyFile(from, to, false));
    EXPECT_EQ(Contents(to), "old");
    EXPECT_TRUE(CopyFile(from, to, true));
    EXPECT_EQ(Contents(to), "new");
    EXPECT_TRUE(CopyFile(from, m_root.Append("fresh"), false));
    EXPECT_EQ(Contents(m_root.Append("fresh")), "new");
    EXPECT_FALSE(CopyFile(m_root, to, true));
    // A missing source gets past the folder check and fails in Base::CopyFile, as the reason in
    // the last expected message shows.
    EXPECT_FALSE(CopyFile(m_root.Append("missing"), to, true));

    // Five copies leave three messages, in call order: the successful ones log nothing.
    EXPECT_EQ(log.Messages(),
        (std::vector<std::string>{
            "COMMON | Failed when copying from '" + from.value() + "' to '" + to.value() +
                "': the destination already exists",
            "COMMON | Not a file: " + m_root.value(),
            "COMMON | Failed when copying from '" + m_root.value() + "/missing' to '" + to.value() +
                "': CopyFile: No such file or directory",
        }));
}

TEST_F(CommonTest, CreateDirectoryIfNeeded)
{
    std::wstring error;
    EXPECT_TRUE(CreateDirectoryIfNeeded(m_root, &error));
    // Neither "a" nor "a/b" exists yet, so the parent has to be created as well.
    EXPECT_TRUE(CreateDirectoryIfNeeded(m_root.Append("a/b"), &error));
    EXPECT_TRUE(Base::DirectoryExists(m_root.Append("a/b")));

    const Base::FilePath file = m_root.Append("file");
    Write(file, "x");
    EXPECT_TRUE(CreateDirectoryIfNeeded(file, &error)) << "an existing path of any kind is enough";
    // The parent is a plain file, so creation fails and the reason is written to error.
    EXPECT_FALSE(CreateDirectoryIfNeeded(file.Append("sub"), &error));
    EXPECT_EQ(error,
        L"Failed to create directory '" + file.Append("sub").AsWString() + L"': create_directories: File exists");
}

TEST_F(CommonTest, HasWriteAccessLeavesNothingBehind)
{
    EXPECT_TRUE(HasWriteAccess(m_root));
    // The probe file must be gone again after a successful check.
    EXPECT_TRUE(Base::IsDirectoryEmpty(m_root).get_value());
    EXPECT_FALSE(HasWriteAccess(m_root.Append("missing")));

    const Base::FilePath readOnly = m_root.Append("readOnly");
    ASSERT_FALSE(Base::CreateDirectory(readOnly).has_error());
    // Mode 0555 lets the folder be entered and listed, but no file can be created in it.
    ASSERT_EQ(chmod(readOnly.value().c_str(), 0555), 0);
    ASSERT_EQ(chmod(m_root.value().c_str(), 0755), 0);
    EXPECT_EQ(TestSupport::RunUnprivileged([&] { return HasWriteAccess(readOnly) ? 1 : 0; }), 0);
}

TEST(CommonTextTest, ReplaceAllNeverSearchesInsertedText)
{
    struct Case {
        std::wstring text, search, replacement, expected;
        int count;
    };
    // In "///" the match at 0 leaves "//" and the search resumes at 1, where a single '/' remains:
    // one replacement, although the result still contains "//".
    const Case cases[] = {
        {L"aaa", L"a", L"aa", L"aaaaaa", 3},
        {L"a\\b\\c", L"\\", L"/", L"a/b/c", 2},
        {L"///", L"//", L"/", L"//", 1},
        {L"abc", L"x", L"y", L"abc", 0},
        {L"abc", L"", L"y", L"abc", 0},
    };
    for (const Case& c : cases) {
        std::wstring text = c.text;
        EXPECT_EQ(ReplaceAll(text, c.search, c.replacement), c.count) << text;
        EXPECT_EQ(text, c.expected);
    }
}

TEST(CommonTextTest, JoinPathRemovesOneSeparatorOnEachSide)
{
    struct Case {
        std::wstring first, second;
        bool normalize;
        std::wstring expected;
    };
    // Only one separator goes on each side: "a//" and "//b" become "a/" and "/b", and the added
    // '/' gives "a///b". With normalize, "a///" is first reduced to "a//", then loses one more,
    // which gives "a//b".
    const Case cases[] = {
        {L"dir/", L"/file", false, L"dir/file"},
        {L"dir", L"file", false, L"dir/file"},
        {L"dir", L"", false, L"dir/"},
        {L"a//", L"//b", false, L"a///b"},
        {L"a\\\\", L"\\b", true, L"a/b"},
        {L"a///", L"b", true, L"a//b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JoinPath(c.first, c.second, c.normalize), c.expected) << c.first << L" + " << c.second;
    }

    TestSupport::TestLog log;
    EXPECT_EQ(JoinPath(L"", L"x", false), L"");
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"GENERAL | Failed to join paths:  and x"});
}

TEST(CommonTextTest, Int32AtOffsetIsLittleEndian)
{
    std::string buffer("\x01\x02\x03\x04\x05\xff", 6);
    EXPECT_EQ(ReadInt32At(buffer, 0), 0x04030201);
    // -2 is 0xfffffffe, stored as fe ff ff ff in bytes 2 to 5. Offset 2 is the last that fits in
    // six bytes.
    WriteInt32At(buffer, 2, -2);
    EXPECT_EQ(buffer, std::string("\x01\x02\xfe\xff\xff\xff", 6));
    EXPECT_EQ(ReadInt32At(buffer, 2), -2);

    // Records one report for each of the three accesses below that do not fit: reads at 3 and -1,
    // and a write at 4 that must leave the buffer unchanged.
    TestSupport::AssertRecorder asserts;
    EXPECT_EQ(ReadInt32At(buffer, 3), 0);
    EXPECT_EQ(ReadInt32At(buffer, -1), 0);
    WriteInt32At(buffer, 4, 7);
    EXPECT_EQ(buffer, std::string("\x01\x02\xfe\xff\xff\xff", 6));
    EXPECT_EQ(asserts.Reports().size(), 3u);
}

}  // namespace
}  // namespace Utils::Common
