// The program updating itself at start-up from the local release endpoint: a
// copy of the built bundle, trusting the test signing chain, finds a newer
// version, installs it in place of itself and hands over to it; whatever
// fails, or wherever it is killed, "CorvaneQEL.app" stays a whole bundle
// that starts.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BundleInfoPlist.h"
#include "CodeSigningFixtures.h"
#include "FileText.h"
#include "IngestedEvents.h"
#include "PackRuntime.h"
#include "ProgramCopies.h"
#include "ProgramPackage.h"
#include "ProgramRuns.h"
#include "RunLoopUntil.h"
#include "TempFolder.h"

namespace {

namespace fs = std::filesystem;

using testing::HasSubstr;
using testing::IsEmpty;

using TestSupport::kRunTimeoutMs;
using TestSupport::kTimeout;
constexpr const char* kNewVersion = "2.0.0.0";
constexpr const char* kPackageFolder = "qel/mac/arm64-x64";
constexpr const char* kKillVariable = "QEL_TEST_KILL_AFTER";

// Each entry of a tree by its relative path: its kind, mode and content (a
// link's target; a file's hash, or for a large one, the program's
// executable, its inode and size: no step of an update writes into a file, so
// the same inode is the same bytes).
using TreeState = std::map<std::string, std::string>;

TreeState StateOf(const fs::path& root)
{
    constexpr std::uintmax_t kLargeFile = 1 << 20;
    TreeState state;
    if (!fs::is_directory(root)) {
        return state;
    }
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const fs::file_status status = entry.symlink_status();
        std::string description = std::to_string(static_cast<int>(status.permissions())) + " ";
        if (fs::is_symlink(status)) {
            description += "link " + fs::read_symlink(entry.path()).string();
        } else if (fs::is_regular_file(status) && entry.file_size() >= kLargeFile) {
            struct stat file { };
            stat(entry.path().c_str(), &file);
            description += "large file " + std::to_string(file.st_ino) + " " + std::to_string(file.st_size);
        } else if (fs::is_regular_file(status)) {
            description += "file " + std::to_string(std::hash<std::string>{}(TestSupport::ReadFileText(entry.path())));
        } else {
            description += "folder";
        }
        state[fs::relative(entry.path(), root).string()] = description;
    }
    return state;
}

