// Standalone applications with the real program: an application whose
// manifest names a package URL is installed beside the program from the
// package server, recorded and launched from there, and updated when the
// server offers a newer version; "--install-application" installs a bundle
// from disk (7) or refuses it (131), and a run killed while it copies leaves
// the previous version in place.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FileText.h"
#include "PackRuntime.h"
#include "ProgramRuns.h"
#include "RunLoopUntil.h"
#include "RuntimeRecord.h"
#include "StandInApplication.h"
#include "StandaloneApp/StandaloneAppRegistry.h"
#include "Utils/Base/BundleInfo.h"
#include "Utils/Base/OsArchitecture.h"
#include "Utils/Registry/FileBasedRegistry.h"

namespace {

namespace fs = std::filesystem;

using testing::HasSubstr;
using testing::Not;
using testing::UnorderedElementsAre;

using TestSupport::kRunTimeoutMs;
constexpr auto kLaunchTimeout = std::chrono::seconds(60);
// 2^29 = 536,870,912 bytes, or 512 MiB, so that the copy lasts long enough for the test to notice
// it and kill the program midway.
constexpr std::uintmax_t kLargeResourceSize = std::uintmax_t{1} << 29;

class StandaloneAppTest : public testing::Test {
protected:
    StandaloneAppTest()
    {
        m_standIn.Trust(m_program);
        TestSupport::WriteFileText(m_runs.Server().FilesFolder() / "viewer.json",
            R"({"runtime": {"version": "stable"}, "runtimeAssetsUrl": ")" + m_runs.Server().HttpUrl("/release/") +
                R"(", "startup_app": {"name": "Viewer", "uuid": "viewer", "url": ")" +
                m_runs.Server().HttpUrl("/files/index.html") + R"(", "standaloneAppUrl": ")" +
                m_runs.Server().HttpUrl("/tree/viewer") + "\"}}");
    }

    TestSupport::RuntimePackage Viewer(const std::string& version) const
    {
        TestSupport::RuntimePackage package(TestSupport::StandInApplication::kVersion, "Viewer");
        package.bundleVersion = version;
        package.manifestUrl = m_manifestUrl;
        return package;
    }

    // The manifest's standaloneAppUrl ends in "/tree/viewer"; the platform and the CPU
    // architecture of this machine follow below it.
    fs::path UpdateFolder()
    {
        return m_runs.Server().TreeFolder() / "viewer" / "mac" / CpuArchitectureToString(Base::GetOsArchitecture());
    }

    // Makes this version the current offer by overwriting the "version" file and adding a package
    // named after the version. A package from an earlier call stays in the folder, but "version"
    // no longer names it.
    void Offer(const std::string& version)
    {
        fs::create_directories(UpdateFolder());
        TestSupport::WriteFileText(UpdateFolder() / "version", version);
        const auto identity = m_standIn.Fixtures().Identity("maker");
        TestSupport::PackInstaller(Viewer(version), &identity, UpdateFolder() / version);
    }

    // A signed bundle of Viewer in a folder of its own.
    fs::path Bundle(const std::string& version, const std::string& leaf = "maker") const
    {
        const fs::path folder = m_runs.Home() / "Downloads" / (version + "-" + leaf);
        fs::create_directories(folder);
        const auto identity = m_standIn.Fixtures().Identity(leaf);
        return TestSupport::WriteSignedBundle(folder, Viewer(version), &identity);
    }

    std::size_t PackageRequests()
    {
        std::size_t count = 0;
        for (const auto& request : m_runs.Server().Requests()) {
            count += request.target.starts_with("/tree/viewer/") && !request.target.ends_with("/version");
        }
        return count;
    }

    // Gives nullopt both when the lookup fails and when it finds no entry. The registry object is
    // built anew on each call, after the program run whose result is checked.
    std::optional<std::string> Recorded() const
    {
        const FileBasedRegistry registry(Base::FilePath((m_runs.MachineApplicationSupport() / "none.plist").string()),
            Base::FilePath((m_runs.DataFolder() / "FileRegistry.plist").string()));
        const auto path = StandaloneApp::GetInstalledApplicationPath(GURL(m_manifestUrl), registry);
        if (!path.has_value() || !path.get_value()) {
            return std::nullopt;
        }
        return path.get_value()->value();
    }

