#include "platform/Zip/Zip.h"

#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "FileText.h"
#include "TempFolder.h"

namespace Platform::Zip {
namespace {

namespace fs = std::filesystem;
using TestSupport::ReadFileText;

const fs::path kCorpus = fs::path(QEL_TESTDATA_DIR) / "zip-archives";

void WriteFile(const fs::path& path, const std::string& contents, fs::perms mode = fs::perms(0644))
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
    fs::permissions(path, mode);
}

// Every item below a folder: relative path -> kind, mode and contents (or
// link target).
std::map<std::string, std::string> Snapshot(const fs::path& folder)
{
    std::map<std::string, std::string> items;
    if (!fs::exists(folder)) {
        return items;
    }
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat status { };
        lstat(entry.path().c_str(), &status);
        std::string description = std::to_string(status.st_mode & 07777) + ":";
        if (entry.is_symlink()) {
            description += "link:" + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            description += "folder";
        } else {
            description += "file:" + ReadFileText(entry.path());
        }
        items[fs::relative(entry.path(), folder).string()] = description;
    }
    return items;
}

// Writes an archive entry by entry, each with a Unix mode.
class ArchiveWriter {
public:
    explicit ArchiveWriter(const fs::path& path) : m_zip(zipOpen64(path.c_str(), APPEND_STATUS_CREATE)) { }
    ~ArchiveWriter() { zipClose(m_zip, nullptr); }

    void Add(const std::string& name, const std::string& contents, mode_t mode)
    {
        zip_fileinfo info{};
        info.tmz_date.tm_year = 2020;
        info.tmz_date.tm_mday = 1;
        info.external_fa = static_cast<uLong>(mode) << 16;
        ASSERT_EQ(zipOpenNewFileInZip4_64(m_zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0,
                      -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, (3 << 8) | 20, 0, 0),
            ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(m_zip, contents.data(), static_cast<unsigned>(contents.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(m_zip), ZIP_OK);
    }

private:
    zipFile m_zip;
};

TEST(ZipTest, EntryNames)
{
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"a/b.txt", "a/b.txt"},
        {"a/./b//c", "a/b/c"},
        {"dir/", "dir"},
        {"./", ""},
        {"..a/b..", "..a/b.."},
        {"", std::nullopt},
        {"../x", std::nullopt},
        {"a/../../x", std::nullopt},
        {"a/..", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"..\\x", std::nullopt},
        {"a\\b", std::nullopt},
        {"C:\\Temp\\x", std::nullopt},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(SafeEntryPath(name), expected) << name;
    }
}

TEST(ZipTest, LinkTargets)
{
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"link", "file", true},
        {"a/link", "../file", true},
        {"a/b/link", "../../c/./d", true},
        {"a/link", "../b/../../x", false},
        {"link", "../x", false},
        {"link", "/etc", false},
        {"link", "", false},
    };
    for (const auto& [entry, target, inside] : cases) {
        EXPECT_EQ(LinkTargetStaysInside(entry, target), inside) << entry << " -> " << target;
    }
}

TEST(ZipTest, PackedFolderUnpacksIdentically)
{
    TestSupport::TempFolder temp;
    const fs::path source = temp.Path() / "Runtime.app";
    std::string binary;
    for (int i = 0; i < 300000; ++i) {
        binary += static_cast<char>((i * 7919L) % 251);
    }
    WriteFile(source / "Contents/MacOS/Runtime", "#!/bin/sh\nexit 0\n", fs::perms(0755));
    WriteFile(source / "Contents/Resources/data.bin", binary);
    WriteFile(source / "Contents/Resources/private.txt", "secret", fs::perms(0600));
    WriteFile(source / "Contents/empty", "");
    fs::create_directories(source / "Contents/Plugins");
    fs::create_symlink("MacOS/Runtime", source / "Contents/current");
    fs::permissions(source / "Contents/Resources", fs::perms(0750));

    const fs::path archive = temp.Path() / "runtime.zip";
    const auto packed = Pack(source.string(), archive.string());
    ASSERT_TRUE(packed.has_value()) << packed.get_error().message;
    const fs::path destination = temp.Path() / "out" / "Runtime.app";
    const auto extracted = Extract(archive.string(), destination.string());
    ASSERT_TRUE(extracted.has_value()) << extracted.get_error().message;
    EXPECT_EQ(Snapshot(destination), Snapshot(source));
    EXPECT_EQ(fs::directory_iterator(temp.Path() / "out")->path(), destination);
}