std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A process of the runs that runs the program as the bundle (the package's
// launcher names it in QEL_TEST_PROGRAM_BUNDLE).
std::optional<pid_t> ProgramRunningAs(const TestSupport::ProgramRuns& runs, const fs::path& bundle)
{
    const std::string entry = std::string("QEL_TEST_PROGRAM_BUNDLE=") + bundle.string() + '\0';
    for (const pid_t pid : runs.RunningProcesses()) {
        if (TestSupport::ReadFileText(fs::path("/proc") / std::to_string(pid) / "environ").find(entry) !=
            std::string::npos) {
            return pid;
        }
    }
    return std::nullopt;
}

// The signing chain and the program's package of kNewVersion, made once for
// all the tests, and the bundle identifier of the suite's copies: the old
// bundles and the package carry it, and the package's launcher runs the
// program from a bundle of it, so that the copies, before and after an
// update, end no other copy on the machine and are ended by none.
class Material {
public:
    Material()
        : m_program(MakeProgram(m_programFolder.Path(), m_bundleIdentifier)),
          m_fixtures(m_folder.Path() / "signing", m_server.HttpUrl("/files"), m_server.FilesFolder()),
          m_newBundle(TestSupport::WriteProgramBundle(m_folder.Path() / "new", kNewVersion, m_fixtures, m_program)),
          m_newState(StateOf(m_newBundle))
    {
        TestSupport::PackFolder(m_folder.Path() / "new", Package());
    }

    const std::string& BundleIdentifier() const { return m_bundleIdentifier; }
    const TestSupport::CodeSigningFixtures& Fixtures() const { return m_fixtures; }
    fs::path Package() const { return m_folder.Path() / "program.zip"; }
    const TreeState& NewState() const { return m_newState; }

private:
    // Runs as the user "nobody" start the program from the folder too.
    static fs::path MakeProgram(const fs::path& folder, const std::string& bundleIdentifier)
    {
        fs::permissions(folder, fs::perms(0755));
        return TestSupport::ProgramRuns::LinkBundle(folder, bundleIdentifier);
    }

    std::string m_bundleIdentifier = TestSupport::UniqueBundleIdentifier();
    TestSupport::TempFolder m_programFolder;
    fs::path m_program;
    TestSupport::TempFolder m_folder;
    // Serves the chain's CRLs and issuers to every run's signature check.
    TestSupport::ReleaseServer m_server;
    TestSupport::CodeSigningFixtures m_fixtures;
    fs::path m_newBundle;
    TreeState m_newState;
};

class SelfUpdateTest : public testing::Test {
protected:
    static void SetUpTestSuite() { s_material = new Material(); }
    static void TearDownTestSuite()
    {
        delete s_material;
        s_material = nullptr;
    }

    void SetUp() override { Prepare(m_runs); }

    // Surroundings whose assets URL is the endpoint's tree, with their own
    // temporary directory, and the old bundle in an applications folder.
    void Prepare(TestSupport::ProgramRuns& runs, const std::string& bundleName = "CorvaneQEL")
    {
        runs.Configuration().SetText("Settings", "assetsUrl", runs.Server().HttpsUrl("/tree/"));
        fs::create_directories(TemporaryFolder(runs));
        runs.SetVariable("TMPDIR", TemporaryFolder(runs).string());
        fs::create_directories(runs.Server().TreeFolder() / kPackageFolder);
        fs::remove_all(Applications(runs));
        const fs::path copy = TestSupport::ProgramRuns::CopyBundle(Applications(runs), s_material->BundleIdentifier());
        s_material->Fixtures().WriteResources(copy / "Contents" / "Resources");
        m_bundle = Applications(runs) / (bundleName + ".app");
        if (copy != m_bundle) {
            fs::rename(copy / "Contents/MacOS/CorvaneQEL", copy / "Contents/MacOS" / bundleName);
            fs::rename(copy, m_bundle);
        }
        m_oldState = StateOf(m_bundle);
    }

    static fs::path Applications(const TestSupport::ProgramRuns& runs) { return runs.Home() / "Applications"; }
    static fs::path TemporaryFolder(const TestSupport::ProgramRuns& runs) { return runs.Home() / "tmp"; }
    fs::path Installed() const { return Applications(m_runs) / "CorvaneQEL.app"; }
    fs::path Backup() const { return Applications(m_runs) / "CorvaneQEL.app.old"; }

    // The version text and the package the endpoint serves (none when
    // empty).
    static void Publish(
        TestSupport::ProgramRuns& runs, const std::optional<std::string>& versionText, const fs::path& package)
    {
        const fs::path folder = runs.Server().TreeFolder() / kPackageFolder;
        fs::remove(folder / "latestVersion");
        fs::remove(folder / "latest");
        if (versionText) {
            TestSupport::WriteFileText(folder / "latestVersion", *versionText);
        }
        if (!package.empty()) {
            fs::copy_file(package, folder / "latest");
        }
    }

    // A small package: a bundle "CorvaneQEL.app" of the stand-in (below
    // `subfolder` when given) with that CFBundleVersion, changed by `prepare`,
    // then signed by the leaf (unsigned when empty), then changed by `tamper`.
    using Change = std::function<void(const fs::path& bundle)>;
    fs::path SmallPackage(const std::string& version, const std::string& signer, const std::string& subfolder = {},
        const Change& tamper = {}, const Change& prepare = {})
    {
        const fs::path folder = m_folder.Path() / ("package-" + std::to_string(m_packages++));
        TestSupport::RuntimePackage package(version, "CorvaneQEL");
        package.bundleVersion = version;
        fs::create_directories(folder / subfolder);
        const fs::path bundle = TestSupport::WriteRuntimeBundle(folder / subfolder, package);
        if (prepare) {
            prepare(bundle);
        }
        if (!signer.empty()) {
            const auto signedBundle =
                Platform::CodeSigning::SignBundle(bundle, s_material->Fixtures().Identity(signer));
            EXPECT_FALSE(signedBundle.has_error()) << signedBundle.get_error();
        }
        if (tamper) {
            tamper(bundle);
        }
        const fs::path archive = folder.string() + ".zip";
        TestSupport::PackFolder(folder, archive);
        return archive;
    }

    static std::vector<std::string> Arguments(TestSupport::ProgramRuns& runs)
    {
        // An application whose manifest never comes keeps the program running.
        return {"--no-ui", "--disable-self-install", "--config=" + runs.Server().HttpUrl("/stall")};
    }

    TestSupport::ProgramRun& Start(const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> arguments = Arguments(m_runs);
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return m_runs.Start(arguments, m_bundle);
    }

    size_t LogCount(const std::string& text) const
    {
        const std::string log = m_runs.ProgramLog();
        size_t count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            ++count;
        }
        return count;
    }

    // Runs the program past its self-update, which installs nothing, checks
    // that start-up went on (the "started" event sent, the program still
    // running) and ends it: answers the status of the "autoupdate" event it
    // sent, if any.
    // The program log holds this run's lines only.
    std::optional<int> RunFailingUpdate(const std::vector<std::string>& extra = {})
    {
        const size_t started = TestSupport::IngestedEvents(m_runs.Server(), L"started").size();
        const size_t events = TestSupport::IngestedEvents(m_runs.Server(), L"autoupdate").size();
        TestSupport::ProgramRun& run = Start(extra);
        // The "started" event is queued after the "autoupdate" one.
        EXPECT_TRUE(TestSupport::RunLoopUntil(
            [&] {
                return !run.IsRunning() || TestSupport::IngestedEvents(m_runs.Server(), L"started").size() > started;
            },
            kTimeout))
            << m_runs.ProgramLog();
        EXPECT_EQ(LogCount("GENERAL | Failed to auto-update"), 1) << m_runs.ProgramLog();
        EXPECT_TRUE(run.Signal(SIGTERM)) << "ended with " << run.ExitStatus().value_or(-1) << "\n"
                                         << m_runs.ProgramLog();
        EXPECT_TRUE(run.WaitForExit(kRunTimeoutMs));
        const auto sent = TestSupport::IngestedEvents(m_runs.Server(), L"autoupdate");
        if (sent.size() <= events) {
            return std::nullopt;
        }
        return sent.back().FindDict(L"payload")->FindInt(L"status");
    }

    static Material* s_material;
    TestSupport::TempFolder m_folder;
    TestSupport::ProgramRuns m_runs;
    fs::path m_bundle;
    TreeState m_oldState;
    int m_packages = 0;
};

