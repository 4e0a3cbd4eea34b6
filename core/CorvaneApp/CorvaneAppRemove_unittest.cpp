// Removing an application's files: its install folder, the apps folder when
// it was the last, and its standalone bundle, never anything outside the
// program's folders.

#include <gtest/gtest.h>

#include <filesystem>

#include "App/AppConfigUrl.h"
#include "AppObjectHost.h"
#include "CorvaneApp/CorvaneApp.h"
#include "FileText.h"
#include "ScopedProgramBundle.h"
#include "StandaloneApp/StandaloneAppRegistry.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "Utils/Paths/PlatformPaths.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a new fixture, with a program host and a separate temporary folder for things
// that must survive a removal.
class CorvaneAppRemoveTest : public ::testing::Test {
protected:
    // An application object for a manifest URL; installed: its install
    // folder was there before the object.
    std::shared_ptr<CorvaneApp> Make(const std::string& name, bool installed = true)
    {
        // Widens the name character by character, which suits the plain ASCII names used here.
        const std::wstring url = L"https://apps.example/" + std::wstring(name.begin(), name.end()) + L".json";
        if (installed) {
            // Has to happen before the object is built: a folder the object finds is an
            // installation, one it makes itself is not.
            fs::create_directories(QEL::GetAppInstallDirectory(url).value());
        }
        return m_host.MakeFromText(url, LR"({"runtime": {"version": "20.1.1.1"}})");
    }

    static fs::path InstallFolder(const std::shared_ptr<CorvaneApp>& app)
    {
        return app->GetAppInstallDirectory().value();
    }

    static fs::path AppsFolder() { return Paths::GetAppsDirectoryPath().value(); }

    void RecordStandalone(const std::shared_ptr<CorvaneApp>& app, const fs::path& executable)
    {
        // Stores the executable inside the bundle, under the same GURL form of the config URL that
        // Remove() looks up. A failed ASSERT leaves this helper, not the calling test.
        ASSERT_FALSE(m_host.host.registry
                         ->SetWStringValue(StandaloneApp::GetInstalledStandaloneAppsKey(),
                             GURL(app->GetAppConfigUrl()).spec(), executable.wstring())
                         .has_error());
    }

    TestSupport::TempFolder m_outside;
    TestSupport::AppObjectHost m_host;
    TestSupport::TestLog m_log;
    // Initialized from m_outside, so it must stay declared after it.
    const fs::path m_marker = m_outside.Path() / "marker";
};

TEST_F(CorvaneAppRemoveTest, TheLastApplicationTakesTheAppsFolderWithIt)
{
    const auto first = Make("first");
    const auto second = Make("second");
    TestSupport::WriteFileTextInNewFolders(InstallFolder(first) / "app.log", "x");
    // A plain file beside the application folders, to show that it is neither counted nor deleted
    // too early.
    TestSupport::WriteFileTextInNewFolders(AppsFolder() / "stray-file", "x");

    // After this removal the folder of the second application is still counted, so the apps folder
    // and the stray file stay.
    EXPECT_TRUE(first->Remove());
    EXPECT_FALSE(fs::exists(InstallFolder(first)));
    EXPECT_TRUE(fs::exists(InstallFolder(second))) << "another application stays";
    EXPECT_TRUE(fs::exists(AppsFolder() / "stray-file"));
    EXPECT_EQ(m_log.Count("REMOVE_APP | CorvaneApp::Remove()"), 1);

    // The folder is gone and no standalone application is on record, so IsInstalled() is now
    // false.
    EXPECT_FALSE(first->Remove()) << "an install folder already gone: nothing removed";
    // No application folder remains, so the apps folder goes together with the stray file, while
    // its parent survives.
    EXPECT_TRUE(second->Remove());
    EXPECT_FALSE(fs::exists(AppsFolder())) << "files alone do not keep the apps folder";
    EXPECT_TRUE(fs::exists(Paths::GetAppsDirectoryPath().DirName().value()));
}

// The object made its install folder itself: nothing of the application was
// on the machine, and the removal fails, leaving no folder behind.
TEST_F(CorvaneAppRemoveTest, AnApplicationThatWasNeverInstalledIsNotRemoved)
{
    const auto app = Make("never", false);
    // The constructor path made this folder, which is why its existence must not count as an
    // installation.
    ASSERT_TRUE(fs::exists(InstallFolder(app)));

    // The result is false although the folder is deleted: cleaning up and having been installed
    // are judged separately.
    EXPECT_FALSE(app->Remove());
    EXPECT_FALSE(fs::exists(InstallFolder(app)));
    EXPECT_FALSE(fs::exists(AppsFolder()));
    EXPECT_EQ(
        m_log.Count("CORVANE_APP | Nothing to remove: the app https://apps.example/never.json is not installed"), 1);
}

TEST_F(CorvaneAppRemoveTest, AnInstallFolderThatLinksOutIsNotRemoved)
{
    const auto app = Make("linked");
    TestSupport::WriteFileTextInNewFolders(m_marker, "keep");
    fs::remove_all(InstallFolder(app));
    // The install path still lies in the apps folder by name but now resolves to m_outside, where
    // the marker is.
    fs::create_directory_symlink(m_outside.Path(), InstallFolder(app));

    EXPECT_FALSE(app->Remove());
    EXPECT_TRUE(fs::exists(m_marker));
    // The link itself stays as well, not just its target.
    EXPECT_TRUE(fs::is_symlink(InstallFolder(app)));
    EXPECT_EQ(m_log.Count("Failed to remove the app's install directory '" + InstallFolder(app).string() +
                  "': Refused to clean a path"),
        1);
}

TEST_F(CorvaneAppRemoveTest, AStandaloneApplicationThatCannotBeRemovedFailsTheRemoval)
{
    // Plays the folder that holds the program's own bundle; where a standalone bundle lies
    // relative to it decides whether it may be removed.
    const fs::path programFolder = m_outside.Path() / "Applications";
    TestSupport::ScopedProgramBundle programBundle(programFolder / "CorvaneQEL.app");
    fs::create_directories(programFolder);
    const auto app = Make("standalone");
    // Lies one level above programFolder, so the standalone step refuses it.
    const fs::path bundle = m_outside.Path() / "Viewer.app";
    TestSupport::WriteFileTextInNewFolders(bundle / "Contents/MacOS/Viewer", "#!/bin/sh\n");
    RecordStandalone(app, bundle / "Contents/MacOS/Viewer");

    // The standalone error alone turns the result to false; the install folder was removed before
    // it.
    EXPECT_FALSE(app->Remove());
    EXPECT_FALSE(fs::exists(InstallFolder(app))) << "the folders go all the same";
    EXPECT_TRUE(fs::exists(bundle / "Contents/MacOS/Viewer"));
    EXPECT_EQ(m_log.Count("Failed to remove standalone app: Unexpected application path: " + bundle.string()), 1);

    // The counterpart: a bundle next to the program's own is accepted, and the whole removal
    // succeeds.
    const auto beside = Make("beside");
    const fs::path besideBundle = programFolder / "Beside.app";
    TestSupport::WriteFileTextInNewFolders(besideBundle / "Contents/MacOS/Beside", "#!/bin/sh\n");
    RecordStandalone(beside, besideBundle / "Contents/MacOS/Beside");
    EXPECT_TRUE(beside->Remove());
    EXPECT_FALSE(fs::exists(besideBundle));
}

}  // namespace