TEST(ZipTest, ExtractReplacesExistingFilesAndMergesFolders)
{
    TestSupport::TempFolder temp;
    const fs::path source = temp.Path() / "source";
    WriteFile(source / "a.txt", "new a");
    WriteFile(source / "sub/b.txt", "new b");
    WriteFile(source / "link", "a file where the destination has a link");
    const fs::path archive = temp.Path() / "update.zip";
    ASSERT_TRUE(Pack(source.string(), archive.string()).has_value());

    const fs::path destination = temp.Path() / "destination";
    WriteFile(destination / "a.txt", "old a");
    WriteFile(destination / "sub/keep.txt", "kept");
    WriteFile(temp.Path() / "outside.txt", "outside");
    fs::create_symlink(temp.Path() / "outside.txt", destination / "link");

    const auto extracted = Extract(archive.string(), destination.string());
    ASSERT_TRUE(extracted.has_value()) << extracted.get_error().message;
    EXPECT_EQ(ReadFileText(destination / "a.txt"), "new a");
    EXPECT_EQ(ReadFileText(destination / "sub/b.txt"), "new b");
    EXPECT_EQ(ReadFileText(destination / "sub/keep.txt"), "kept");
    EXPECT_FALSE(fs::is_symlink(destination / "link"));
    EXPECT_EQ(ReadFileText(temp.Path() / "outside.txt"), "outside");
    EXPECT_EQ(Snapshot(destination).size(), 5u);
}

TEST(ZipTest, UnsafeArchivesChangeNothing)
{
    struct Case {
        const char* label;
        std::vector<std::tuple<std::string, std::string, mode_t>> entries;
        ErrorCode expected;
    };
    const Case cases[] = {
        {"dot-dot", {{"good.txt", "good", 0100644}, {"../evil.txt", "evil", 0100644}}, ErrorCode::UnsafeEntry},
        {"absolute", {{"good.txt", "good", 0100644}, {"/tmp/evil.txt", "evil", 0100644}}, ErrorCode::UnsafeEntry},
        {"backslash", {{"good.txt", "good", 0100644}, {"..\\evil.txt", "evil", 0100644}}, ErrorCode::UnsafeEntry},
        {"link out", {{"good.txt", "good", 0100644}, {"up", "../", 0120777}}, ErrorCode::UnsafeEntry},
        {"absolute link", {{"etc", "/etc", 0120777}}, ErrorCode::UnsafeEntry},
        {"through a link", {{"a/keep", "x", 0100644}, {"a/b", "..", 0120777}, {"a/b/c/evil.txt", "evil", 0100644}},
            ErrorCode::UnsafeEntry},
        {"write through a link", {{"l", "good.txt", 0120777}, {"l/x", "evil", 0100644}}, ErrorCode::UnsafeEntry},
    };
    for (const Case& c : cases) {
        TestSupport::TempFolder temp;
        const fs::path archive = temp.Path() / "bad.zip";
        {
            ArchiveWriter writer(archive);
            for (const auto& [name, contents, mode] : c.entries) {
                writer.Add(name, contents, mode);
            }
        }
        const fs::path destination = temp.Path() / "a" / "destination";
        WriteFile(destination / "good.txt", "old");
        const auto before = Snapshot(temp.Path());
        const auto extracted = Extract(archive.string(), destination.string());
        ASSERT_TRUE(extracted.has_error()) << c.label;
        EXPECT_EQ(extracted.get_error().code, c.expected) << c.label << ": " << extracted.get_error().message;
        EXPECT_EQ(Snapshot(temp.Path()), before) << c.label;
    }
}

TEST(ZipTest, Failures)
{
    TestSupport::TempFolder temp;
    WriteFile(temp.Path() / "not.zip", "this is not a zip archive");
    EXPECT_EQ(Extract((temp.Path() / "not.zip").string(), (temp.Path() / "out").string()).get_error().code,
        ErrorCode::OpenFailed);
    EXPECT_EQ(Extract((temp.Path() / "missing.zip").string(), (temp.Path() / "out").string()).get_error().code,
        ErrorCode::OpenFailed);
    EXPECT_FALSE(fs::exists(temp.Path() / "out"));

    fs::create_directories(temp.Path() / "folder");
    EXPECT_EQ(Pack((temp.Path() / "folder").string(), (temp.Path() / "missing/x.zip").string()).get_error().code,
        ErrorCode::WriteFailed);
    EXPECT_EQ(Pack((temp.Path() / "nothing").string(), (temp.Path() / "x.zip").string()).get_error().code,
        ErrorCode::ReadFailed);
    EXPECT_FALSE(fs::exists(temp.Path() / "x.zip"));
}