    // An unreadable or missing bundle gives "none", which matches no expected version and shows up
    // plainly in a failed comparison.
    std::string InstalledVersion() const
    {
        const auto version = GetBundleVersion(Base::FilePath(m_installed.string()));
        return version.has_value() ? version.get_value().ToString() : "none";
    }

    // Runs the application until its stand-in was started; the first
    // argument of that start.
    std::string LaunchOnce()
    {
        // A record left by an earlier launch would end the wait below at once and pass for this
        // start.
        fs::remove(m_standIn.RecordFile());
        TestSupport::ProgramRun& run =
            m_runs.Start({"--config=" + m_manifestUrl, "--no-ui", "--disable-self-install"}, m_program);
        // The wait also ends when the program exits, so an early failure does not use up the whole
        // minute. A true result therefore does not prove a launch, and the record is checked again
        // below.
        const bool launched = TestSupport::RunLoopUntil(
            [&] { return !TestSupport::ReadRuntimeRecord(m_standIn.RecordFile()).empty() || !run.IsRunning(); },
            kLaunchTimeout);
        // The result is not checked, since the program may already have ended by itself.
        run.Signal(SIGTERM);
        EXPECT_TRUE(run.WaitForExit(kRunTimeoutMs));
        const auto record = TestSupport::ReadRuntimeRecord(m_standIn.RecordFile());
        if (!launched || record.empty()) {
            ADD_FAILURE() << "not launched\n" << m_runs.ProgramLog();
            return {};
        }
        return record.begin()->second.arguments.at(0);
    }

    // Returns the exit status for the caller to compare; an empty optional equals no number, so
    // such a comparison fails.
    std::optional<int> InstallToEnd(const fs::path& bundle)
    {
        TestSupport::ProgramRun& run = m_runs.Start({"--install-application=" + bundle.string(), "--no-ui"}, m_program);
        EXPECT_TRUE(run.WaitForExit(kRunTimeoutMs));
        return run.ExitStatus();
    }