Material* SelfUpdateTest::s_material = nullptr;

TEST_F(SelfUpdateTest, InstallsTheNewerVersionAndHandsOverToIt)
{
    Publish(m_runs, std::string(kNewVersion) + "\n", s_material->Package());
    TestSupport::ProgramRun& run = Start();
    ASSERT_TRUE(run.WaitForExit(kRunTimeoutMs)) << m_runs.ProgramLog();
    ASSERT_EQ(run.ExitStatus(), 2) << run.Stderr() << m_runs.ProgramLog();
    EXPECT_TRUE(StateOf(Installed()) == s_material->NewState());

    // The new copy removes the old one and goes on as the program.
    ASSERT_TRUE(TestSupport::RunLoopUntil(
        [&] {
            return LogCount("AUTO_UPDATE | An old backup version of the QEL exists, removing '" + Backup().string() +
                       "'") == 1 &&
                !fs::exists(Backup());
        },
        kTimeout))
        << m_runs.ProgramLog();
    const std::optional<pid_t> newCopy = ProgramRunningAs(m_runs, Installed());
    ASSERT_TRUE(newCopy.has_value()) << m_runs.ProgramLog();
    EXPECT_THAT(Names(Applications(m_runs)), testing::ElementsAre("CorvaneQEL.app"));
    EXPECT_THAT(Names(TemporaryFolder(m_runs)), IsEmpty());
    ASSERT_TRUE(TestSupport::RunLoopUntil(
        [&] { return LogCount("Currently running the latest QEL version, nothing to update.") == 1; }, kTimeout))
        << m_runs.ProgramLog();
    ASSERT_EQ(kill(*newCopy, SIGTERM), 0);
    EXPECT_TRUE(TestSupport::RunLoopUntil([&] { return !ProgramRunningAs(m_runs, Installed()); }, kTimeout));
}

// The same update through the proxy that https_proxy names (the endpoint's,
// tunnelling): the version text and the package come through its tunnels.
TEST_F(SelfUpdateTest, InstallsTheNewerVersionThroughATunnellingProxy)
{
    m_runs.SetVariable("https_proxy", m_runs.Server().ProxyUrl());
    Publish(m_runs, std::string(kNewVersion) + "\n", s_material->Package());
    TestSupport::ProgramRun& run = Start();
    ASSERT_TRUE(run.WaitForExit(kRunTimeoutMs)) << m_runs.ProgramLog();
    ASSERT_EQ(run.ExitStatus(), 2) << run.Stderr() << m_runs.ProgramLog();
    EXPECT_TRUE(StateOf(Installed()) == s_material->NewState());
    const auto requests = m_runs.Server().Requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const TestSupport::LoggedRequest& request) {
        return request.listener == "https" && request.target == std::string("/tree/") + kPackageFolder + "/latest";
    }));
    EXPECT_TRUE(m_runs.Server().HttpsConnectionsAllTunnelled())
        << "a connection to the HTTPS listener came past the proxy";
}

