// Removing an installed application with "--remove-app": its folder goes,
// then the apps folder when it was the last, and the run ends with 0; a
// removal that fails ends it with 200, and nothing outside the program's
// folders is touched.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/AppConfigUrl.h"
#include "FileText.h"
#include "ProgramRuns.h"
#include "TempFolder.h"
#include "Utils/Base/TextConversions.h"

namespace {

namespace fs = std::filesystem;

using TestSupport::kRunTimeoutMs;

class RemoveAppTest : public testing::Test {
protected:
    // An application installed as the program installs it: its manifest at
    // the local endpoint and its folder (named by the manifest URL's hash)
    // in the apps folder. Its URL.
    std::string Install(const std::string& name)
    {
        TestSupport::WriteFileText(
            m_runs.Server().FilesFolder() / (name + ".json"), R"({"runtime": {"version": "20.1.1.1"}})");
        const std::string url = m_runs.Server().HttpsUrl("/files/" + name + ".json");
        TestSupport::WriteFileTextInNewFolders(InstallFolder(url) / "config.json", "{}");
        return url;
    }

    fs::path AppsFolder() const { return m_runs.DataFolder() / "apps"; }
    fs::path InstallFolder(const std::string& url) const
    {
        return AppsFolder() / QEL::HashAppConfigUrl(UTF8ToWide(url));
    }

    std::optional<int> RemoveToEnd(const std::string& url)
    {
        TestSupport::ProgramRun& run =
            m_runs.Start({"--remove-app", "--no-ui", "--disable-self-install", "--config=" + url});
        EXPECT_TRUE(run.WaitForExit(kRunTimeoutMs)) << "still running";
        return run.ExitStatus();
    }

    // Whether the last run got as far as removing an application's files.
    bool RemovalRan() const { return m_runs.ProgramLog().find("CorvaneApp::Remove()") != std::string::npos; }

    TestSupport::ProgramRuns m_runs;
};

TEST_F(RemoveAppTest, TheLastApplicationTakesTheAppsFolderWithIt)
{
    const std::string first = Install("first");
    const std::string second = Install("second");

    EXPECT_EQ(RemoveToEnd(first), 0) << m_runs.ProgramLog();
    EXPECT_TRUE(RemovalRan());
    EXPECT_FALSE(fs::exists(InstallFolder(first)));
    EXPECT_TRUE(fs::exists(InstallFolder(second)));

    EXPECT_EQ(RemoveToEnd(second), 0) << m_runs.ProgramLog();
    EXPECT_FALSE(fs::exists(AppsFolder()));
    EXPECT_TRUE(fs::exists(m_runs.DataFolder()));
}

// The manifest is there but the application never was: nothing is removed,
// which is a failed removal, not a successful one.
TEST_F(RemoveAppTest, AnApplicationNeverInstalledIsAFailedRemoval)
{
    TestSupport::WriteFileText(m_runs.Server().FilesFolder() / "never.json", R"({"runtime": {"version": "20.1.1.1"}})");
    const std::string url = m_runs.Server().HttpsUrl("/files/never.json");

    EXPECT_EQ(RemoveToEnd(url), 200) << m_runs.ProgramLog();
    const std::string log = m_runs.ProgramLog();
    EXPECT_NE(log.find("REMOVEAPP | Failed to uninstall application: Failed removing " + url), std::string::npos)
        << log;
    EXPECT_EQ(log.find("Successfully removed application"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(AppsFolder()));
}

TEST_F(RemoveAppTest, AFailedRemovalEndsWith200AndTouchesNothingOutside)
{
    TestSupport::TempFolder outside;
    TestSupport::WriteFileText(outside.Path() / "marker", "keep");
    const std::string url = Install("linked");
    fs::remove_all(InstallFolder(url));
    fs::create_directory_symlink(outside.Path(), InstallFolder(url));

    EXPECT_EQ(RemoveToEnd(url), 200) << m_runs.ProgramLog();
    EXPECT_TRUE(RemovalRan());
    EXPECT_TRUE(fs::exists(outside.Path() / "marker"));
    EXPECT_TRUE(fs::is_symlink(InstallFolder(url)));
}

}  // namespace
