// The program started from outside its install directory: it puts its bundle
// there (or keeps a newer one), registers itself for cvn and cvns links and
// restarts from the installed copy; what a failed or killed copy leaves.

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BundleInfoPlist.h"
#include "FileText.h"
#include "IngestedEvents.h"
#include "ProgramRuns.h"
#include "StandInApplication.h"
#include "platform/Bundle/Bundle.h"

namespace {

namespace fs = std::filesystem;

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

using TestSupport::kRunTimeoutMs;
constexpr std::uintmax_t kLargeFileSize = std::uintmax_t{1} << 29;

std::vector<std::string> CommandLineOf(pid_t pid)
{
    const std::string text = TestSupport::ReadFileText(fs::path("/proc") / std::to_string(pid) / "cmdline");
    std::vector<std::string> tokens;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\0', start);
        tokens.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return tokens;
}

// The bytes of the regular files in the tree.
std::uintmax_t FileBytes(const fs::path& folder)
{
    std::uintmax_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            bytes += entry.file_size();
        }
    }
    return bytes;
}

class SelfInstallProgramTest : public testing::Test {
protected:
    // A run for an application: what a link or a shortcut starts.
    std::vector<std::string> Arguments()
    {
        return {"--no-ui", "--config=" + m_runs.Server().HttpsUrl("/apps/sample.json")};
    }

    // The command line the installed copy logged as it started: a record that
    // lasts, as the copy may end by itself at once. Empty until then.
    std::string InstalledCopyCommandLine() const
    {
        const std::string log = m_runs.ProgramLog();
        const size_t banner = log.find("[QEL Directory] - " + m_installDirectory.string() + "\n");
        const std::string label = "Command line arguments : ";
        const size_t line = banner == std::string::npos ? banner : log.find(label, banner);
        const size_t end = line == std::string::npos ? line : log.find('\n', line);
        return end == std::string::npos ? std::string() : log.substr(line + label.size(), end - line - label.size());
    }

    // The program of the installed copy, when a process of these
    // surroundings runs it.
    std::optional<pid_t> InstalledProgramProcess() const
    {
        for (const pid_t pid : m_runs.RunningProcesses()) {
            std::error_code error;
            if (fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", error) == m_installedExecutable) {
                return pid;
            }
        }
        return std::nullopt;
    }

    // A copy of the built bundle in the installed place, of the version,
    // holding a file of its own.
    void InstallCopyOfVersion(const std::string& version)
    {
        TestSupport::ProgramRuns::CopyBundle(m_installDirectory, m_runs.BundleIdentifier());
        TestSupport::SetInfoPlistText(m_installed, "CFBundleVersion", version);
        TestSupport::WriteFileText(m_installed / "Contents" / "Resources" / "installed", version);
    }

    void ExpectInstalledCopyKept(const std::string& version)
    {
        EXPECT_EQ(TestSupport::ReadFileText(m_installed / "Contents" / "Resources" / "installed"), version);
        EXPECT_THAT(TestSupport::ReadFileText(m_installed / "Contents" / "Info.plist"), HasSubstr(version));
    }

    TestSupport::ProgramRuns m_runs;
    // The downloaded program and the installed copies: one program, under
    // the surroundings' own bundle identifier.
    fs::path m_download = TestSupport::ProgramRuns::CopyBundle(m_runs.Home() / "Downloads", m_runs.BundleIdentifier());
    // The default install directory: the user's Applications folder.
    fs::path m_installDirectory = m_runs.Home() / "Applications";
    fs::path m_installed = m_installDirectory / "CorvaneQEL.app";
    fs::path m_installedExecutable = Platform::BundleExecutablePath(m_installed.string());
};

