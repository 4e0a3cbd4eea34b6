/*
 * Runs swaps and updates on small bundles in a temporary folder and looks at what is left on disk
 * afterwards. Each bundle carries its version in two files, so a mixture of old and new is
 * noticed, and listing the destination's folder shows a private folder that outlived its swap.
 * Cases the local file system may not offer, such as a refused exchange or a move across file
 * systems, come from replacing one function of BundleRenames while the other stays real. The
 * BundleUpdate tests reuse the same fixture and add a backup path.
 */
#include "Utils/FileSystem/SwapInBundle.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "FileText.h"
#include "ForkedChild.h"
#include "TempFolder.h"

namespace Base {
namespace {

namespace fs = std::filesystem;

// A small bundle: an executable, a plain file and a link, each telling the
// bundle's version.
void MakeBundle(const fs::path& bundle, const std::string& version)
{
    fs::create_directories(bundle / "Contents/MacOS");
    TestSupport::WriteFileText(bundle / "Contents/MacOS/App", "#!/bin/sh\necho " + version + "\n");
    fs::permissions(bundle / "Contents/MacOS/App", fs::perms(0755));
    TestSupport::WriteFileText(bundle / "Contents/Info", version);
    // The target is relative to Contents, so the link still resolves after the bundle has moved.
    fs::create_symlink("MacOS/App", bundle / "Contents/Current");
}

// Whether the path holds the whole bundle of that version, modes and link
// included.
::testing::AssertionResult IsWholeBundle(const fs::path& bundle, const std::string& version)
{
    // Both files must agree on the version: new contents in one and old in the other fail here.
    if (TestSupport::ReadFileText(bundle / "Contents/Info") != version ||
        TestSupport::ReadFileText(bundle / "Contents/MacOS/App") != "#!/bin/sh\necho " + version + "\n") {
        return ::testing::AssertionFailure() << bundle << " is not the whole bundle " << version;
    }
    if (fs::status(bundle / "Contents/MacOS/App").permissions() != fs::perms(0755)) {
        return ::testing::AssertionFailure() << bundle << ": the executable lost its mode";
    }
    // A copy that followed the link would leave a regular file with the right text, which the text
    // checks could not tell.
    if (!fs::is_symlink(bundle / "Contents/Current") || fs::read_symlink(bundle / "Contents/Current") != "MacOS/App") {
        return ::testing::AssertionFailure() << bundle << ": the link was not kept as a link";
    }
    return ::testing::AssertionSuccess();
}

// Returns bare names in no fixed order, so a caller that expects more than one sorts them first.
// Names starting with a dot are listed too.
std::vector<fs::path> Entries(const fs::path& folder)
{
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder)) {
        entries.push_back(entry.path().filename());
    }
    return entries;
}

// Source and destination share one temporary folder, so renames between them normally work. The
// destination's parent is created but not the destination itself: a test that needs an old bundle
// makes one.
class SwapInBundleTest : public testing::Test {
protected:
    void SetUp() override
    {
        MakeBundle(m_source, "new");
        fs::create_directories(m_destination.parent_path());
    }

    // Declared before the paths because their initialisers use it.
    TestSupport::TempFolder m_folder;
    fs::path m_source = m_folder.Path() / "download" / "Q.app";
    fs::path m_destination = m_folder.Path() / "Applications" / "Q.app";
    FilePath m_sourcePath{m_source.string()};
    FilePath m_destinationPath{m_destination.string()};
};

TEST_F(SwapInBundleTest, ExchangesACopyWithTheOldBundleWhichLeavesWithTheResult)
{
    MakeBundle(m_destination, "old");
    BundleRenames renames = BundleRenames::System();
    // The real function is copied out before it is replaced; calling through renames.exchange
    // inside the wrapper would call the wrapper again.
    const auto exchange = renames.exchange;
    // The wrapper looks at both paths at the last moment before the exchange, then lets the real
    // one run.
    renames.exchange = [&](const FilePath& from, const FilePath& to) {
        // The copy is complete, and made without touching the destination.
        EXPECT_TRUE(IsWholeBundle(from.value(), "new"));
        EXPECT_TRUE(IsWholeBundle(to.value(), "old"));
        return exchange(from, to);
    };
    {
        auto swapped = SwapInBundle(m_sourcePath, m_destinationPath, BundleTransfer::Copy, renames);
        ASSERT_TRUE(swapped.has_value()) << swapped.get_error().text;
        EXPECT_TRUE(IsWholeBundle(m_destination, "new"));
        EXPECT_TRUE(IsWholeBundle(m_source, "new"));
        const fs::path old = swapped->file_name().value();
        EXPECT_TRUE(IsWholeBundle(old, "old"));
        // The old bundle lies two levels down, as parent/private folder/reserved name, and so on
        // the destination's file system.
        EXPECT_EQ(old.parent_path().parent_path(), m_destination.parent_path());
        EXPECT_EQ(fs::status(old.parent_path()).permissions(), fs::perms(0700));
    }
    // The result has left its scope, so the private folder must be gone along with the old bundle.
    EXPECT_EQ(Entries(m_destination.parent_path()), std::vector<fs::path>{"Q.app"});
}

