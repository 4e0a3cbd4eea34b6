// Version resolution, download and install of runtimes against the local
// release endpoint, with signed stand-in runtimes.

#include "Runtime/RuntimeManagerMac.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "App/ResourceFactory.h"
#include "Config/MasterConfig.h"
#include "FileText.h"
#include "PackRuntime.h"
#include "ScopedDialogPresenter.h"
#include "ScopedRuntimesFolder.h"
#include "ScriptedDialogPresenter.h"
#include "SignatureTestSuite.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/FuzzyVersion/FuzzyVersion.h"
#include "Utils/FuzzyVersion/FuzzyVersionMatcherImpl.h"
#include "Utils/Network/HttpRequestLinux.h"
#include "platform/Http/HttpTransport.h"

namespace QEL {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Records the failures the manager reports to an install's observer.
class RecordingObserver : public IRuntimeManagerInstallObserver {
public:
    StatusCode OnRuntimeInstallProgress(std::int64_t, std::int64_t) override { return StatusCode::Success; }
    void OnRuntimeInstallComplete(
        const Version& version, bool success, bool userDidCancel, Base::FilePath, const std::wstring& message) override
    {
        completions.push_back(
            version.ToString() + (success ? L" ok" : L" failed") + (userDidCancel ? L" cancelled: " : L": ") + message);
    }
    StatusCode OnRuntimeAssetsInstallProgress(std::int64_t, std::int64_t) override { return StatusCode::Success; }
    // Assets completions are dropped on purpose of the checks: completions holds entries for
    // runtimes only, so IsEmpty() on it says nothing about assets.
    void OnRuntimeAssetsInstallComplete(bool, bool, const std::wstring&) override { }
    void OnInstallStageChanged(int, const std::wstring&) override { }

    std::vector<std::wstring> completions;
};

// Fixture that gives a test its own runtimes folder, dialog presenter, log, config and manager.
// The release server s_server is shared through the suite, so what a test publishes and asks for
// is kept apart by putting the test's name first in the path.
class RuntimeManagerMacInstallTest : public TestSupport::SignatureTestSuite {
protected:
    void SetUp() override
    {
        SignatureTestSuite::SetUp();
        ResourceFactory::MainObjectResources resources;
        // The binding holds a lambda over this fixture, so it must be undone in TearDown before
        // m_config goes away with the fixture.
        resources.masterConfig = [this] { return &m_config; };
        ResourceFactory::BindMainObject(resources);
        // A stalled transfer has to run into a timeout before the install can fail, and one second
        // keeps that wait short. The setter is static, so the value stays in force for later tests
        // until TearDown resets it.
        Utils::Network::HttpRequestLinux::SetTimeoutsForTesting(std::nullopt, std::chrono::seconds(1));
        m_manager = RuntimeManagerMac::Create(&m_resources, L"", L"", false);
    }
    void TearDown() override
    {
        Utils::Network::HttpRequestLinux::SetTimeoutsForTesting(std::nullopt, std::nullopt);
        ResourceFactory::BindMainObject(std::nullopt);
    }

    // The runtimes of this test live at the endpoint under its own name.
    static std::string Name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }
    // The path is the test's name between two slashes, "/ChannelAnswers/" for instance. Requests()
    // relies on this form to find and shorten the targets.
    static std::wstring AssetsUrl() { return UTF8ToWide(s_server->HttpUrl("/" + Name() + "/")); }

    // Puts an archive where the endpoint serves it for this test. The default signer is one the
    // manager accepts, "other" is one it refuses, and nullptr packs the runtime without a
    // signature.
    static void Publish(const std::string& version, const char* signer = "maker")
    {
        // The optional keeps the identity alive in this scope, because PackRuntime is given a
        // pointer to it and not the value.
        const auto identity = signer ? std::optional(Identity(signer)) : std::nullopt;
        TestSupport::PackRuntime(TestSupport::RuntimePackage(version), identity ? &*identity : nullptr,
            s_server->RuntimeArchivePath(Name(), version));
    }
    static void SetChannel(const std::string& channel, const std::vector<std::string>& versions)
    {
        std::vector<TestSupport::ReleaseServer::ChannelAnswer> answers;
        for (const std::string& version : versions) {
            answers.push_back({200, version});
        }
        s_server->SetChannelAnswers(Name(), channel, answers);
    }