// The copy lands whole in the install directory and is started with this
// command line plus the restart switch, the session id and the parent to wait
// for; it waits for this process to end and goes on as the primary instance
// (5). The links handler is registered for the installed copy, and the other
// lines of mimeapps.list stay.
TEST_F(SelfInstallProgramTest, CopiesItselfAndRelaunchesTheInstalledCopy)
{
    const fs::path mimeapps = m_runs.Home() / ".config" / "mimeapps.list";
    TestSupport::WriteFileText(mimeapps,
        "[Default Applications]\ntext/html=browser.desktop\nx-scheme-handler/cvn=other.desktop\n"
        "[Added Associations]\nimage/png=viewer.desktop;\n");

    // The installed copy goes on with an application whose stand-in runtime
    // keeps running.
    TestSupport::StandInApplication standIn(m_runs, m_runs.Home() / "stand-in");
    standIn.Trust(m_download);
    const std::vector<std::string> arguments{"--no-ui", "--config=" + standIn.ManifestUrl()};
    // The parent's end waits for its analytics, which the endpoint holds
    // until the child has found the single-instance lock taken, so that the
    // child waits for the parent.
    m_runs.Configuration().SetAnalyticsUrl(m_runs.Server().HttpsUrl("/desktop-analytics/held/"));
    TestSupport::ProgramRun& run = m_runs.Start(arguments, m_download);
    ASSERT_TRUE(m_runs.WaitWhileWorking([&] {
        return m_runs.ProgramLog().find("<- Secondary QEL") != std::string::npos;
    })) << m_runs.ProgramLog();
    EXPECT_TRUE(run.IsRunning());
    m_runs.Server().OpenAnalyticsGate();
    ASSERT_TRUE(m_runs.WaitForEnd(run));
    EXPECT_EQ(run.ExitStatus(), 3);

    ASSERT_TRUE(m_runs.WaitWhileWorking([&] {
        return m_runs.ProgramLog().find("Started as a child process and acquired primary ownership") !=
            std::string::npos;
    })) << m_runs.ProgramLog();
    const std::optional<pid_t> child = InstalledProgramProcess();
    ASSERT_TRUE(child.has_value()) << m_runs.ProgramLog();
    const std::vector<std::string> childCommandLine = CommandLineOf(*child);
    for (const std::string& argument : arguments) {
        EXPECT_THAT(childCommandLine, Contains(argument));
    }
    EXPECT_THAT(childCommandLine, Contains("--launched-after-self-install"));
    EXPECT_THAT(childCommandLine, Contains(StartsWith("--session-id=")));
    EXPECT_THAT(childCommandLine, Contains("--wait-for-parent=" + std::to_string(run.Pid())));

    const fs::path downloadedExecutable = Platform::BundleExecutablePath(m_download.string());
    EXPECT_EQ(fs::file_size(m_installedExecutable), fs::file_size(downloadedExecutable));
    EXPECT_EQ(fs::status(m_installedExecutable).permissions(), fs::status(downloadedExecutable).permissions());
    EXPECT_EQ(TestSupport::ReadFileText(m_installed / "Contents" / "Info.plist"),
        TestSupport::ReadFileText(m_download / "Contents" / "Info.plist"));
    // The installed copy checks that it may write beside itself before it
    // looks for an update; its probe file is gone once it says so.
    ASSERT_TRUE(m_runs.WaitWhileWorking([&] {
        return m_runs.ProgramLog().find("Working dir has sufficient access") != std::string::npos;
    })) << m_runs.ProgramLog();
    EXPECT_THAT(TestSupport::EntryNames(m_installDirectory), ElementsAre("CorvaneQEL.app"));

    const std::string entry =
        TestSupport::ReadFileText(m_runs.Home() / ".local" / "share" / "applications" / "CorvaneQEL.desktop");
    EXPECT_THAT(entry, HasSubstr("MimeType=x-scheme-handler/cvn;x-scheme-handler/cvns;"));
    EXPECT_THAT(entry, HasSubstr(m_installedExecutable.string()));
    EXPECT_EQ(TestSupport::ReadFileText(mimeapps),
        "[Default Applications]\nx-scheme-handler/cvns=CorvaneQEL.desktop;\ntext/html=browser.desktop\n"
        "x-scheme-handler/cvn=CorvaneQEL.desktop;\n[Added Associations]\nimage/png=viewer.desktop;\n");

    const auto selfInstall = TestSupport::IngestedEvents(m_runs.Server(), L"selfInstall");
    ASSERT_EQ(selfInstall.size(), 1u);
    EXPECT_EQ(selfInstall[0].FindDict(L"payload")->FindInt(L"status"), 3);
    EXPECT_NE(selfInstall[0].FindDict(L"payload")->FindString(L"startSelfInstall"), nullptr);
}