TEST_F(SelfUpdateTest, AFailedUpdateLeavesTheRunningBundleAsItWas)
{
    struct Case {
        const char* name;
        std::optional<std::string> versionText;
        std::function<fs::path()> package;
        int status;
        const char* logLine;
    };
    const auto none = [] { return fs::path(); };
    const auto text = [&] {
        const fs::path file = m_folder.Path() / "not-a-zip";
        TestSupport::WriteFileText(file, "not a zip archive");
        return file;
    };
    const auto zipSlip = [&] {
        const fs::path archive = m_folder.Path() / "zip-slip.zip";
        TestSupport::RunProgram(TestSupport::PythonInterpreter(),
            {"-c",
                "import sys, zipfile\n"
                "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                "    z.writestr('CorvaneQEL.app/Contents/Info.plist', '<plist/>')\n"
                "    z.writestr('../escaped.txt', 'outside')\n",
                archive.string()});
        return archive;
    };
    const Case cases[] = {
        {"invalid version text", "version two", none, 1, "The QEL Version that we fetched is invalid."},
        {"missing version text", std::nullopt, none, 1, "The QEL Version that we fetched is invalid."},
        {"no package", "1.2.3.5", none, 2, "Failed to download new QEL with error code 1"},
        {"not a zip", "1.2.3.5", text, 3, "Failed to download new QEL with error code 2"},
        {"zip slip", "1.2.3.5", zipSlip, 3, "Failed to extract the QEL zip file."},
        {"unsigned", "1.2.3.5", [&] { return SmallPackage("1.2.3.5", ""); }, 4, "Signature verification failed: "},
        {"tampered", "1.2.3.5",
            [&] {
                return SmallPackage("1.2.3.5", "maker", {}, [](const fs::path& bundle) {
                    TestSupport::WriteFileText(bundle / "Contents/MacOS/CorvaneQEL", "#!/bin/sh\n");
                });
            },
            4, "Signature verification failed: "},
        {"signed by another name", "1.2.3.5", [&] { return SmallPackage("1.2.3.5", "other"); }, 4,
            "Signature verification failed: "},
        {"another version", "1.2.3.5", [&] { return SmallPackage("1.2.3.4", "maker"); }, 5,
            "The version of the downloaded QEL: 1.2.3.4 does not match what we were trying to download: 1.2.3.5"},
        {"bundle one folder deeper", "1.2.3.5", [&] { return SmallPackage("1.2.3.5", "maker", "deeper"); }, 3,
            "Failed to find the QEL in extracted folder."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Publish(m_runs, c.versionText, c.package());
        EXPECT_EQ(RunFailingUpdate(), c.status);
        EXPECT_EQ(LogCount(c.logLine), 1) << m_runs.ProgramLog();
        EXPECT_TRUE(StateOf(m_bundle) == m_oldState);
        EXPECT_THAT(Names(Applications(m_runs)), testing::ElementsAre("CorvaneQEL.app"));
        EXPECT_THAT(Names(TemporaryFolder(m_runs)), IsEmpty());
    }
    const auto sent = TestSupport::IngestedEvents(m_runs.Server(), L"autoupdate");
    ASSERT_EQ(sent.size(), std::size(cases));
    EXPECT_EQ(*sent[0].FindDict(L"payload")->FindString(L"targetVersion"), L"[invalid]");
}

// The package answered with 404 and a body that never ends, sent as fast as
// it is read: the body is not read, and the update fails at once as a
// failed fetch, the start going on.
TEST_F(SelfUpdateTest, APackageAnswered404WithAnEndlessBodyFailsAtOnce)
{
    Publish(m_runs, "1.2.3.5", {});
    TestSupport::WriteFileText(m_runs.Server().TreeFolder() / kPackageFolder / "latest.hostile", "404 endless");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunFailingUpdate(), 2);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kTimeout);
    EXPECT_EQ(LogCount("NETWORK | Status Code : \"404\""), 1) << m_runs.ProgramLog();
    EXPECT_EQ(LogCount("DOWNLOAD | Failed to fetch the zip file "), 1) << m_runs.ProgramLog();
    EXPECT_EQ(LogCount("Failed to download new QEL with error code 1"), 1);
    EXPECT_TRUE(StateOf(m_bundle) == m_oldState);
    EXPECT_THAT(Names(TemporaryFolder(m_runs)), IsEmpty());
}

TEST_F(SelfUpdateTest, ForcedVersionsMayBeLowerButAlwaysSignedByTheMaker)
{
    TestSupport::SetInfoPlistText(m_bundle, "CFBundleVersion", "6.0.0.0");
    m_oldState = StateOf(m_bundle);

    // Another signer's downgrade is refused.
    Publish(m_runs, "5.6.7.8 force", SmallPackage("5.6.7.8", "other"));
    EXPECT_EQ(RunFailingUpdate(), 4);
    EXPECT_TRUE(StateOf(m_bundle) == m_oldState);

    // The maker's is installed.
    Publish(m_runs, "5.6.7.8 force", SmallPackage("5.6.7.8", "maker"));
    TestSupport::ProgramRun& downgrade = Start();
    ASSERT_TRUE(downgrade.WaitForExit(kRunTimeoutMs)) << m_runs.ProgramLog();
    EXPECT_EQ(downgrade.ExitStatus(), 2) << m_runs.ProgramLog();
    EXPECT_EQ(LogCount("Force auto update flag found."), 1);
    EXPECT_THAT(TestSupport::ReadFileText(Installed() / "Contents/Info.plist"), HasSubstr("5.6.7.8"));
    EXPECT_TRUE(StateOf(Backup()) == m_oldState);
}