TEST_F(SwapInBundleTest, RenamesTheSourceInPlaceOfAMissingDestination)
{
    {
        auto swapped = SwapInBundle(m_sourcePath, m_destinationPath, BundleTransfer::Rename);
        ASSERT_TRUE(swapped.has_value()) << swapped.get_error().text;
        EXPECT_TRUE(IsWholeBundle(m_destination, "new"));
        EXPECT_FALSE(fs::exists(m_source));
        // With no old bundle to keep, the result owns a private folder whose reserved name is
        // empty.
        EXPECT_FALSE(fs::exists(swapped->file_name().value()));
    }
    EXPECT_EQ(Entries(m_destination.parent_path()), std::vector<fs::path>{"Q.app"});
}

TEST_F(SwapInBundleTest, AFailedCopyLeavesTheOldBundle)
{
    MakeBundle(m_destination, "old");
    // A pipe cannot be copied: the copy fails after the files before it.
    ASSERT_EQ(mkfifo((m_source / "Contents/zz-pipe").c_str(), 0600), 0) << errno;

    // The first source fails partway through the copy and the second before anything is copied.
    // Neither may leave a private folder behind.
    for (const fs::path& source : {m_source, m_folder.Path() / "missing.app"}) {
        const auto swapped = SwapInBundle(FilePath(source.string()), m_destinationPath, BundleTransfer::Copy);
        ASSERT_TRUE(swapped.has_error()) << source;
        EXPECT_TRUE(swapped.get_error().text.starts_with("copy: ")) << swapped.get_error().text;
        EXPECT_TRUE(swapped.get_error().restoreError.empty());
        EXPECT_TRUE(IsWholeBundle(m_destination, "old"));
        EXPECT_EQ(Entries(m_destination.parent_path()), std::vector<fs::path>{"Q.app"});
    }
}

// A copy whose write fails gives the write's own cause, as its number and
// its text alike: a full disk reads "No space left on device". A limit on
// file sizes stands in for the full disk here (EFBIG), set in a forked child
// that swaps and writes down what it got.
TEST_F(SwapInBundleTest, AFailedWriteGivesItsOwnCauseAsNumberAndText)
{
    MakeBundle(m_destination, "old");
    // The limit is 65536 bytes and the large file has 262144, so its write must fail while the
    // bundle's other files fit easily.
    constexpr rlim_t kLimit = 64 * 1024;
    TestSupport::WriteFileText(m_source / "Contents/large", std::string(4 * kLimit, 'x'));
    const fs::path report = m_folder.Path() / "report";

    // The child keeps the limit away from the other tests: a lowered hard limit cannot be raised
    // again by an ordinary user.
    const int status = TestSupport::RunInChild([&] {
        // By default SIGXFSZ ends the process; once it is ignored, the write fails with EFBIG
        // instead.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{kLimit, kLimit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return 1;
        }
        const auto swapped = SwapInBundle(m_sourcePath, m_destinationPath, BundleTransfer::Copy);
        // The child's memory is not shared with the test, so the outcome travels through a file,
        // which is short enough to stay under the limit.
        TestSupport::WriteFileText(report,
            swapped.has_error() ? std::to_string(swapped.get_error().code) + " " + swapped.get_error().text
                                : "swapped");
        return 0;
    });
    ASSERT_EQ(status, 0);
    EXPECT_EQ(TestSupport::ReadFileText(report), std::to_string(EFBIG) + " copy: " + std::strerror(EFBIG));
    EXPECT_TRUE(IsWholeBundle(m_destination, "old"));
    EXPECT_EQ(Entries(m_destination.parent_path()), std::vector<fs::path>{"Q.app"});
}