    // The order of these members matters: each is initialised from those above it, and m_runs
    // supplies the folders and the server for the rest.
    TestSupport::ProgramRuns m_runs;
    TestSupport::StandInApplication m_standIn{m_runs, m_runs.Home() / "stand-in"};
    const fs::path m_programs = m_runs.Home() / "Programs";
    // The tests run a copy in a folder of their own, because applications are installed beside the
    // program and that folder's entries are compared.
    const fs::path m_program = TestSupport::ProgramRuns::CopyBundle(m_programs);
    const std::string m_manifestUrl = m_runs.Server().HttpUrl("/files/viewer.json");
    const fs::path m_installed = m_programs / "Viewer.app";
    const std::string m_executable = (m_installed / "Contents/MacOS/Viewer").string();
};

TEST_F(StandaloneAppTest, InstalledFromItsPackageServerLaunchedAndUpdated)
{
    Offer("1.0.0.0");
    EXPECT_EQ(LaunchOnce(), m_executable);
    EXPECT_EQ(InstalledVersion(), "1.0.0.0");
    EXPECT_EQ(Recorded(), m_executable);

    Offer("2.0.0.0");
    EXPECT_EQ(LaunchOnce(), m_executable);
    EXPECT_EQ(InstalledVersion(), "2.0.0.0");
    EXPECT_THAT(m_runs.ProgramLog(), HasSubstr("Successfully updated application " + m_executable));

    // With the offer unchanged, a third launch may ask for "version" again but must not fetch a
    // package, so the count has to stay the same.
    const std::size_t requests = PackageRequests();
    EXPECT_EQ(LaunchOnce(), m_executable);
    EXPECT_THAT(m_runs.ProgramLog(),
        HasSubstr("INFO | APP_UPDATER | Application '" + m_installed.string() + "' is up-to-date"));
    EXPECT_EQ(PackageRequests(), requests);
    EXPECT_THAT(TestSupport::EntryNames(m_programs), UnorderedElementsAre("CorvaneQEL.app", "Viewer.app"));
}

TEST_F(StandaloneAppTest, InstallApplicationInstallsOnlyWhatTheMakerSigned)
{
    const fs::path tampered = Bundle("1.0.0.0");
    // Overwriting the executable after signing makes its content differ from what the signature
    // covers.
    TestSupport::WriteFileText(tampered / "Contents/MacOS/Viewer", "#!/bin/sh\n");
    EXPECT_EQ(InstallToEnd(tampered), 131);
    EXPECT_THAT(m_runs.ProgramLog(),
        HasSubstr("ERROR | APP_INSTALLER | Installation of application '" + tampered.string() +
            "' failed: Signature verification of application '"));
    EXPECT_FALSE(fs::exists(m_installed));
    EXPECT_EQ(Recorded(), std::nullopt);

    EXPECT_EQ(InstallToEnd(Bundle("1.0.0.0")), 7);
    EXPECT_EQ(InstalledVersion(), "1.0.0.0");
    EXPECT_EQ(Recorded(), m_executable);
    // The offer equals the installed version, so this launch has nothing newer to fetch and starts
    // the bundle installed from disk.
    Offer("1.0.0.0");
    EXPECT_EQ(LaunchOnce(), m_executable);

    // A namesake of another signer stays as it is.
    fs::remove_all(m_installed);
    fs::copy(Bundle("1.0.0.0", "other"), m_installed, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    EXPECT_EQ(InstallToEnd(Bundle("2.0.0.0")), 131);
    EXPECT_THAT(m_runs.ProgramLog(), HasSubstr("Not overwriting: App is not signed by Corvane"));
    EXPECT_EQ(InstalledVersion(), "1.0.0.0");
    EXPECT_THAT(TestSupport::EntryNames(m_programs), UnorderedElementsAre("CorvaneQEL.app", "Viewer.app"));
}

// Killed while it copies a large bundle, the installation leaves the previous
// version installed, recorded and running.
TEST_F(StandaloneAppTest, AKilledInstallationKeepsThePreviousVersion)
{
    // Keeps the server at the old version, so the launch at the end cannot hide a damaged
    // installation behind an update.
    Offer("1.0.0.0");
    ASSERT_EQ(InstallToEnd(Bundle("1.0.0.0")), 7);

    const fs::path folder = m_runs.Home() / "large-contents";
    fs::create_directories(folder / "Resources");
    TestSupport::WriteFileText(folder / "Resources" / "large", "");
    // Growing the empty file gives it its size without the test having to write the data itself.
    fs::resize_file(folder / "Resources" / "large", kLargeResourceSize);
    TestSupport::RuntimePackage package = Viewer("2.0.0.0");
    package.contents = folder;
    const auto identity = m_standIn.Fixtures().Identity("maker");
    const fs::path large = TestSupport::WriteSignedBundle(m_runs.Home() / "Downloads", package, &identity);

    // The first installation has logged too; only text after this position belongs to the run that
    // is killed.
    const std::size_t logBefore = m_runs.ProgramLog().size();
    TestSupport::ProgramRun& killed = m_runs.Start({"--install-application=" + large.string(), "--no-ui"}, m_program);
    // The folder holds the program and Viewer.app, so a third entry shows that the new bundle is
    // being copied under another name.
    ASSERT_TRUE(
        TestSupport::RunLoopUntil([&] { return TestSupport::EntryNames(m_programs).size() > 2; }, kLaunchTimeout))
        << m_runs.ProgramLog();
    // SIGKILL cannot be caught, so the program gets no chance to clean up or finish.
    ASSERT_TRUE(killed.Signal(SIGKILL));
    ASSERT_TRUE(killed.WaitForExit(kRunTimeoutMs));
    // The absent message shows that the kill came before the program went on from copying to that
    // step.
    EXPECT_THAT(m_runs.ProgramLog().substr(logBefore), Not(HasSubstr("Trying to install application")));

    EXPECT_EQ(InstalledVersion(), "1.0.0.0");
    EXPECT_EQ(Recorded(), m_executable);
    EXPECT_EQ(LaunchOnce(), m_executable);
}

}  // namespace