// The release host unreachable, two applications' manifests named fallback
// roots, one over plain HTTP and one over HTTPS, that both offer an older
// version signed by the maker with the force marker: neither is installed.
TEST_F(SelfUpdateTest, AFallbackRootThatAManifestNamesCannotDowngradeTheProgram)
{
    // The default release URL, whose host goes to a proxy nobody listens
    // on; the local endpoint is reached directly.
    m_runs.Configuration().SetText("Settings", "assetsUrl", "https://cdn.corvane.com/release/");
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY"}) {
        m_runs.SetVariable(name, "http://127.0.0.1:9");
    }
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        m_runs.SetVariable(name, "127.0.0.1");
    }
    const std::string plainRoot = m_runs.Server().HttpUrl("/tree/plain/");
    const std::string secureRoot = m_runs.Server().HttpsUrl("/tree/secure/");

    // Each application's load records its manifest's root in the state
    // cache, then fails for want of its runtime.
    for (const auto& [name, root] : {std::pair{"plain", plainRoot}, std::pair{"secure", secureRoot}}) {
        TestSupport::WriteFileText(m_runs.Server().FilesFolder() / (std::string(name) + ".json"),
            R"({"runtime": {"version": "9.9.9.9"}, "runtimeAssetsUrl": ")" + m_runs.Server().HttpUrl("/release/") +
                R"(", "startup_app": {"name": "App", "url": "https://127.0.0.1/none.html"}, )" +
                R"("QEL": {"qelFallbackUrl": ")" + root + R"("}})");
        TestSupport::ProgramRun& load = m_runs.Start(
            {"--no-ui", "--disable-self-install", "--config=" + m_runs.Server().HttpsUrl("/files/") + name + ".json"},
            m_bundle);
        ASSERT_TRUE(load.WaitForExit(kRunTimeoutMs)) << m_runs.ProgramLog();
    }
    const fs::path older = SmallPackage("0.9.0.0", "maker");
    for (const char* name : {"plain", "secure"}) {
        const fs::path folder = m_runs.Server().TreeFolder() / name / kPackageFolder;
        TestSupport::WriteFileTextInNewFolders(folder / "latestVersion", "0.9.0.0 force\n");
        fs::copy_file(older, folder / "latest");
    }
    const size_t requestsBefore = m_runs.Server().Requests().size();

    EXPECT_EQ(RunFailingUpdate(), std::nullopt);

    EXPECT_TRUE(StateOf(m_bundle) == m_oldState);
    EXPECT_THAT(Names(Applications(m_runs)), testing::ElementsAre("CorvaneQEL.app"));
    EXPECT_THAT(Names(TemporaryFolder(m_runs)), IsEmpty());
    EXPECT_EQ(
        LogCount("GENERAL | Skipping the fallback root " + plainRoot + ": fallback roots are only used over HTTPS"), 1)
        << m_runs.ProgramLog();
    EXPECT_EQ(LogCount("GENERAL | Not updating to 0.9.0.0 from the fallback root " + secureRoot +
                  ": a fallback root may only offer a version newer than the running one"),
        1)
        << m_runs.ProgramLog();
    // The secure root was asked for its version and nothing more; the plain
    // one was not asked at all.
    const std::vector<TestSupport::LoggedRequest> requests = m_runs.Server().Requests();
    std::vector<std::string> asked;
    for (size_t i = requestsBefore; i < requests.size(); ++i) {
        if (requests[i].target.starts_with("/tree/")) {
            asked.push_back(requests[i].listener + " " + requests[i].target);
        }
    }
    EXPECT_THAT(asked, testing::ElementsAre("https /tree/secure/qel/mac/arm64-x64/latestVersion"));
}