TEST_F(SwapInBundleTest, WhereTheExchangeIsRefusedTwoRenamesRunAndAFailedSecondOneIsUndone)
{
    struct Case {
        const char* name;
        BundleTransfer transfer;
        // How many renames onto the destination fail.
        int failingRenames;
    };
    const Case cases[] = {
        {"both renames succeed", BundleTransfer::Copy, 0},
        {"the second rename fails", BundleTransfer::Copy, 1},
        {"a renamed source goes back", BundleTransfer::Rename, 1},
        {"the old bundle cannot be put back", BundleTransfer::Copy, 2},
    };
    // The source is not rebuilt between cases, so each case also relies on the one before having
    // left it whole.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_destination.parent_path());
        fs::create_directories(m_destination.parent_path());
        MakeBundle(m_destination, "old");
        // In the fallback the first rename onto the destination brings in the new bundle and the
        // second puts the old one back. One failure therefore tests the undo, and two test the
        // undo failing as well.
        int failuresLeft = c.failingRenames;
        BundleRenames renames = BundleRenames::System();
        const auto rename = renames.rename;
        renames.exchange = [](const FilePath&, const FilePath&) { return EINVAL; };
        renames.rename = [&](const FilePath& from, const FilePath& to) {
            // Only the target path is compared, so moving the old bundle away from the destination
            // and returning a renamed source still succeed.
            if (to == m_destinationPath && failuresLeft > 0) {
                --failuresLeft;
                return EIO;
            }
            return rename(from, to);
        };

        auto swapped = SwapInBundle(m_sourcePath, m_destinationPath, c.transfer, renames);
        // Holds on each road: a copy never touches the source, and a renamed source is given back
        // on failure.
        EXPECT_TRUE(IsWholeBundle(m_source, "new"));
        if (c.failingRenames == 0) {
            ASSERT_TRUE(swapped.has_value()) << swapped.get_error().text;
            EXPECT_TRUE(IsWholeBundle(m_destination, "new"));
            EXPECT_TRUE(IsWholeBundle(swapped->file_name().value(), "old"));
            continue;
        }
        ASSERT_TRUE(swapped.has_error());
        EXPECT_EQ(swapped.get_error().text, "rename: Input/output error");
        if (c.failingRenames == 1) {
            EXPECT_TRUE(swapped.get_error().restoreError.empty());
            EXPECT_TRUE(IsWholeBundle(m_destination, "old"));
            EXPECT_EQ(Entries(m_destination.parent_path()), std::vector<fs::path>{"Q.app"});
            continue;
        }
        // The destination is missing; the old bundle is kept, alone in the
        // private folder, and named.
        EXPECT_FALSE(fs::exists(m_destination));
        const std::vector<fs::path> left = Entries(m_destination.parent_path());
        // Exactly one entry means that the private folder survived; its random name is not known
        // beforehand, so it is taken from the listing.
        ASSERT_EQ(left.size(), 1u);
        const std::vector<fs::path> inPrivateFolder = Entries(m_destination.parent_path() / left[0]);
        ASSERT_EQ(inPrivateFolder.size(), 1u);
        const fs::path kept = m_destination.parent_path() / left[0] / inPrivateFolder[0];
        EXPECT_EQ(swapped.get_error().restoreError,
            "rename: Input/output error; the old bundle is kept at '" + kept.string() + "'");
        EXPECT_TRUE(IsWholeBundle(kept, "old"));
    }
}

TEST_F(SwapInBundleTest, AnExchangeFailingForAnotherReasonLeavesBothBundles)
{
    MakeBundle(m_destination, "old");
    BundleRenames renames = BundleRenames::System();
    // EACCES is not among the errors that mean "not supported", so no fallback may run and the
    // renamed source must return.
    renames.exchange = [](const FilePath&, const FilePath&) { return EACCES; };

    const auto swapped = SwapInBundle(m_sourcePath, m_destinationPath, BundleTransfer::Rename, renames);
    ASSERT_TRUE(swapped.has_error());
    EXPECT_EQ(swapped.get_error().text, "renameat2: Permission denied");
    EXPECT_TRUE(IsWholeBundle(m_destination, "old"));
    EXPECT_TRUE(IsWholeBundle(m_source, "new"));
    EXPECT_EQ(Entries(m_destination.parent_path()), std::vector<fs::path>{"Q.app"});
}

