/*
 * Drives the application installer against a package server and a throwaway program folder, then
 * checks what is left on disk, in the registry and on screen. The fixture either publishes a
 * signed package, which the installer downloads, or writes a signed bundle to disk, which it takes
 * directly. Both routes end in the program's folder and in a registry entry looked up by manifest
 * URL, and the helpers read both back. A package has to be offered before the call that fetches
 * it. Several tests are sequences in which a step relies on the state left by the one before.
 */
#include "StandaloneApp/ApplicationInstaller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "AssertRecorder.h"
#include "BundleInfoPlist.h"
#include "Config/MasterConfig.h"
#include "Dialog/DialogManager.h"
#include "FileText.h"
#include "PackRuntime.h"
#include "RunLoopUntil.h"
#include "ScopedDialogPresenter.h"
#include "ScopedEnvironment.h"
#include "ScopedMainThread.h"
#include "ScopedProcessDelegator.h"
#include "ScopedProgramBundle.h"
#include "ScriptedDialogPresenter.h"
#include "SignatureTestSuite.h"
#include "StandaloneApp/StandaloneAppRegistry.h"
#include "TestLog.h"
#include "Unprivileged.h"
#include "Utils/Base/BundleInfo.h"
#include "Utils/Base/OsArchitecture.h"
#include "Utils/Registry/FileBasedRegistry.h"
#include "platform/Zip/Zip.h"

namespace StandaloneApp {
namespace {

namespace fs = std::filesystem;
using Platform::ScriptedDialogPresenter;
using testing::HasSubstr;
using testing::StartsWith;

// Recorded() looks the registry up by this URL, so the packages built by Viewer() and the update
// calls have to carry the same one.
constexpr char kManifestUrl[] = "https://apps.example/viewer/app.json";

// Members are built in declaration order and destroyed in reverse. The paths derive from m_folder,
// and the installer holds pointers to the config and the registry, so moving a member can leave
// another with a dead or unbuilt dependency.
class ApplicationInstallerTest : public TestSupport::SignatureTestSuite {
protected:
    ApplicationInstallerTest()
    {
        // This folder stands for the running program's own bundle; the tests expect installed
        // applications beside it. The constructor body runs after the member initializers, so the
        // installer already exists when the folders are made.
        fs::create_directories(m_programFolder / "CorvaneQEL.app");
        fs::create_directories(m_temporary);
        // Runs without privileges reach everything but what a test locks.
        fs::permissions(m_folder.Path(), fs::perms(0755));
        // Modes are set explicitly because create_directories is subject to the umask. With 0777
        // an unprivileged run can create and rename entries here, until a test narrows the mode to
        // 0555.
        fs::permissions(m_programFolder, fs::perms(0777));
        // The leading 1 is the sticky bit, as on a usual temporary folder: anyone may create
        // entries, but an unprivileged user may not remove those of others.
        fs::permissions(m_temporary, fs::perms(01777));
    }
    // The offered packages lie in the server's tree and not in m_folder, so they need their own
    // removal. A test that offered nothing is fine too, since remove_all accepts a missing path.
    ~ApplicationInstallerTest() override { fs::remove_all(UpdateFolder()); }

    // The package server's folder of this test.
    fs::path PackageFolder() const
    {
        // The test's name is the folder's name, which keeps the packages of tests that share the
        // server apart.
        return s_server->TreeFolder() / testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    fs::path UpdateFolder() const
    {
        return PackageFolder() / "mac" / CpuArchitectureToString(Base::GetOsArchitecture());
    }
    GURL PackageUrl() const
    {
        // Names the same folder as PackageFolder(), seen through the server. The "/mac/" part is
        // left out because the installer adds it, as the error texts expected further down show.
        return GURL(
            s_server->HttpUrl("/tree/" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name())));
    }

    static TestSupport::RuntimePackage Viewer(const std::string& version, const std::string& name = "Viewer")
    {
        // The first argument is the same for all packages; the version under test goes into
        // bundleVersion, which InstalledVersion() reads back.
        TestSupport::RuntimePackage package("22.1.0.7", name);
        package.bundleVersion = version;
        package.manifestUrl = kManifestUrl;
        return package;
    }