// An installed copy newer than this program is kept and started in its
// place; started again outside the install directory after a self-install,
// the program ends with 110 and starts nothing.
TEST_F(SelfInstallProgramTest, KeepsANewerInstalledCopyAndLaunchesIt)
{
    InstallCopyOfVersion("99.0.0.0");
    std::vector<std::string> restarted = Arguments();
    restarted.push_back("--launched-after-self-install");
    TestSupport::ProgramRun& again = m_runs.Start(restarted, m_download);
    ASSERT_TRUE(m_runs.WaitForEnd(again));
    EXPECT_EQ(again.ExitStatus(), 110);
    EXPECT_THAT(m_runs.ProgramLog(),
        HasSubstr("Self-installation failed: QEL tried to launch second time after self install. Install QEL path: " +
            m_installed.string() + "'. Current QEL path: '" + m_download.string() + "'."));
    EXPECT_THAT(m_runs.RunningProcesses(), IsEmpty());

    // The endpoint holds this run's end (its analytics) until the installed
    // copy has found the single-instance lock taken, so that the copy, not
    // being the primary instance, keeps the program log of this run.
    m_runs.Configuration().SetAnalyticsUrl(m_runs.Server().HttpsUrl("/desktop-analytics/held/"));
    TestSupport::ProgramRun& run = m_runs.Start(Arguments(), m_download);
    ASSERT_TRUE(m_runs.WaitWhileWorking([&] {
        return m_runs.ProgramLog().find("<- Secondary QEL") != std::string::npos;
    })) << m_runs.ProgramLog();
    m_runs.Server().OpenAnalyticsGate();
    ASSERT_TRUE(m_runs.WaitForEnd(run));
    EXPECT_EQ(run.ExitStatus(), 3);
    EXPECT_THAT(m_runs.ProgramLog(), HasSubstr("Not overwriting current QEL version"));
    ExpectInstalledCopyKept("99.0.0.0");
    EXPECT_THAT(InstalledCopyCommandLine(), HasSubstr(" --launched-after-self-install")) << m_runs.ProgramLog();
}

// A copy that fails, or a process killed while it copies, leaves the older
// installed copy whole in its place; the failed copy leaves nothing beside
// it and ends with 106.
TEST_F(SelfInstallProgramTest, FailedOrKilledCopyLeavesTheInstalledCopy)
{
    InstallCopyOfVersion("0.0.0.1");
    // A named pipe is no file a copy can take.
    const fs::path pipe = m_download / "Contents" / "Resources" / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    TestSupport::ProgramRun& failed = m_runs.Start(Arguments(), m_download);
    ASSERT_TRUE(m_runs.WaitForEnd(failed));
    EXPECT_EQ(failed.ExitStatus(), 106);
    EXPECT_THAT(m_runs.ProgramLog(),
        HasSubstr("Self-installation failed: QEL self install failed when trying to copy itself to " +
            m_installed.string() + "; Error: copy: "));
    ExpectInstalledCopyKept("0.0.0.1");
    EXPECT_THAT(TestSupport::EntryNames(m_installDirectory), ElementsAre("CorvaneQEL.app"));
    const auto selfInstall = TestSupport::IngestedEvents(m_runs.Server(), L"selfInstall");
    ASSERT_EQ(selfInstall.size(), 1u);
    EXPECT_EQ(selfInstall[0].FindDict(L"payload")->FindInt(L"status"), 106);

    // A large file keeps the copy going long enough to be seen.
    fs::remove(pipe);
    const fs::path large = m_download / "Contents" / "Resources" / "large";
    TestSupport::WriteFileText(large, "");
    fs::resize_file(large, kLargeFileSize);
    TestSupport::ProgramRun& killed = m_runs.Start(Arguments(), m_download);
    ASSERT_TRUE(m_runs.WaitWhileWorking([&] { return TestSupport::EntryNames(m_installDirectory).size() > 1; }))
        << m_runs.ProgramLog();
    ASSERT_TRUE(killed.Signal(SIGKILL));
    ASSERT_TRUE(killed.WaitForExit(kRunTimeoutMs));
    // It was killed while copying: the unfinished copy lies beside the
    // installed one.
    const std::vector<std::string> entries = TestSupport::EntryNames(m_installDirectory);
    ASSERT_EQ(entries.size(), 2u);
    const std::string unfinished = entries[0] == "CorvaneQEL.app" ? entries[1] : entries[0];
    EXPECT_LT(FileBytes(m_installDirectory / unfinished), FileBytes(m_download));
    ExpectInstalledCopyKept("0.0.0.1");
}

}  // namespace