TEST_F(SwapInBundleTest, AMoveAcrossFileSystemsCopiesAndLeavesTheSource)
{
    MakeBundle(m_destination, "old");
    BundleRenames renames = BundleRenames::System();
    const auto rename = renames.rename;
    renames.rename = [&](const FilePath& from, const FilePath& to) {
        // Only the rename that starts at the source pretends to cross file systems; the rest stay
        // real.
        return from == m_sourcePath ? EXDEV : rename(from, to);
    };
    {
        auto swapped = SwapInBundle(m_sourcePath, m_destinationPath, BundleTransfer::Move, renames);
        ASSERT_TRUE(swapped.has_value()) << swapped.get_error().text;
        EXPECT_TRUE(IsWholeBundle(m_destination, "new"));
        EXPECT_TRUE(IsWholeBundle(m_source, "new"));
    }
    {
        // On one file system the source is renamed.
        MakeBundle(m_folder.Path() / "download" / "R.app", "newer");
        auto swapped = SwapInBundle(
            FilePath((m_folder.Path() / "download" / "R.app").string()), m_destinationPath, BundleTransfer::Move);
        ASSERT_TRUE(swapped.has_value()) << swapped.get_error().text;
        EXPECT_TRUE(IsWholeBundle(m_destination, "newer"));
        EXPECT_FALSE(fs::exists(m_folder.Path() / "download" / "R.app"));
    }
    // Across file systems only EXDEV turns into a copy.
    renames.rename = [](const FilePath&, const FilePath&) { return EACCES; };
    // The source still exists because the first move fell back to a copy. The destination keeps
    // "newer" from the second move, which shows that the refused one changed nothing.
    const auto refused = SwapInBundle(m_sourcePath, m_destinationPath, BundleTransfer::Move, renames);
    ASSERT_TRUE(refused.has_error());
    EXPECT_EQ(refused.get_error().code, EACCES);
    EXPECT_TRUE(IsWholeBundle(m_destination, "newer"));
}

TEST_F(SwapInBundleTest, AnInterruptedSwapIsKnownByItsPrivateFolder)
{
    MakeBundle(m_destination, "old");
    auto swapped = SwapInBundle(m_sourcePath, m_destinationPath, BundleTransfer::Copy);
    ASSERT_TRUE(swapped.has_value()) << swapped.get_error().text;
    // Others beside it: another bundle's swap, a near name, a file.
    fs::create_directories(m_destination.parent_path() / "Other.app.swap-abcdef");
    // Seven characters follow the prefix instead of six, so the length check alone has to reject
    // this name.
    fs::create_directories(m_destination.parent_path() / "Q.app.swap-abcdefg");
    TestSupport::WriteFileText(m_destination.parent_path() / "Q.app.swap-abcdeg", "");

    // The result is still alive, so its private folder stands in for one that a killed process
    // left.
    EXPECT_EQ(SwapLeftovers(m_destinationPath), std::vector<FilePath>{swapped->file_name().DirName()});
}

// The backup name lies beside the destination, so taking it is a rename within one folder.
class BundleUpdateTest : public SwapInBundleTest {
protected:
    fs::path m_backup = m_destination.parent_path() / "Q.app.old";
    FilePath m_backupPath{m_backup.string()};
};