    // Offers the version's installer of Viewer, signed by the leaf.
    void Offer(const std::string& version, const std::string& leaf = "maker", const std::string& name = "Viewer")
    {
        fs::create_directories(UpdateFolder());
        TestSupport::WriteFileText(UpdateFolder() / "version", version);
        const auto identity = Identity(leaf);
        TestSupport::PackInstaller(Viewer(version, name), &identity, UpdateFolder() / version);
    }

    // A bundle of Viewer on disk, signed by the leaf.
    fs::path Bundle(const std::string& version, const std::string& leaf = "maker")
    {
        const fs::path folder = m_folder.Path() / ("source-" + version + "-" + leaf);
        fs::create_directories(folder);
        const auto identity = Identity(leaf);
        return TestSupport::WriteSignedBundle(folder, Viewer(version), &identity);
    }

    fs::path Installed() const { return m_programFolder / "Viewer.app"; }
    Base::FilePath InstalledExecutable() const
    {
        return Base::FilePath((Installed() / "Contents/MacOS/Viewer").string());
    }
    std::string InstalledVersion() const
    {
        // A missing bundle or an unreadable version becomes "none", so a comparison with a version
        // fails with a plain mismatch instead of touching an empty result.
        const auto version = GetBundleVersion(Base::FilePath(Installed().string()));
        return version.has_value() ? version.get_value().ToString() : "none";
    }
    std::optional<Base::FilePath> Recorded() const
    {
        // A failed lookup and an absent entry both come out as nullopt, so comparing with a path
        // catches either.
        const auto path = GetInstalledApplicationPath(GURL(kManifestUrl), m_registry);
        return path.has_value() ? path.get_value() : std::nullopt;
    }

    // The entries of the program's folder besides the program, and of the
    // temporary folder besides the test's own: staging or download folders
    // left behind show here.
    std::vector<std::string> Leftovers() const
    {
        std::vector<std::string> names;
        // Looks at direct entries only. A bundle installed under a name other than Viewer.app
        // counts as a leftover, so a test that renames the application checks the folder itself.
        for (const auto& entry : fs::directory_iterator(m_programFolder)) {
            if (entry.path().filename() != "CorvaneQEL.app" && entry.path().filename() != "Viewer.app") {
                names.push_back(entry.path().string());
            }
        }
        for (const auto& entry : fs::directory_iterator(m_temporary)) {
            if (!entry.path().filename().string().starts_with("qel-test-")) {
                names.push_back(entry.path().string());
            }
        }
        return names;
    }

    std::size_t PackageRequests() const
    {
        std::size_t count = 0;
        for (const auto& request : s_server->Requests()) {
            count += request.target.starts_with(PackageUrl().path()) && !request.target.ends_with("/version");
        }
        return count;
    }

    // Returns void because the ASSERT macros need it; a fatal failure ends this helper and not the
    // calling test.
    void InstallFirst(const std::string& version)
    {
        const auto installed = m_installer->MaybeInstallApplication(Base::FilePath(Bundle(version).string()));
        ASSERT_TRUE(installed.has_value()) << installed.get_error();
        ASSERT_EQ(InstalledVersion(), version);
    }

    // The test's own folder, where an unprivileged check can reach it
    // whatever the temporary folder's mode.
    TestSupport::UnprivilegedFolder m_folder{TestSupport::UnprivilegedFolder::Owner::ThisProcess};
    const fs::path m_programFolder = m_folder.Path() / "Applications";
    const fs::path m_temporary = m_folder.Path() / "tmp";
    TestSupport::ScopedProgramBundle m_programBundle{m_programFolder / "CorvaneQEL.app"};
    // Sends temporary files into m_temporary, where Leftovers() looks for download folders that
    // were not removed.
    TestSupport::ScopedEnvironment m_tmpdir{{"TMPDIR", m_temporary.c_str()}};
    // The tests watch the second file, user.plist: its text shows whether an entry changed, and
    // its mode decides whether an unprivileged run can write it.
    FileBasedRegistry m_registry{Base::FilePath((m_folder.Path() / "machine.plist").string()),
        Base::FilePath((m_folder.Path() / "user.plist").string())};
    MasterConfig m_config;
    const std::unique_ptr<ApplicationInstaller> m_installer = ApplicationInstaller::Create(&m_config, &m_registry);