TEST(ZipTest, ArchiveInsideThePackedFolderIsLeftOut)
{
    TestSupport::TempFolder temp;
    WriteFile(temp.Path() / "logs/app.log", "line");
    const fs::path archive = temp.Path() / "logs/logs.zip";
    ASSERT_TRUE(Pack((temp.Path() / "logs").string(), archive.string()).has_value());
    ASSERT_TRUE(Extract(archive.string(), (temp.Path() / "out").string()).has_value());
    EXPECT_EQ(Snapshot(temp.Path() / "out"), (std::map<std::string, std::string>{{"app.log", "420:file:line"}}));
}

class ZipCorpusTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fs::is_directory(kCorpus)) << "No zip corpus at " << kCorpus; }

    // Extracts into <temp>/outer/destination and checks that nothing
    // appeared outside the destination and that a failure left nothing.
    bool ExtractChecked(const fs::path& archive)
    {
        TestSupport::TempFolder temp;
        const fs::path destination = temp.Path() / "outer" / "destination";
        const auto result = Extract(archive.string(), destination.string());
        const bool extracted = result.has_value();
        if (!extracted) {
            EXPECT_NE(result.get_error().code, ErrorCode::None) << archive;
        }
        std::vector<fs::path> outside;
        for (const auto& entry : fs::recursive_directory_iterator(temp.Path())) {
            if (entry.path() != temp.Path() / "outer" && entry.path().string().rfind(destination.string(), 0) != 0) {
                outside.push_back(entry.path());
            }
            if (entry.is_symlink()) {
                const fs::path target = fs::weakly_canonical(entry.path());
                EXPECT_EQ(target.string().rfind(destination.string(), 0), 0u) << archive << ": " << entry.path();
            }
        }
        EXPECT_TRUE(outside.empty()) << archive << " wrote " << outside.front();
        if (!extracted) {
            EXPECT_FALSE(fs::exists(destination)) << archive << ": " << result.get_error().message;
        }
        return extracted;
    }
};

TEST_F(ZipCorpusTest, NothingLeavesTheDestination)
{
    const bool evilExisted = fs::exists("/tmp/evil.txt");
    int archives = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kCorpus)) {
        if (entry.path().extension() == ".zip") {
            ExtractChecked(entry.path());
            ++archives;
        }
    }
    EXPECT_GT(archives, 150);
    if (!evilExisted) {
        EXPECT_FALSE(fs::exists("/tmp/evil.txt"));
    }
}

TEST_F(ZipCorpusTest, HostileDamagedAndEncryptedArchivesFail)
{
    for (const char* name : {
             "snyk-zip-slip/zip-slip.zip",
             "snyk-zip-slip/zip-slip-win.zip",
             "minizip-ng-seeds/dot_dot_backslash_name.zip",
             "minizip-ng-seeds/encrypted_pkcrypt.zip",
             "minizip-ng-seeds/encrypted_wzaes.zip",
             "libzip/encrypt.zip",
             "libzip/encrypt-aes256.zip",
             "libzip/broken.zip",
             "libzip/bogus.zip",
             "libzip/testfile-truncated.zip",
             "libzip/incons-local-crc.zip",
             "libzip/incons-filename-nul-byte.zip",
             "libzip/filename_empty.zip",
         }) {
        EXPECT_FALSE(ExtractChecked(kCorpus / name)) << name;
    }
}

TEST_F(ZipCorpusTest, OrdinaryArchivesExtract)
{
    for (const char* name : {"libzip/test.zip", "libzip/testdir.zip", "minizip-ng-seeds/permissions.zip",
             "minizip-ng-seeds/infozip_symlinks.zip", "libzip/zip64.zip"}) {
        EXPECT_TRUE(ExtractChecked(kCorpus / name)) << name;
    }
}

}  // namespace
}  // namespace Platform::Zip