    // "METHOD target" of every request for this test's runtimes.
    static std::vector<std::string> Requests()
    {
        std::vector<std::string> requests;
        for (const TestSupport::LoggedRequest& request : s_server->Requests()) {
            // rfind with position 0 can match at the start only, which makes it a prefix test. The
            // slash after the name keeps out a test whose name merely begins with this one.
            if (request.target.rfind("/" + Name() + "/", 0) == 0) {
                // Cuts the leading slash and the name but leaves the next slash:
                // "/ChannelAnswers/runtime/stable" is listed as "GET /runtime/stable".
                requests.push_back(request.method + " " + request.target.substr(Name().size() + 1));
            }
        }
        return requests;
    }

    // The names in the runtimes folder.
    std::vector<std::string> RuntimesFolder() const
    {
        std::vector<std::string> names;
        // The folder need not exist before a first install, and iterating a missing folder would
        // throw. A missing folder and an empty one both give an empty list.
        if (fs::exists(m_runtimes)) {
            for (const fs::directory_entry& entry : fs::directory_iterator(m_runtimes)) {
                names.push_back(entry.path().filename().string());
            }
        }
        // Directory iteration has no fixed order, while ElementsAre compares by position.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Installs from this test's own assets URL and hands back the manager's verdict. The error
    // text is copied out only when the caller passes a place for it.
    bool Install(const std::string& version, std::wstring* error = nullptr)
    {
        std::wstring text;
        const bool installed = m_manager->Install(AssetsUrl(), Version(UTF8ToWide(version)), text, m_observer);
        if (error) {
            *error = text;
        }
        return installed;
    }

    // The order of these members matters: m_runtimes is built from m_folder, and m_runtimesFolder
    // from m_runtimes. Destruction runs the other way, so the temporary folder goes after
    // everything declared below it.
    TestSupport::TempFolder m_folder;
    const fs::path m_runtimes = m_folder.Path() / "runtimes";
    const TestSupport::ScopedRuntimesFolder m_runtimesFolder{m_runtimes};
    // Kept here as well as in the scope object below, so that a test can script the presenter
    // beforehand and read its progress events and message boxes afterwards.
    const std::shared_ptr<Platform::ScriptedDialogPresenter> m_presenter =
        std::make_shared<Platform::ScriptedDialogPresenter>();
    TestSupport::ScopedDialogPresenter m_scopedPresenter{m_presenter};
    TestSupport::TestLog m_log;
    // The bound main object hands out a pointer to this very object, so a test can change a
    // setting here while the manager is already in use.
    MasterConfig m_config;
    ResourceFactory m_resources;
    std::shared_ptr<RuntimeManager> m_manager;
    const std::shared_ptr<RecordingObserver> m_observer = std::make_shared<RecordingObserver>();
};

TEST_F(RuntimeManagerMacInstallTest, InstallsASignedRuntimeOverHttpAndHttps)
{
    // Needed for the https pass, where the server's certificate has to be accepted. The setting is
    // static, hence the reset after the loop.
    Platform::HttpTransport::SetCaFileForTesting(s_server->CaFile());
    Publish("1.2.3.4");
    const std::string archive = TestSupport::ReadFileText(s_server->RuntimeArchivePath(Name(), "1.2.3.4"));
    for (const bool secure : {false, true}) {
        SCOPED_TRACE(secure ? "https" : "http");
        // Without this the second pass would find the version installed and stop after the HEAD
        // request, as the last step of this test shows.
        fs::remove_all(m_runtimes);
        const std::string path = "/" + Name() + "/";
        std::wstring error;
        EXPECT_TRUE(m_manager->Install(UTF8ToWide(secure ? s_server->HttpsUrl(path) : s_server->HttpUrl(path)),
            Version(L"1.2.3.4"), error, m_observer));
        EXPECT_EQ(error, L"");
    }
    Platform::HttpTransport::SetCaFileForTesting({});

    // Two passes of one HEAD and one GET, over http and then https.
    EXPECT_THAT(Requests(),
        ElementsAre("HEAD /runtime/mac/x64/1.2.3.4", "GET /runtime/mac/x64/1.2.3.4", "HEAD /runtime/mac/x64/1.2.3.4",
            "GET /runtime/mac/x64/1.2.3.4"));
    const fs::path executable = m_runtimes / "1.2.3.4/Corvane.app/Contents/MacOS/Corvane";
    // The execute bits have to survive packing and unpacking, or the installed runtime could not
    // be started.
    EXPECT_EQ(fs::status(executable).permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_THAT(RuntimesFolder(), ElementsAre("1.2.3.4"));
    EXPECT_TRUE(m_manager->IsInstalled(Version(L"1.2.3.4")));
    // Pins that the list of installed runtimes stays empty even with a version for which
    // IsInstalled answers true.
    EXPECT_THAT(m_manager->GetInstalledRuntimes(), IsEmpty());
    // Success shows in the return value alone; the observer's completion call is expected for
    // failed installs.
    EXPECT_THAT(m_observer->completions, IsEmpty());

    // The window saw the download up to the announced length, then closed.
    const auto events = m_presenter->ProgressEvents();
    // An assertion and not an expectation, because the next lines read the last two events by
    // position.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front().title, "Fetching runtime 1.2.3.4");
    const auto& last = events.back();
    EXPECT_TRUE(last.closed);
    // The last event is the closing of the window, so the final byte counts stand in the one
    // before it.
    const auto& final = events[events.size() - 2];
    EXPECT_EQ(final.received, archive.size());
    EXPECT_EQ(final.total, archive.size());

    // Installed: the archive is asked for, never downloaded again.
    EXPECT_TRUE(Install("1.2.3.4"));
    EXPECT_EQ(Requests().back(), "HEAD /runtime/mac/x64/1.2.3.4");
    // Four requests from the two passes plus the single HEAD of the repeated install.
    EXPECT_EQ(Requests().size(), 5u);
}

TEST_F(RuntimeManagerMacInstallTest, NoFaultLeavesAVersionStagingOrArchiveAndARetrySucceeds)
{
    Publish("1.2.3.4");
    // The faults run one after another against the same manager and the same published archive.
    // The checks in the loop make sure that a fault leaves the folder empty, so the next one
    // starts from the same state.
    for (const std::string fault : {"get-404", "short", "no-length", "stalled", "bad-zip", "zip-slip", "not-archive"}) {
        SCOPED_TRACE(fault);
        s_server->SetRuntimeFault(Name(), fault);
        m_observer->completions.clear();
        std::wstring error;
        EXPECT_FALSE(Install("1.2.3.4", &error));
        // The caller gets the same general text whatever the fault; the particular reason is found
        // in the log, which is checked after the loop.
        EXPECT_EQ(error, L"Failed to download runtime");
        EXPECT_THAT(m_observer->completions, ElementsAre(L"1.2.3.4 failed: Failed to download runtime"));
        EXPECT_THAT(RuntimesFolder(), IsEmpty());
        EXPECT_FALSE(m_manager->IsInstalled(Version(L"1.2.3.4")));
    }
    // These counts cover the whole loop, since the log is not cleared between faults. Two of the
    // seven faults end at the unzip step, which is why that line is expected twice.
    EXPECT_EQ(m_log.Count("HTTP status not 200, received status: 404"), 1);
    EXPECT_EQ(m_log.Count("The runtime download ended early: the response declares no length"), 1);
    EXPECT_EQ(m_log.Count("Failed to unzip runtime."), 2);
    EXPECT_EQ(m_log.Count("didn't look like a Runtime zip"), 1);
    // The temporary folder is the parent of the runtimes folder. A file here would mean that an
    // archive entry was written outside the place it was unpacked to.
    EXPECT_FALSE(fs::exists(m_folder.Path() / "escaped.txt"));

    s_server->SetRuntimeFault(Name(), "");
    m_observer->completions.clear();
    // The same manager installs the same version after seven failures, so no failure may be
    // remembered against it.
    EXPECT_TRUE(Install("1.2.3.4"));
    EXPECT_THAT(RuntimesFolder(), ElementsAre("1.2.3.4"));
    EXPECT_THAT(m_observer->completions, IsEmpty());
}

TEST_F(RuntimeManagerMacInstallTest, CancelInTheDownloadWindowEndsTheInstallAsCancelledAndLeavesNothing)
{
    Publish("1.2.3.4");
    // A stalled response keeps the download open, so the cancel has something to interrupt.
    s_server->SetRuntimeFault(Name(), "stalled");
    // Has to be scripted beforehand, because Install returns only when the download is over.
    m_presenter->PressCancelOnDownloads();
    std::wstring error;
    EXPECT_FALSE(Install("1.2.3.4", &error));
    EXPECT_EQ(error, L"Failed to download runtime");
    // The error text is the same as for a failed download. Only the observer's userDidCancel flag,
    // shown here as " cancelled", tells the two apart.
    EXPECT_THAT(m_observer->completions, ElementsAre(L"1.2.3.4 failed cancelled: Failed to download runtime"));
    EXPECT_THAT(RuntimesFolder(), IsEmpty());
    EXPECT_EQ(m_log.Count("The user cancelled the runtime download"), 1);
    // A cancel is no error to show.
    EXPECT_THAT(m_presenter->MessageBoxes(), IsEmpty());
    EXPECT_TRUE(m_presenter->ProgressEvents().back().closed);
}

TEST_F(RuntimeManagerMacInstallTest, AnUnsignedRuntimeIsNeverInstalledUnlessVerificationIsOff)
{
    // One archive has no signature and the other is signed by an identity that isn't accepted.
    // Both must be turned down, so a signature alone is not enough.
    Publish("1.2.3.4", nullptr);
    Publish("2.0.0.0", "other");
    EXPECT_FALSE(Install("1.2.3.4"));
    EXPECT_FALSE(Install("2.0.0.0"));
    EXPECT_THAT(RuntimesFolder(), IsEmpty());
    EXPECT_EQ(m_log.Count("Verification of the signature of the runtime"), 2);

    // Changes the config the manager already works with. The next Install must take the setting up
    // without a new manager being created.
    ASSERT_TRUE(m_config.SetVerifyApplicationSignature(false));
    EXPECT_TRUE(Install("1.2.3.4"));
    EXPECT_THAT(RuntimesFolder(), ElementsAre("1.2.3.4"));
    EXPECT_EQ(m_log.Count("' was disabled"), 1);
}

TEST_F(RuntimeManagerMacInstallTest, AnIncompleteVersionFolderIsReplaced)
{
    Publish("1.2.3.4");
    // The version's folder and part of the bundle exist, but there is no executable. A check for
    // the folder alone would take this for an installed runtime.
    fs::create_directories(m_runtimes / "1.2.3.4/Corvane.app/Contents");
    TestSupport::WriteFileText(m_runtimes / "1.2.3.4/leftover", "x");
    EXPECT_FALSE(m_manager->IsInstalled(Version(L"1.2.3.4")));

    EXPECT_TRUE(Install("1.2.3.4"));
    EXPECT_TRUE(m_manager->IsInstalled(Version(L"1.2.3.4")));
    // The old folder is replaced as a whole; unpacking over it would have left this file behind.
    EXPECT_FALSE(fs::exists(m_runtimes / "1.2.3.4/leftover"));
    EXPECT_THAT(RuntimesFolder(), ElementsAre("1.2.3.4"));
}

TEST_F(RuntimeManagerMacInstallTest, ExactVersionsResolveWithoutARequest)
{
    std::wstring error;
    // Nothing is published and no channel is set up, so the answer can come only from the text
    // itself.
    EXPECT_EQ(m_manager->ResolveVersion(AssetsUrl(), L"1.2.3.4", false, error, false), Version(L"1.2.3.4"));
    EXPECT_EQ(error, L"");
    EXPECT_THAT(Requests(), IsEmpty());
}

TEST_F(RuntimeManagerMacInstallTest, ChannelAnswers)
{
    struct Case {
        std::string channel;
        TestSupport::ReleaseServer::ChannelAnswer answer;
        std::wstring resolved;  // empty: fails
        std::string logged;
    };
    // The first body has white space on both sides that must be trimmed before parsing. The 404
    // comes with a body that would parse, so it fails only if the status is judged before the
    // body.
    const Case cases[] = {
        {"stable", {200, " \r\n1.2.3.4 \n"}, L"1.2.3.4", "/runtime/stable to the runtime version: 1.2.3.4"},
        // Three numbers are a channel name, and a body of three fails.
        {"1.2.3", {200, "1.2.3"}, L"",
            "Unable to parse the received runtime version: 1.2.3: Expected 4 numbers, got 3"},
        {"gone", {404, "1.2.3.4"}, L"", "Unable to resolve a release channel version. HTTP response status is 404"},
        {"empty", {204, ""}, L"", "HTTP response status is 204"},
        {"same", {304, ""}, L"", "HTTP response status is 304"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.channel);
        s_server->SetChannelAnswers(Name(), item.channel, {item.answer});
        std::wstring error;
        // The last argument is skipRefresh: with true the first answer is final and the channel is
        // not asked again.
        const Version resolved = m_manager->ResolveVersion(AssetsUrl(), UTF8ToWide(item.channel), false, error, true);
        EXPECT_EQ(resolved.ToString(), item.resolved);
        // The log runs on over all cases, so a count of 1 also needs a text that no other case
        // writes.
        EXPECT_EQ(m_log.Count(item.logged), 1);
        if (item.resolved.empty()) {
            EXPECT_EQ(error,
                L"Unable to resolve runtime version using the supplied assets URL: " + AssetsUrl() +
                    L" and runtime version: " + UTF8ToWide(item.channel));
            EXPECT_EQ(m_log.Count("The specified runtime version wasn't a release channel, or a valid version: " +
                          item.channel),
                1);
        }
        EXPECT_EQ(Requests().back(), "GET /runtime/" + item.channel);
    }
    // skipRefresh: one request each.
    EXPECT_EQ(Requests().size(), 5u);
}

TEST_F(RuntimeManagerMacInstallTest, UnsafeChannelsAndBadAssetsUrlsFailBeforeAnyRequest)
{
    // Counts the server's requests as a whole and not through Requests(): a channel such as "../x"
    // could lead out of this test's path, and the filter by name would then miss the request.
    const std::size_t requestsBefore = s_server->Requests().size();
    const std::pair<std::wstring, std::wstring> cases[] = {
        {AssetsUrl(), L"../x"},
        {AssetsUrl(), L"a/b"},
        {L"not a url", L"stable"},
    };
    for (const auto& [assetsUrl, channel] : cases) {
        std::wstring error;
        EXPECT_FALSE(m_manager->ResolveVersion(assetsUrl, channel, false, error, false).IsValid());
        EXPECT_THAT(error, ::testing::HasSubstr(L"and runtime version: " + channel));
    }
    // Once for each of the three cases: two channels that would change the path, and one assets
    // URL that cannot be parsed.
    EXPECT_EQ(m_log.Count("we were unable to create the URL with the supplied assets URL"), 3);
    EXPECT_EQ(s_server->Requests().size(), requestsBefore);
}

TEST_F(RuntimeManagerMacInstallTest, CredentialsOfTheAssetsUrlStayOutOfLogAndError)
{
    Publish("1.2.3.4");
    SetChannel("stable", {"1.2.3.4"});
    const std::wstring assetsUrl = UTF8ToWide(s_server->HttpUrl("/" + Name() + "/")).insert(7, L"user:secret@");
    std::wstring error;
    EXPECT_EQ(m_manager->ResolveVersion(assetsUrl, L"stable", false, error, false), Version(L"1.2.3.4"));
    EXPECT_TRUE(m_manager->Install(assetsUrl, Version(L"1.2.3.4"), error, m_observer));
    // A failed resolve puts the assets URL into its error text, which makes this the call most
    // likely to repeat the password.
    EXPECT_FALSE(m_manager->ResolveVersion(assetsUrl, L"missing", false, error, false).IsValid());
    EXPECT_THAT(error, ::testing::Not(::testing::HasSubstr(L"secret")));
    // The channel is asked twice without skipRefresh, and both answers are logged. It also shows
    // that the log was being written while the password stayed out of it.
    EXPECT_GE(m_log.Count("/runtime/stable to the runtime version: 1.2.3.4"), 2);
    EXPECT_EQ(m_log.Count("secret"), 0);
}

TEST_F(RuntimeManagerMacInstallTest, AChangedChannel)
{
    Publish("1.0.0.0");
    Publish("2.0.0.0");
    std::wstring error;
    // The first answer is not installed: the newer one is taken.
    SetChannel("stable", {"1.0.0.0", "2.0.0.0"});
    // Two requests are made, and they get the two answers in turn.
    EXPECT_EQ(m_manager->ResolveVersion(AssetsUrl(), L"stable", false, error, false), Version(L"2.0.0.0"));
    EXPECT_EQ(m_log.Count("but the cached version is not installed."), 1);

    // forceLatest takes the newer one even when the first is installed.
    ASSERT_TRUE(Install("1.0.0.0"));
    // Each part of this test uses a channel name of its own, so no part can be served by what an
    // earlier one resolved.
    SetChannel("beta", {"1.0.0.0", "2.0.0.0"});
    EXPECT_EQ(m_manager->ResolveVersion(AssetsUrl(), L"beta", true, error, false), Version(L"2.0.0.0"));
    // With forceLatest the newer version is only named. Installing it is left to the caller, so
    // the folder is unchanged.
    EXPECT_THAT(RuntimesFolder(), ElementsAre("1.0.0.0"));

    // Otherwise the installed first answer stands and the newer one is
    // installed before the answer.
    SetChannel("dev", {"1.0.0.0", "2.0.0.0"});
    EXPECT_EQ(m_manager->ResolveVersion(AssetsUrl(), L"dev", false, error, false), Version(L"1.0.0.0"));
    // Both versions are on disk as soon as ResolveVersion returns, so the update is not left
    // running behind the caller's back.
    EXPECT_THAT(RuntimesFolder(), ElementsAre("1.0.0.0", "2.0.0.0"));
    EXPECT_EQ(error, L"");
    EXPECT_EQ(m_log.Count("The cached version 1.0.0.0 is installed, updating latest version 2.0.0.0"), 1);

    // A failed second answer leaves the first.
    s_server->SetChannelAnswers(Name(), "lts", {{200, "1.0.0.0"}, {500, ""}});
    EXPECT_EQ(m_manager->ResolveVersion(AssetsUrl(), L"lts", false, error, false), Version(L"1.0.0.0"));
    EXPECT_EQ(m_log.Count("Falling back to the cached resolved release channel version instead: 1.0.0.0"), 1);
    // One good and one failed request: the 500 is not followed by another try.
    EXPECT_THAT(Requests(), ::testing::Contains("GET /runtime/lts").Times(2));
}

TEST_F(RuntimeManagerMacInstallTest, AFailedBackgroundInstallLeavesTheFirstVersionAndTheError)
{
    Publish("1.0.0.0");
    ASSERT_TRUE(Install("1.0.0.0"));
    SetChannel("stable", {"1.0.0.0", "3.0.0.0"});
    std::wstring error;
    EXPECT_EQ(m_manager->ResolveVersion(AssetsUrl(), L"stable", false, error, false), Version(L"1.0.0.0"));
    // The error is filled although the returned version is valid. A caller must judge the resolve
    // by the version, not by an empty error.
    EXPECT_EQ(error, L"Failed to download runtime");
    EXPECT_THAT(RuntimesFolder(), ElementsAre("1.0.0.0"));
}

TEST_F(RuntimeManagerMacInstallTest, APatternMatchedAgainstTheVersionListIsInstalled)
{
    TestSupport::WriteFileText(
        s_server->FilesFolder() / (Name() + ".runtimeVersions"), "1.1.9.0\n1.2.5.1\n1.2.7.3\n1.3.0.0\n");
    // Only the expected match is published, so an install of any other version from the list would
    // fail.
    Publish("1.2.7.3");
    Utils::FuzzyVersionMatcherImpl matcher;
    Version matched;
    std::wstring error;
    ASSERT_TRUE(matcher.Match(AssetsUrl(), FuzzyVersion(L"1.2.*"), matched, error)) << error;
    EXPECT_EQ(matched, Version(L"1.2.7.3"));
    EXPECT_TRUE(m_manager->Install(AssetsUrl(), matched, error, m_observer));
    EXPECT_THAT(RuntimesFolder(), ElementsAre("1.2.7.3"));
}

}  // namespace
}  // namespace QEL