// The release host unreachable, four applications' manifests named fallback
// roots: three accept the request and never answer, one offers an older
// version. The roots are asked together, each request ends after 10 s and
// the whole step after 20 s at most, so the start goes on long before the
// minute that the transport would give each silent root; the log names the
// three.
TEST_F(SelfUpdateTest, SilentFallbackRootsHoldTheStartForOneDeadlineOnly)
{
    // One silent root alone would hold the start for a minute.
    constexpr auto kStartBound = std::chrono::seconds(60);
    m_runs.Configuration().SetText("Settings", "assetsUrl", "https://cdn.corvane.com/release/");
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY"}) {
        m_runs.SetVariable(name, "http://127.0.0.1:9");
    }
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        m_runs.SetVariable(name, "127.0.0.1");
    }
    const std::vector<std::string> silentRoots = {m_runs.Server().HttpsUrl("/stalled/a/"),
        m_runs.Server().HttpsUrl("/stalled/b/"), m_runs.Server().HttpsUrl("/stalled/c/")};
    const std::string answeringRoot = m_runs.Server().HttpsUrl("/tree/answering/");
    TestSupport::WriteFileTextInNewFolders(
        m_runs.Server().TreeFolder() / "answering" / kPackageFolder / "latestVersion", "0.9.0.0\n");
    std::vector<std::string> roots = silentRoots;
    roots.push_back(answeringRoot);
    // Each application's load records its manifest's root in the state
    // cache, then fails for want of its runtime.
    for (size_t i = 0; i < roots.size(); ++i) {
        const std::string name = "silent-" + std::to_string(i) + ".json";
        TestSupport::WriteFileText(m_runs.Server().FilesFolder() / name,
            R"({"runtime": {"version": "9.9.9.9"}, "runtimeAssetsUrl": ")" + m_runs.Server().HttpUrl("/release/") +
                R"(", "startup_app": {"name": "App", "url": "https://127.0.0.1/none.html"}, )" +
                R"("QEL": {"qelFallbackUrl": ")" + roots[i] + R"("}})");
        TestSupport::ProgramRun& load = m_runs.Start({"--no-ui", "--disable-self-install", "--disable-auto-updates",
                                                         "--config=" + m_runs.Server().HttpsUrl("/files/") + name},
            m_bundle);
        ASSERT_TRUE(load.WaitForExit(kRunTimeoutMs)) << m_runs.ProgramLog();
    }

    const size_t started = TestSupport::IngestedEvents(m_runs.Server(), L"started").size();
    const auto start = std::chrono::steady_clock::now();
    TestSupport::ProgramRun& run = Start();
    // The "started" event is queued after the self-update; the wait is long
    // enough to see how long roots without a deadline held the start.
    EXPECT_TRUE(TestSupport::RunLoopUntil(
        [&] { return !run.IsRunning() || TestSupport::IngestedEvents(m_runs.Server(), L"started").size() > started; },
        5 * kStartBound));
    const auto held = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    EXPECT_LT(held, kStartBound) << "the start was held for " << held.count() << " s";

    for (const std::string& root : silentRoots) {
        EXPECT_EQ(LogCount("GENERAL | The fallback root " + root + " did not answer: "), 1) << m_runs.ProgramLog();
    }
    EXPECT_EQ(LogCount(" did not answer: "), silentRoots.size());
    // The answering root was read beside them.
    EXPECT_EQ(LogCount("comparing to Latest: 0.9.0.0"), 1) << m_runs.ProgramLog();
    EXPECT_EQ(LogCount("Currently running the latest QEL version, nothing to update."), 1);
    EXPECT_TRUE(run.Signal(SIGTERM)) << m_runs.ProgramLog();
    EXPECT_TRUE(run.WaitForExit(kRunTimeoutMs));
}

TEST_F(SelfUpdateTest, TheUserMayReinstallTheSameVersion)
{
    Publish(m_runs, "1.0.0.0", SmallPackage("1.0.0.0", "maker"));
    EXPECT_EQ(RunFailingUpdate(), std::nullopt);
    EXPECT_EQ(LogCount("Currently running the latest QEL version, nothing to update."), 1);

    TestSupport::ProgramRun& run = Start({"--force-auto-update"});
    ASSERT_TRUE(run.WaitForExit(kRunTimeoutMs)) << m_runs.ProgramLog();
    EXPECT_EQ(run.ExitStatus(), 2) << m_runs.ProgramLog();
    EXPECT_TRUE(StateOf(Backup()) == m_oldState);
    EXPECT_FALSE(StateOf(Installed()) == m_oldState);
}

TEST_F(SelfUpdateTest, DisabledUpdatesAskNothing)
{
    Publish(m_runs, kNewVersion, s_material->Package());
    const auto run = [&](const std::vector<std::string>& extra) {
        const size_t started = TestSupport::IngestedEvents(m_runs.Server(), L"started").size();
        TestSupport::ProgramRun& program = Start(extra);
        ASSERT_TRUE(TestSupport::RunLoopUntil(
            [&] { return TestSupport::IngestedEvents(m_runs.Server(), L"started").size() > started; }, kTimeout))
            << m_runs.ProgramLog();
        program.Signal(SIGTERM);
        EXPECT_TRUE(program.WaitForExit(kRunTimeoutMs));
    };
    run({"--disable-auto-updates", "--force-auto-update"});
    EXPECT_EQ(LogCount("GENERAL | The --disable-auto-updates flag was specified, won't try to auto update."), 1);
    EXPECT_EQ(LogCount("GENERAL | force-auto-update option is specified with disable-auto-updates flag"), 1);

    m_runs.Configuration().SetBool("Settings", "disableAutoUpdates", true);
    run({});
    EXPECT_EQ(LogCount("GENERAL | Disable auto updates was specified via the registry or group policy, won't try "
                       "to auto update."),
        1);

    for (const TestSupport::LoggedRequest& request : m_runs.Server().Requests()) {
        EXPECT_THAT(request.target, testing::Not(HasSubstr("/tree/"))) << request.target;
    }
    EXPECT_THAT(TestSupport::IngestedEvents(m_runs.Server(), L"autoupdate"), IsEmpty());
    EXPECT_TRUE(StateOf(m_bundle) == m_oldState);
}