TEST_F(BundleUpdateTest, KeepsTheRunningBundleAsBackupUntilRolledBack)
{
    struct Case {
        const char* name;
        // The running bundle's name, and what else lies at the destination.
        const char* running;
        // Null when nothing but the running bundle can be there; otherwise the version of the
        // bundle that RollBack must restore.
        const char* atDestination;
    };
    const Case cases[] = {
        {"the running bundle is the destination", "Q.app", nullptr},
        {"a running bundle of another name", "Mine.app", nullptr},
        {"another name with a bundle at the destination", "Mine.app", "stray"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_destination.parent_path());
        fs::create_directories(m_destination.parent_path());
        const fs::path running = m_destination.parent_path() / c.running;
        MakeBundle(running, "old");
        if (c.atDestination != nullptr) {
            MakeBundle(m_destination, c.atDestination);
        }
        auto update = BundleUpdate::Apply(
            m_sourcePath, m_destinationPath, FilePath(running.string()), m_backupPath, BundleTransfer::Copy);
        ASSERT_TRUE(update.has_value()) << update.get_error().text;
        EXPECT_TRUE(IsWholeBundle(m_destination, "new"));
        EXPECT_TRUE(IsWholeBundle(m_backup, "old"));
        if (running != m_destination) {
            // The running bundle was renamed to the backup name, not copied, so its own name is
            // free.
            EXPECT_FALSE(fs::exists(running));
        }

        ASSERT_FALSE(update->RollBack().has_error());
        EXPECT_TRUE(IsWholeBundle(running, "old"));
        if (running != m_destination) {
            if (c.atDestination != nullptr) {
                EXPECT_TRUE(IsWholeBundle(m_destination, c.atDestination));
            } else {
                EXPECT_FALSE(fs::exists(m_destination));
            }
        }
        // Storing an error drops the held update and with it the first swap's private folder,
        // which would otherwise appear in the listing below.
        update = util::MakeError(BundleSwapError{});
        std::vector<fs::path> expected{c.running};
        // The third case must end with two bundles, "Mine.app" and "Q.app"; the first two end with
        // the running one alone.
        if (c.atDestination != nullptr) {
            expected.push_back("Q.app");
        }
        std::vector<fs::path> left = Entries(m_destination.parent_path());
        std::sort(left.begin(), left.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(left, expected);
    }
}

TEST_F(BundleUpdateTest, ABackupNameThatCannotBeTakenUndoesTheSwap)
{
    // The two names take RollBack through its two branches: swapping the old bundle back, and
    // removing the new one from a destination that was empty before.
    for (const char* runningName : {"Q.app", "Mine.app"}) {
        SCOPED_TRACE(runningName);
        fs::remove_all(m_destination.parent_path());
        fs::create_directories(m_destination.parent_path());
        const fs::path running = m_destination.parent_path() / runningName;
        MakeBundle(running, "old");
        // A folder that is not empty holds the backup name.
        TestSupport::WriteFileTextInNewFolders(m_backup / "kept", "");

        const auto update = BundleUpdate::Apply(
            m_sourcePath, m_destinationPath, FilePath(running.string()), m_backupPath, BundleTransfer::Copy);
        ASSERT_TRUE(update.has_error());
        // A folder can be renamed over an empty folder but not over one with contents, hence the
        // file inside the backup folder.
        EXPECT_EQ(update.get_error().code, ENOTEMPTY);
        EXPECT_EQ(update.get_error().text, "rename: Directory not empty");
        EXPECT_TRUE(update.get_error().restoreError.empty()) << update.get_error().restoreError;
        EXPECT_TRUE(IsWholeBundle(running, "old"));
        EXPECT_TRUE(IsWholeBundle(m_source, "new"));
        std::vector<fs::path> left = Entries(m_destination.parent_path());
        std::sort(left.begin(), left.end());
        // The expected names are written in sorted order to match the sorted listing; the blocked
        // backup folder stays and no private folder does.
        EXPECT_EQ(left, (std::vector<fs::path>{runningName, "Q.app.old"}));
    }
}

TEST_F(BundleUpdateTest, RollsBackWithTwoRenamesWhereTheExchangeIsRefused)
{
    MakeBundle(m_destination, "old");
    BundleRenames renames = BundleRenames::System();
    // The update keeps its own copy of these functions, so the refusal applies to RollBack as well
    // as to Apply.
    renames.exchange = [](const FilePath&, const FilePath&) { return EOPNOTSUPP; };
    auto update = BundleUpdate::Apply(
        m_sourcePath, m_destinationPath, m_destinationPath, m_backupPath, BundleTransfer::Rename, renames);
    ASSERT_TRUE(update.has_value()) << update.get_error().text;
    EXPECT_TRUE(IsWholeBundle(m_destination, "new"));
    EXPECT_TRUE(IsWholeBundle(m_backup, "old"));
    ASSERT_FALSE(update->RollBack().has_error());
    EXPECT_TRUE(IsWholeBundle(m_destination, "old"));
    // RollBack renames the backup into its swap rather than copying it, so the backup name is free
    // again.
    EXPECT_FALSE(fs::exists(m_backup));
}

}  // namespace
}  // namespace Base
