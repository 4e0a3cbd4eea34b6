/*
 * Tests the decision to overwrite, the copy, the relaunch and the move to a temporary file on real
 * bundles in a temporary folder. The fixture makes the process look as if it ran from a version 2
 * bundle in "Downloads", and each test prepares its own "Applications" directory before calling
 * the private methods through CorvaneQELTest. Results are checked in three places: the returned
 * status with its error text, the log lines, and what is left on disk.
 */
#include "CorvaneQEL.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BundleInfoPlist.h"
#include "CorvaneQELTest.h"
#include "FileText.h"
#include "ScopedProcessCommandLine.h"
#include "ScopedProgramBundle.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "Utils/Base/TextConversions.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kOwnVersion = "2.0.0.0";

// A program bundle of the version whose "Contents/Marker" names it.
fs::path MakeMarkedBundle(const fs::path& folder, const std::string& version)
{
    const fs::path bundle = folder / "CorvaneQEL.app";
    // The MacOS folder stays empty. A bundle made here therefore has no executable to launch and
    // none from which an architecture could be read, and some tests rely on that.
    fs::create_directories(bundle / "Contents" / "MacOS");
    TestSupport::SetInfoPlistText(bundle, "CFBundleVersion", version);
    TestSupport::WriteFileText(bundle / "Contents" / "Marker", version);
    return bundle;
}

// The program runs from its own bundle in a download folder, of version 2;
// the install directory is "Applications" beside it.
class SelfInstallTest : public testing::Test {
protected:
    // Call this before the method under test. The executable name matters, not just the arguments:
    // "qel-installer" is what makes the program see itself as the installer.
    void StartAs(const std::string& executableName, const std::vector<std::wstring>& arguments = {})
    {
        Base::CommandLine::Tokens tokens = {(m_own / "Contents" / "MacOS" / executableName).wstring()};
        tokens.insert(tokens.end(), arguments.begin(), arguments.end());
        // Calling it again replaces the previous command line, as the table test does for each
        // case.
        m_commandLine.emplace(tokens);
    }

    // The order of the fields matters, since they are initialized from top to bottom: m_own is
    // built inside m_folder, and m_programBundle needs m_own. Destruction runs the other way, so
    // the folder goes last.
    TestSupport::TempFolder m_folder;
    fs::path m_own = MakeMarkedBundle(m_folder.Path() / "Downloads", kOwnVersion);
    TestSupport::ScopedProgramBundle m_programBundle{m_own};
    // Empty until StartAs is called, because each test picks its own arguments.
    std::optional<TestSupport::ScopedProcessCommandLine> m_commandLine;
    fs::path m_installDirectory = m_folder.Path() / "Applications";
    fs::path m_target = m_installDirectory / "CorvaneQEL.app";
    TestSupport::TestLog m_log;
};