    TestSupport::ScopedMainThread m_mainThread;
    // Dialog tasks posted from the installer's threads may outlive a test;
    // the next test finds the process delegator restarted on this thread.
    TestSupport::ScopedProcessDelegator m_processDelegator;
    // Shared with the scoped presenter below, so a test can script answers beforehand and read the
    // questions asked afterwards.
    std::shared_ptr<ScriptedDialogPresenter> m_presenter = std::make_shared<ScriptedDialogPresenter>();
    TestSupport::ScopedDialogPresenter m_scopedPresenter{m_presenter};
    ScopedTestingFactory m_dialogs{Dialog::DialogManagerFactory::GetInstance(), {}};
};

TEST_F(ApplicationInstallerTest, InstallsFromThePackageServerAndUpdatesToNewerVersionsOnly)
{
    TestSupport::TestLog log;
    TestSupport::AssertRecorder asserts;
    // One script for each of the two package installations below, so that their dialogs stay until
    // the installer dismisses them.
    m_presenter->Script(ScriptedDialogPresenter::StayOpen());
    m_presenter->Script(ScriptedDialogPresenter::StayOpen());
    Offer("1.0.0.0");
    const auto installed = m_installer->InstallApplicationFromPackage(PackageUrl(), "Viewer", true);
    ASSERT_TRUE(installed.has_value()) << installed.get_error();
    EXPECT_EQ(installed.get_value(), InstalledExecutable());
    EXPECT_EQ(InstalledVersion(), "1.0.0.0");
    EXPECT_EQ(Recorded(), InstalledExecutable());
    ASSERT_EQ(m_presenter->Questions().size(), 1u);
    EXPECT_EQ(m_presenter->Questions()[0].title, "Application instalation");
    EXPECT_EQ(m_presenter->Questions()[0].header, "Installation of application Viewer is in progress.");
    // The dismissal is handled on this thread's run loop and may come after the call has returned,
    // so the loop has to run until the log line appears.
    EXPECT_TRUE(TestSupport::RunLoopUntil([&] { return log.Count("dialog was dismissed with result: Cancel") == 1; }))
        << "closed when the installation ended";

    // The same version again: nothing is fetched, nothing shown.
    const std::size_t requests = PackageRequests();
    // Installing downloads the package and shows its dialog even when that version is in place,
    // then returns the existing executable. The update check after it compares versions first and
    // does neither. That is why the totals below are one more download and two questions.
    const auto again = m_installer->InstallApplicationFromPackage(PackageUrl(), "Viewer", true);
    ASSERT_TRUE(again.has_value()) << again.get_error();
    EXPECT_EQ(again.get_value(), InstalledExecutable()) << "the bundle in place";
    const auto upToDate =
        m_installer->MaybeUpdateApplication(InstalledExecutable(), GURL(kManifestUrl), PackageUrl(), true);
    ASSERT_TRUE(upToDate.has_value()) << upToDate.get_error();
    // An empty optional in a successful result means there was nothing to do; failures come back
    // as errors instead.
    EXPECT_EQ(upToDate.get_value(), std::nullopt);
    EXPECT_EQ(log.Count("APP_UPDATER | Application '" + Installed().string() + "' is up-to-date"), 1);
    EXPECT_EQ(PackageRequests(), requests + 1) << "only the installation's second download";
    EXPECT_EQ(m_presenter->Questions().size(), 2u);

    Offer("0.9.0.0");
    const auto older =
        m_installer->MaybeUpdateApplication(InstalledExecutable(), GURL(kManifestUrl), PackageUrl(), true);
    ASSERT_TRUE(older.has_value()) << older.get_error();
    EXPECT_EQ(older.get_value(), std::nullopt) << "no downgrade";

    Offer("2.0.0.0");
    const auto updated =
        m_installer->MaybeUpdateApplication(InstalledExecutable(), GURL(kManifestUrl), PackageUrl(), true);
    ASSERT_TRUE(updated.has_value()) << updated.get_error();
    EXPECT_EQ(updated.get_value(), InstalledExecutable());
    EXPECT_EQ(InstalledVersion(), "2.0.0.0");
    EXPECT_EQ(Recorded(), InstalledExecutable());
    // Two questions from the installations and one from this update. The two update checks that
    // found nothing newer added none, although they were allowed to show a dialog.
    ASSERT_EQ(m_presenter->Questions().size(), 3u);
    EXPECT_EQ(m_presenter->Questions()[2].title, "Application autoupdate");
    EXPECT_EQ(m_presenter->Questions()[2].header, "Autoupdate of application Viewer is in progress.");
    EXPECT_TRUE(TestSupport::RunLoopUntil([&] { return log.Count("dialog was dismissed with result: Cancel") == 3; }));
    EXPECT_THAT(Leftovers(), testing::IsEmpty());
    EXPECT_TRUE(asserts.Reports().empty()) << "the dialog is shown and closed on the logic thread";
}

// The registry entry belongs to the manifest URL and not to the bundle's name. The new bundle
// lands as Viewer2.app, the entry follows it, and the old Viewer.app has to go, or two copies
// would remain.
TEST_F(ApplicationInstallerTest, AnUpdateUnderAnotherNameMovesTheEntry)
{
    InstallFirst("1.0.0.0");
    Offer("2.0.0.0", "maker", "Viewer2");
    const auto updated =
        m_installer->MaybeUpdateApplication(InstalledExecutable(), GURL(kManifestUrl), PackageUrl(), false);
    ASSERT_TRUE(updated.has_value()) << updated.get_error();
    const Base::FilePath executable((m_programFolder / "Viewer2.app/Contents/MacOS/Viewer2").string());
    EXPECT_EQ(updated.get_value(), executable);
    EXPECT_EQ(Recorded(), executable);
    EXPECT_FALSE(fs::exists(Installed()));
    EXPECT_TRUE(fs::exists(executable.value()));
}

// Every failure of a download leaves the installed bundle, its entry and no
// temporary folder behind.
TEST_F(ApplicationInstallerTest, PackageFailuresChangeNothing)
{
    InstallFirst("1.0.0.0");
    const auto pack = [&](const std::string& version, const std::function<void(const fs::path&)>& fill) {
        const TestSupport::TempFolder content;
        fill(content.Path());
        TestSupport::WriteFileText(UpdateFolder() / "version", version);
        const auto packed = Platform::Zip::Pack(content.Path().string(), (UpdateFolder() / version).string());
        ASSERT_FALSE(packed.has_error()) << packed.get_error().message;
    };
    // The first cases write here without Offer(), which would otherwise create the folder.
    fs::create_directories(UpdateFolder());
    const struct {
        const char* what;
        std::function<void()> arrange;
        std::string error;  // after "Failed to fetch or unzip the package: "
    } cases[] = {
        {"a stray entry",
            [&] { pack("2.0.0.1", [](const fs::path& c) { TestSupport::WriteFileText(c / "notes.txt", "x"); }); },
            "Failed to get app path from unzipped installer: Unexpected file in the installer: "},
        {"an empty name",
            [&] { pack("2.0.0.2", [](const fs::path& c) { fs::create_directories(c / " Installer.app/Contents"); }); },
            "Failed to get app path from unzipped installer: Unexpected file in the installer: "},
        {"no installer",
            [&] { pack("2.0.0.3", [](const fs::path& c) { TestSupport::WriteFileText(c / "zip_package", "x"); }); },
            "Failed to get app path from unzipped installer: Unziped package does not contain an installer"},
        {"no bundle in the installer",
            [&] {
                pack("2.0.0.4", [](const fs::path& c) { fs::create_directories(c / "Viewer Installer.app/Contents"); });
            },
            "Expected path '"},
        {"a version with a line break", [&] { TestSupport::WriteFileText(UpdateFolder() / "version", "2.0.0.0\n"); },
            "Failed to fetch app version for package url '" + PackageUrl().spec() + "': "},
        {"no version file", [&] { fs::remove(UpdateFolder() / "version"); },
            "Failed to fetch app version for package url '" + PackageUrl().spec() +
                "': Failed to get app version from url '" + PackageUrl().spec() + "/mac/"},
        {"no package", [&] { TestSupport::WriteFileText(UpdateFolder() / "version", "3.0.0.0"); },
            "Failed to fetch package: "},
        {"a package signed by another", [&] { Offer("2.0.0.5", "other"); },
            "Signature verification of package fetched from '" + PackageUrl().spec() + "/mac/"},
    };
    // The raw text is compared, so even a rewrite that leaves the lookup unchanged would be
    // noticed.
    const std::string before = TestSupport::ReadFileText(m_folder.Path() / "user.plist");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        const auto updated =
            m_installer->MaybeUpdateApplication(InstalledExecutable(), GURL(kManifestUrl), PackageUrl(), false);
        ASSERT_TRUE(updated.has_error());
        // Only the start is compared, since details such as paths may follow. Updating and
        // installing share the fetch step and so must report the same error.
        EXPECT_THAT(updated.get_error(), StartsWith("Failed to fetch or unzip the package: " + c.error));
        const auto installed = m_installer->InstallApplicationFromPackage(PackageUrl(), "Viewer", false);
        ASSERT_TRUE(installed.has_error());
        EXPECT_THAT(installed.get_error(), StartsWith("Failed to fetch or unzip the package: " + c.error));
        EXPECT_EQ(InstalledVersion(), "1.0.0.0");
        EXPECT_EQ(TestSupport::ReadFileText(m_folder.Path() / "user.plist"), before);
        EXPECT_THAT(Leftovers(), testing::IsEmpty());
    }
    EXPECT_TRUE(m_presenter->Questions().empty()) << "show was false";
}

TEST_F(ApplicationInstallerTest, InstallsABundleFromDiskOnlyOverAnOlderOneOfTheMaker)
{
    TestSupport::TestLog log;
    // "Viewer.app/.." is an existing folder but not a bundle. Joined to the program's folder, a
    // last part of ".." would mean its parent, so it must be refused before anything is replaced.
    const fs::path up = Bundle("1.0.0.0") / "..";
    const auto notABundle = m_installer->MaybeInstallApplication(Base::FilePath(up.string()));
    ASSERT_TRUE(notABundle.has_error());
    EXPECT_EQ(notABundle.get_error(),
        "ApplicationInstallerMac::MaybeInstallApplication: " + up.string() + " is not a valid bundle");
    EXPECT_TRUE(fs::exists(m_programFolder / "CorvaneQEL.app"));

    // With a trailing slash the path's filename() is empty, yet the bundle still has to arrive as
    // Viewer.app.
    const auto first = m_installer->MaybeInstallApplication(Base::FilePath(Bundle("1.0.0.0").string() + "/"));
    ASSERT_TRUE(first.has_value()) << first.get_error();
    EXPECT_EQ(first.get_value(), InstalledExecutable());
    EXPECT_EQ(Recorded(), InstalledExecutable());
    EXPECT_TRUE(fs::exists(Bundle("1.0.0.0"))) << "the source stays";

    const auto same = m_installer->MaybeInstallApplication(Base::FilePath(Bundle("1.0.0.0").string()));
    ASSERT_TRUE(same.has_value()) << same.get_error();
    EXPECT_EQ(same.get_value(), std::nullopt);
    EXPECT_EQ(log.Count("Currently installed version is the same or newer. Application will not be installed"), 1);

    const fs::path tampered = Bundle("3.0.0.0");
    TestSupport::WriteFileText(tampered / "Contents/MacOS/Viewer", "#!/bin/sh\n");
    const auto refused = m_installer->MaybeInstallApplication(Base::FilePath(tampered.string()));
    ASSERT_TRUE(refused.has_error());
    EXPECT_THAT(
        refused.get_error(), StartsWith("Signature verification of application '" + tampered.string() + "' failed: "));
    EXPECT_EQ(InstalledVersion(), "1.0.0.0");

    // A namesake of another signer stays.
    fs::remove_all(Installed());
    // Symbolic links are copied as links, so that the copy keeps the layout that was signed.
    fs::copy(Bundle("1.0.0.0", "other"), Installed(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    // The offered bundle is newer and signed by "maker", which leaves the signer of the bundle in
    // place as the reason for the refusal.
    const auto namesake = m_installer->MaybeInstallApplication(Base::FilePath(Bundle("2.0.0.0").string()));
    ASSERT_TRUE(namesake.has_error());
    EXPECT_EQ(namesake.get_error(),
        "An app named Viewer.app is already installed at " + Installed().string() +
            ". Not overwriting: App is not signed by Corvane");
    EXPECT_EQ(InstalledVersion(), "1.0.0.0");
    EXPECT_THAT(Leftovers(), testing::IsEmpty());
}

TEST_F(ApplicationInstallerTest, ABundleWithoutAVersionOfTheMakerIsReplaced)
{
    TestSupport::TestLog log;
    InstallFirst("1.0.0.0");
    TestSupport::SetInfoPlistText(Installed(), "CFBundleVersion", "broken");
    const auto identity = Identity("maker");
    // Editing Info.plist breaks the signature. Without signing again, the installed bundle would
    // be kept as one of a foreign signer and its version would not matter.
    ASSERT_FALSE(Platform::CodeSigning::SignBundle(Installed(), identity).has_error());
    const auto installed = m_installer->MaybeInstallApplication(Base::FilePath(Bundle("1.0.0.0").string()));
    ASSERT_TRUE(installed.has_value()) << installed.get_error();
    EXPECT_EQ(InstalledVersion(), "1.0.0.0");
    EXPECT_EQ(log.Count(". Assuming it's broken or it's an app of the old type"), 1);
}

// A stored path that leads out of the program's folder is never replaced:
// nothing is fetched or deleted.
TEST_F(ApplicationInstallerTest, AnUpdateChecksTheStoredPathFirst)
{
    // A newer package is on offer, so the zero downloads at the end come from the path check and
    // not from a lack of updates.
    Offer("2.0.0.0");
    const fs::path parent = m_programFolder.parent_path();
    TestSupport::WriteFileTextInNewFolders(parent / "Contents/Info.plist", "keep");
    // Taking "Contents/MacOS/x" off the stored path leaves "Applications/..", which is the test's
    // whole folder. The Info.plist written above makes that folder look like a bundle, so the
    // location itself has to be what is refused.
    const auto updated = m_installer->MaybeUpdateApplication(
        Base::FilePath((m_programFolder / "../Contents/MacOS/x").string()), GURL(kManifestUrl), PackageUrl(), false);
    ASSERT_TRUE(updated.has_error());
    EXPECT_EQ(updated.get_error(),
        "Failed to remove current version of application '" + (m_programFolder / "..").string() +
            "': Unexpected application path: " + (m_programFolder / "..").string());
    EXPECT_TRUE(fs::exists(m_programFolder / "CorvaneQEL.app"));
    EXPECT_TRUE(fs::exists(parent / "Contents/Info.plist"));
    EXPECT_EQ(PackageRequests(), 0u);
}

// Failures after the new bundle was fetched and checked, in a run without
// privileges: the previous bundle stays installed, recorded and whole.
TEST_F(ApplicationInstallerTest, AFailedCopyRenameOrRegistrationKeepsThePreviousVersion)
{
    InstallFirst("1.0.0.0");
    Offer("2.0.0.0");
    // The unprivileged run may move the bundle, as its owner could.
    lchown(Installed().c_str(), TestSupport::kNobody, TestSupport::kNobody);
    // lchown changes a link itself and not its target. The contents need the new owner too,
    // because removing the old bundle means deleting entries inside its folders.
    for (const auto& item : fs::recursive_directory_iterator(Installed())) {
        lchown(item.path().c_str(), TestSupport::kNobody, TestSupport::kNobody);
    }
    const std::string entry = TestSupport::ReadFileText(m_folder.Path() / "user.plist");
    // Call this after the modes are restored: it reads the folders that the steps lock, and the
    // next step starts from the same state.
    const auto expectPrevious = [&] {
        EXPECT_EQ(InstalledVersion(), "1.0.0.0");
        EXPECT_EQ(Recorded(), InstalledExecutable());
        EXPECT_EQ(TestSupport::ReadFileText(m_folder.Path() / "user.plist"), entry);
        EXPECT_EQ(access(InstalledExecutable().value().c_str(), X_OK), 0);
        EXPECT_THAT(Leftovers(), testing::IsEmpty());
    };
    // The outcome travels as a number: 0 for an error that starts with the expected text, 1 for
    // success or another error.
    const auto runUnprivileged = [&](const std::string& expected) {
        return TestSupport::RunUnprivileged([&] {
            const auto updated =
                m_installer->MaybeUpdateApplication(InstalledExecutable(), GURL(kManifestUrl), PackageUrl(), false);
            return updated.has_error() && updated.get_error().starts_with(expected) ? 0 : 1;
        });
    };
    // Writable for now, so that the registry is not what stops the first two runs.
    fs::permissions(m_folder.Path() / "user.plist", fs::perms(0666));

    // The copy beside the bundle cannot be made.
    fs::permissions(m_programFolder, fs::perms(0555));
    EXPECT_EQ(runUnprivileged("Failed to move new version of the application: "), 0);
    fs::permissions(m_programFolder, fs::perms(0777));
    expectPrevious();

    // The exchange cannot move the previous bundle (a folder of another user).
    fs::permissions(Installed(), fs::perms(0555));
    // The copy has been made by now. On Linux, moving a folder to another parent needs write
    // permission on the folder itself, because its ".." entry changes, so mode 0555 on the bundle
    // is enough to stop the exchange.
    EXPECT_EQ(runUnprivileged("Failed to move new version of the application: renameat2: Permission denied"), 0);
    fs::permissions(Installed(), fs::perms(0755));
    expectPrevious();

    // The registry cannot be written: the new bundle goes back out.
    fs::permissions(m_folder.Path() / "user.plist", fs::perms(0644));
    // The file's mode stops writing in place, and the folder's mode stops putting a new file over
    // it. The program's and temporary folders keep their own modes, so download and exchange still
    // succeed and registration is the first step to fail.
    fs::permissions(m_folder.Path(), fs::perms(0555));
    EXPECT_EQ(
        runUnprivileged("Failed to register app in the registry: Failed to register application in the registry: "), 0);
    fs::permissions(m_folder.Path(), fs::perms(0755));
    expectPrevious();

    // The same for an installation from disk.
    const fs::path source = Bundle("3.0.0.0");
    // The source is built before this because it is written into the same folder. user.plist still
    // has mode 0644 from the previous step.
    fs::permissions(m_folder.Path(), fs::perms(0555));
    EXPECT_EQ(TestSupport::RunUnprivileged([&] {
        const auto installed = m_installer->MaybeInstallApplication(Base::FilePath(source.string()));
        return installed.has_error() &&
                installed.get_error().starts_with(
                    "ApplicationInstallerMac::MaybeInstallApplication: Failed to register")
            ? 0
            : 1;
    }),
        0);
    fs::permissions(m_folder.Path(), fs::perms(0755));
    expectPrevious();
}

TEST_F(ApplicationInstallerTest, AShowTaskThatRunsAfterTheEndShowsNothing)
{
    Offer("1.0.0.0");
    // Installing on another thread while this one waits in join() keeps this thread's run loop
    // from running, so a posted show task cannot run before the installation has ended.
    std::thread worker([&] {
        const auto installed = m_installer->InstallApplicationFromPackage(PackageUrl(), "Viewer", true);
        EXPECT_TRUE(installed.has_value()) << installed.get_error();
    });
    worker.join();
    EXPECT_EQ(Recorded(), InstalledExecutable());
    // Runs the tasks that are still waiting. A show task among them has to notice that its
    // installation is over, or a dialog would open with nothing left to close it.
    Platform::RunLoop::Current()->RunUntilIdle();
    EXPECT_TRUE(m_presenter->Questions().empty());
}

}  // namespace
}  // namespace StandaloneApp