TEST_F(SelfUpdateTest, ARunningBundleOfAnotherNameEndsAsTheProgramsBundle)
{
    Prepare(m_runs, "MyProgram");
    Publish(m_runs, "1.2.3.5", SmallPackage("1.2.3.5", "maker"));
    TestSupport::ProgramRun& run = Start();
    ASSERT_TRUE(run.WaitForExit(kRunTimeoutMs)) << m_runs.ProgramLog();
    EXPECT_EQ(run.ExitStatus(), 2) << m_runs.ProgramLog();
    // The stand-in's new copy leaves the backup.
    EXPECT_THAT(Names(Applications(m_runs)), testing::ElementsAre("CorvaneQEL.app", "CorvaneQEL.app.old"));
    EXPECT_TRUE(StateOf(Backup()) == m_oldState);
    EXPECT_THAT(TestSupport::ReadFileText(Installed() / "Contents/Info.plist"), HasSubstr("1.2.3.5"));
}

TEST_F(SelfUpdateTest, ANewCopyThatCannotStartGivesTheOldBundleBack)
{
    Publish(m_runs, "1.2.3.5", SmallPackage("1.2.3.5", "maker", {}, {}, [](const fs::path& bundle) {
        fs::permissions(bundle / "Contents/MacOS/CorvaneQEL", fs::perms(0644));
    }));
    EXPECT_EQ(RunFailingUpdate(), 0);
    EXPECT_EQ(LogCount("Failed to launch the new QEL, putting the old one back"), 1) << m_runs.ProgramLog();
    EXPECT_TRUE(StateOf(m_bundle) == m_oldState);
    EXPECT_THAT(Names(Applications(m_runs)), testing::ElementsAre("CorvaneQEL.app"));
}

// The backup name is held by a folder the program cannot remove (it runs as
// an ordinary user): the update fails when the old bundle is to take that
// name, after the exchange, and the exchange is undone.
TEST_F(SelfUpdateTest, ABackupNameHeldByAFolderItCannotRemoveGivesTheOldBundleBack)
{
    m_runs.SetUnprivileged(true);
    TestSupport::WriteFileTextInNewFolders(Backup() / "kept", "held");
    fs::permissions(Backup(), fs::perms(0555));
    const TreeState held = StateOf(Backup());
    Publish(m_runs, "1.2.3.5", SmallPackage("1.2.3.5", "maker"));

    EXPECT_EQ(RunFailingUpdate(), 6);
    EXPECT_EQ(LogCount("AUTO_UPDATE | Failed to remove old application '" + Backup().string() + "'"), 1)
        << m_runs.ProgramLog();
    EXPECT_EQ(LogCount("GENERAL | Failed to rename or copy the file. Error code - " + std::to_string(ENOTEMPTY) +
                  ". rename: " + std::strerror(ENOTEMPTY)),
        1)
        << m_runs.ProgramLog();
    EXPECT_EQ(LogCount("Failed to put the old QEL back"), 0);
    const auto sent = TestSupport::IngestedEvents(m_runs.Server(), L"autoupdate");
    EXPECT_THAT(sent, testing::SizeIs(1));
    for (const Base::QelValue::Dict& event : sent) {
        EXPECT_EQ(event.FindDict(L"payload")->FindInt(L"FilesystemFailureCode"), ENOTEMPTY);
    }
    EXPECT_TRUE(StateOf(m_bundle) == m_oldState);
    EXPECT_THAT(Names(Applications(m_runs)), testing::ElementsAre("CorvaneQEL.app", "CorvaneQEL.app.old"));
    EXPECT_THAT(Names(TemporaryFolder(m_runs)), IsEmpty());
    EXPECT_TRUE(StateOf(Backup()) == held);
    fs::permissions(Backup(), fs::perms(0755));
}

// A refused package that stores a folder without its owner's write access,
// and the download folder an older version left with such a folder: a start,
// as an ordinary user, removes both.
TEST_F(SelfUpdateTest, UpdateFoldersHoldingFoldersWithoutTheOwnersWriteAccessAreRemoved)
{
    // Made by a process that has ended: no process has an id above the
    // system's limit (2^22).
    const fs::path leftover = TemporaryFolder(m_runs) / "qel-update-2147483647-abcdef";
    const fs::path locked = leftover / "qel0000-0000-0000-0000/CorvaneQEL.app/Contents/locked";
    TestSupport::WriteFileTextInNewFolders(locked / "large.bin", std::string(1 << 20, '\0'));
    fs::permissions(locked, fs::perms(0500));
    m_runs.SetUnprivileged(true);
    Publish(m_runs, "1.2.3.5", SmallPackage("1.2.3.5", "", {}, {}, [](const fs::path& bundle) {
        TestSupport::WriteFileTextInNewFolders(bundle / "Contents/locked/large.bin", std::string(1 << 20, '\0'));
        fs::permissions(bundle / "Contents/locked", fs::perms(0500));
    }));

    EXPECT_EQ(RunFailingUpdate(), 4);
    EXPECT_EQ(LogCount("Signature verification failed: "), 1) << m_runs.ProgramLog();
    EXPECT_EQ(LogCount("AUTO_UPDATE | A staging folder of an interrupted update exists, removing '" +
                  leftover.string() + "'"),
        1)
        << m_runs.ProgramLog();
    EXPECT_EQ(LogCount("Failed to remove"), 0) << m_runs.ProgramLog();
    EXPECT_THAT(Names(TemporaryFolder(m_runs)), IsEmpty());
    EXPECT_TRUE(StateOf(m_bundle) == m_oldState);
}