TEST_F(SelfInstallTest, ShouldOverwriteTheInstalledCopyOnlyWhenOlderAndAllowedOrUnreadable)
{
    struct Case {
        const char* name;
        // The installed copy: none, a bundle without a version, or one of
        // that version.
        std::optional<std::string> installed;
        const char* executable;
        const char* pinnedPattern;
        bool expected;
        const char* line;
    };
    // Each line below is text that only its own case logs, so it shows which branch gave the
    // answer and not just that the answer was right.
    const Case cases[] = {
        {"none installed", std::nullopt, "CorvaneQEL", nullptr, true, "yet, copying self there."},
        {"unreadable version", "", "CorvaneQEL", nullptr, true,
            "Could not determine other QEL binary's version. Going to overwrite it"},
        {"older", "1.9.9.9", "CorvaneQEL", nullptr, true, "Overwrite allowed"},
        {"older, own version not pinned", "1.9.9.9", "CorvaneQEL", "1.*.*.*", false,
            "Overwrite forbidden by QEL DOS Controls setting"},
        {"equal", kOwnVersion, "CorvaneQEL", nullptr, false, "Not running as installer. Not overwriting existing QEL."},
        // No architecture can be read from a bundle here, which keeps the copy.
        {"equal, as the installer", kOwnVersion, "qel-installer", nullptr, false,
            "Unable to detemine architecture switch: "},
        {"newer", "2.0.0.1", "CorvaneQEL", nullptr, false, "Existing QEL binary's version is > ours. Not overwriting"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's copy; otherwise "none installed" and "unreadable version"
        // would depend on their place in the table.
        fs::remove_all(m_installDirectory);
        if (c.installed) {
            fs::create_directories(m_target / "Contents");
            // An empty string still creates the bundle folder but writes no version, while nullopt
            // creates nothing at all.
            if (!c.installed->empty()) {
                TestSupport::SetInfoPlistText(m_target, "CFBundleVersion", *c.installed);
            }
        }
        StartAs(c.executable);
        // The pattern outlives a single case, so it is cleared before each one. Otherwise 1.*.*.*
        // would still apply to the cases after it.
        CorvaneQELTest::DosQelVersionPattern().reset();
        if (c.pinnedPattern) {
            CorvaneQELTest::DosQelVersionPattern() = Base::VersionPattern::FromString(c.pinnedPattern).get_value();
        }

        EXPECT_EQ(CorvaneQELTest::ShouldOverwriteExistingQELBinary(m_target.string()), c.expected);
        // The log is not cleared between cases, so a count of 1 holds only while no two cases
        // share the same expected line.
        EXPECT_EQ(m_log.Count(c.line), 1);
    }
    // Leaves no pattern behind, even if a case with one is put last in the table.
    CorvaneQELTest::DosQelVersionPattern().reset();
}

TEST_F(SelfInstallTest, InstallDirectoryThatCannotBeMadeFails)
{
    StartAs("CorvaneQEL");
    // A plain file stands where a parent folder is needed, so creating the install directory has
    // to fail.
    TestSupport::WriteFileText(m_folder.Path() / "file", "");
    const fs::path installDirectory = m_folder.Path() / "file" / "Applications";

    std::wstring error;
    EXPECT_EQ(CorvaneQELTest::SelfInstallToDirectory(m_own.string(), installDirectory.string(), true, error),
        StatusCode::SelfInstallFailed);
    const std::string expected = "QEL self install failed when creating install directory " +
        installDirectory.string() + "; error: create_directories: ";
    // rfind from position 0 yields 0 only when the text starts with expected. The rest is the
    // system's own error message and is left open.
    EXPECT_EQ(WideToUTF8(error).rfind(expected, 0), 0u) << error;
    EXPECT_EQ(m_log.Count(expected), 1);
}

TEST_F(SelfInstallTest, FailedCopyLeavesTheInstalledCopyWholeAndNothingBesideIt)
{
    StartAs("CorvaneQEL");
    MakeMarkedBundle(m_installDirectory, "1.0.0.0");
    // A named pipe is no file the copy can take.
    ASSERT_EQ(mkfifo((m_own / "Contents" / "pipe").c_str(), 0600), 0);

    std::wstring error;
    EXPECT_EQ(CorvaneQELTest::SelfInstallToDirectory(m_own.string(), m_installDirectory.string(), true, error),
        StatusCode::SelfInstallFailed);
    const std::string expected = "QEL self install failed when trying to copy itself to " + m_target.string() +
        "; Error: copy: Function not implemented";
    EXPECT_EQ(error, UTF8ToWide(expected));
    EXPECT_EQ(m_log.Count(expected), 1);
    EXPECT_EQ(m_log.Count("Overwriting existing qel: " + m_target.string()), 1);
    EXPECT_EQ(TestSupport::ReadFileText(m_target / "Contents" / "Marker"), "1.0.0.0");
    // The unfinished copy is made beside the target, so this also shows that it was removed after
    // the failure.
    EXPECT_EQ(TestSupport::EntryNames(m_installDirectory), std::vector<std::string>{"CorvaneQEL.app"});
}

TEST_F(SelfInstallTest, OnlySelfInstallReplacesAnOlderCopyWhole)
{
    StartAs("CorvaneQEL");
    MakeMarkedBundle(m_installDirectory, "1.0.0.0");
    // A file the new bundle doesn't have. It would survive if the new files were merely copied
    // over the old bundle, so its absence proves a whole exchange.
    TestSupport::WriteFileText(m_target / "Contents" / "Stale", "only in the old copy");

    std::wstring error;
    EXPECT_EQ(CorvaneQELTest::SelfInstallToDirectory(m_own.string(), m_installDirectory.string(), true, error),
        StatusCode::SelfInstalled);
    EXPECT_EQ(error, L"");
    EXPECT_EQ(TestSupport::ReadFileText(m_target / "Contents" / "Marker"), kOwnVersion);
    EXPECT_FALSE(fs::exists(m_target / "Contents" / "Stale"));
    EXPECT_EQ(TestSupport::EntryNames(m_installDirectory), std::vector<std::string>{"CorvaneQEL.app"});
    EXPECT_EQ(m_log.Count("Self-install complete"), 1);
}

TEST_F(SelfInstallTest, LaunchedAgainAfterASelfInstallLaunchesNothing)
{
    StartAs("CorvaneQEL", {L"--no-ui", L"--launched-after-self-install"});
    MakeMarkedBundle(m_installDirectory, "3.0.0.0");

    std::wstring error;
    // The false argument asks for a launch after the install, which is where the switch is
    // checked.
    EXPECT_EQ(CorvaneQELTest::SelfInstallToDirectory(m_own.string(), m_installDirectory.string(), false, error),
        StatusCode::ChildProcessStartFailure);
    const std::string expected =
        "QEL tried to launch second time after self install. Install QEL path: " + m_target.string() +
        "'. Current QEL path: '" + m_own.string() + "'.";
    EXPECT_EQ(error, UTF8ToWide(expected));
    EXPECT_EQ(m_log.Count(expected), 1);
    EXPECT_EQ(m_log.Count("Not overwriting current QEL version"), 1);
    // The refusal comes before the launch is announced, so that line must be missing.
    EXPECT_EQ(m_log.Count("Launching QEL from"), 0);
}

TEST_F(SelfInstallTest, InstalledCopyThatCannotBeLaunchedFails)
{
    StartAs("CorvaneQEL", {L"--no-ui"});
    // A newer copy, kept, without an executable.
    MakeMarkedBundle(m_installDirectory, "3.0.0.0");

    std::wstring error;
    EXPECT_EQ(CorvaneQELTest::SelfInstallToDirectory(m_own.string(), m_installDirectory.string(), false, error),
        StatusCode::ChildProcessStartFailure);
    const std::string expected = "QEL self install failed when trying to launch " + m_target.string();
    EXPECT_EQ(error, UTF8ToWide(expected));
    EXPECT_EQ(m_log.Count(expected), 1);
    // Logged before the attempt, so it appears although the launch fails.
    EXPECT_EQ(m_log.Count("Launching QEL from " + m_target.string()), 1);
}

TEST_F(SelfInstallTest, MoveToTemporaryFileKeepsThePathBesideItUntilTheObjectGoes)
{
    const fs::path installed = MakeMarkedBundle(m_installDirectory, "1.0.0.0");
    {
        // The inner block sets the lifetime of the returned object: inside it the bundle is moved
        // away, after it the bundle is gone.
        auto moved = CorvaneQELTest::MoveToTemporaryFile(installed.string());
        ASSERT_TRUE(moved.has_value()) << moved.get_error();
        const fs::path temporary = moved.get_value()->file_name().value();
        EXPECT_FALSE(fs::exists(installed));
        // The bundle lies in a private folder within the install directory, hence two steps up.
        EXPECT_EQ(temporary.parent_path().parent_path(), m_installDirectory);
        EXPECT_EQ(TestSupport::ReadFileText(temporary / "Contents" / "Marker"), "1.0.0.0");
    }
    // Destroying the object removed both the bundle and its private folder.
    EXPECT_TRUE(fs::is_empty(m_installDirectory));

    // The bundle no longer exists, so reserving a name succeeds and only the move fails. The check
    // at the end shows that the reserved folder was cleaned up as well.
    const auto missing = CorvaneQELTest::MoveToTemporaryFile(installed.string());
    ASSERT_TRUE(missing.has_error());
    EXPECT_EQ(missing.get_error().rfind("Failed to move '" + installed.string() + "' to '", 0), 0u)
        << missing.get_error();
    EXPECT_TRUE(fs::is_empty(m_installDirectory));
}

}  // namespace