TEST_F(SelfUpdateTest, UpdatesWithTheTemporaryDirectoryOnAnotherFileSystem)
{
    const fs::path shared("/dev/shm");
    struct stat sharedStatus { };
    struct stat homeStatus { };
    if (stat(shared.c_str(), &sharedStatus) != 0 || stat(m_runs.Home().c_str(), &homeStatus) != 0 ||
        sharedStatus.st_dev == homeStatus.st_dev) {
        GTEST_SKIP() << "no tmpfs at /dev/shm on another file system than " << m_runs.Home();
    }
    const fs::path temporary = shared / ("qel-self-update-" + std::to_string(getpid()));
    fs::create_directories(temporary);
    m_runs.SetVariable("TMPDIR", temporary.string());
    Publish(m_runs, "1.2.3.5", SmallPackage("1.2.3.5", "maker"));
    TestSupport::ProgramRun& run = Start();
    ASSERT_TRUE(run.WaitForExit(kRunTimeoutMs)) << m_runs.ProgramLog();
    EXPECT_EQ(run.ExitStatus(), 2) << m_runs.ProgramLog();
    EXPECT_THAT(TestSupport::ReadFileText(Installed() / "Contents/Info.plist"), HasSubstr("1.2.3.5"));
    EXPECT_THAT(Names(temporary), IsEmpty());
    fs::remove_all(temporary);
}

TEST_F(SelfUpdateTest, KilledAtAnyPointLeavesABundleThatStartsAndFinishesTheUpdate)
{
    const std::vector<std::string> steps{
        "fetched", "unpacked", "verified", "staged", "exchanged", "backup-named", "child-launched"};
    constexpr size_t kRandomRounds = 3;
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> killAfterMs(100, 3000);
    for (size_t round = 0; round < steps.size() + kRandomRounds; ++round) {
        const bool atStep = round < steps.size();
        SCOPED_TRACE(atStep ? "killed after " + steps[round] : "killed at random, round " + std::to_string(round));
        TestSupport::ProgramRuns runs;
        Prepare(runs);
        Publish(runs, kNewVersion, s_material->Package());
        const fs::path installed = Applications(runs) / "CorvaneQEL.app";
        if (atStep) {
            runs.SetVariable(kKillVariable, steps[round]);
        }
        TestSupport::ProgramRun& run = runs.Start(Arguments(runs), m_bundle);
        if (atStep) {
            ASSERT_TRUE(run.WaitForExit(kRunTimeoutMs)) << runs.ProgramLog();
            EXPECT_EQ(run.ExitStatus(), 128 + SIGKILL) << runs.ProgramLog();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs(random)));
            run.Signal(SIGKILL);
            ASSERT_TRUE(run.WaitForExit(kRunTimeoutMs));
        }
        runs.RemoveVariable(kKillVariable);

        const TreeState state = StateOf(installed);
        const bool isOld = state == m_oldState;
        ASSERT_TRUE(isOld || state == s_material->NewState()) << "a partial bundle";
        if (atStep) {
            EXPECT_EQ(isOld, round < 4);
        }
        if (isOld) {
            TestSupport::ProgramRun& again = runs.Start(Arguments(runs), installed);
            ASSERT_TRUE(again.WaitForExit(kRunTimeoutMs)) << runs.ProgramLog();
            EXPECT_EQ(again.ExitStatus(), 2) << runs.ProgramLog();
            EXPECT_TRUE(StateOf(installed) == s_material->NewState());
        } else if (!ProgramRunningAs(runs, installed)) {
            runs.Start(Arguments(runs), installed);
        }
        // The new copy removes the backup and the staging folder, and the
        // download's folder in the temporary directory.
        EXPECT_TRUE(TestSupport::RunLoopUntil(
            [&] {
                return Names(Applications(runs)) == std::vector<std::string>{"CorvaneQEL.app"} &&
                    Names(TemporaryFolder(runs)).empty();
            },
            kTimeout))
            << testing::PrintToString(Names(Applications(runs))) << testing::PrintToString(Names(TemporaryFolder(runs)))
            << runs.ProgramLog();
        EXPECT_TRUE(ProgramRunningAs(runs, installed).has_value());
    }
}

}  // namespace
