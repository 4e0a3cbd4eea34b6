/*
 * Exercises the main object's choice of assets URL, its version pin check, its installer name
 * check and its self-update step. The tests work on one shared main object through CorvaneQELTest,
 * so each puts back the config, flag or pattern it changed. Version and executable name are staged
 * with a fake program bundle and a scoped command line. The self-update tests talk to a local
 * server and judge the outcome by log lines, files left on disk and the requests and events the
 * server received.
 */
#include "CorvaneQEL.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CorvaneQELTest.h"
#include "FileText.h"
#include "IngestedEvents.h"
#include "ReleaseServer.h"
#include "ScopedCommandLineInfo.h"
#include "ScopedProcessCommandLine.h"
#include "ScopedProgramBundle.h"
#include "Services/AnalyticsManager.h"
#include "Services/AnalyticsSigningKey.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "Unprivileged.h"
#include "Utils/Base/TextConversions.h"

namespace {

// Must equal the default in the master config, since the cases below expect this exact text when
// nothing usable is configured.
constexpr wchar_t kDefaultAssetsUrl[] = L"https://cdn.corvane.com/release/";

// A program bundle of the given version in a folder of its own.
std::filesystem::path MakeBundle(const std::filesystem::path& folder, const std::string& version)
{
    const std::filesystem::path bundle = folder / "CorvaneQEL.app";
    std::filesystem::create_directories(bundle / "Contents");
    // The version sits under CFBundleVersion, which is how each test chooses the version the
    // program takes as its own.
    TestSupport::WriteFileText(bundle / "Contents" / "Info.plist",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>CFBundleVersion</key><string>" +
            version + "</string></dict></plist>\n");
    return bundle;
}

// Covers the three ways through ChooseAssetsUrl: nothing configured, a valid URL, and a value that
// is not a URL, which alone logs an error.
TEST(MainObjectAutoUpdateTest, AssetsUrl)
{
    struct Case {
        std::wstring configured;
        std::wstring chosen;
        bool isConfigured;
        int errorLines;
    };
    const Case cases[] = {
        {L"", kDefaultAssetsUrl, false, 0},
        {L"https://assets.test/release/", L"https://assets.test/release/", true, 0},
        // The flag stays: the application then ignores its manifest's assets URL.
        {L"not a url", kDefaultAssetsUrl, true, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::PrintToString(test.configured));
        TestSupport::TestLog log;
        CorvaneQELTest::Config().SetAssetsUrl(test.configured);
        // ChooseAssetsUrl only ever turns the flag on, so it is cleared here to keep a value left
        // by an earlier case or test from showing through.
        CorvaneQELTest::IsAssetsUrlConfigured() = false;
        CorvaneQELTest::ChooseAssetsUrl();
        EXPECT_EQ(CorvaneQELTest::AssetsUrl(), test.chosen);
        EXPECT_EQ(CorvaneQELTest::IsAssetsUrlConfigured(), test.isConfigured);
        EXPECT_EQ(log.Count("GENERAL | The assets URL specified is invalid"), test.errorLines);
        // The URL finally chosen is logged once in every case, after any fallback, so the rejected
        // "not a url" must not appear here.
        EXPECT_EQ(log.Count("VERBOSE | \tUsing assetsUrl: " + WideToUTF8(test.chosen)), 1);
    }
    // The main object outlives this test, so the config and flag go back to the unconfigured
    // state.
    CorvaneQELTest::Config().SetAssetsUrl(L"");
    CorvaneQELTest::IsAssetsUrlConfigured() = false;
}

// Crosses the pattern, the own version and the executable name to show which combinations forbid
// the running version.
TEST(MainObjectAutoUpdateTest, PinnedVersionForbidsOtherVersionsUnlessInstaller)
{
    struct Case {
        std::optional<std::string> pattern;
        std::string ownVersion;
        std::wstring executable;
        bool forbidden;
    };
    const Case cases[] = {
        {"1.2.*.*", "1.2.9.0", L"/Applications/CorvaneQEL.app/Contents/MacOS/CorvaneQEL", false},
        {"1.2.*.*", "1.3.0.0", L"/Applications/CorvaneQEL.app/Contents/MacOS/CorvaneQEL", true},
        {"1.2.*.*", "1.3.0.0", L"/Downloads/qel-installer", false},
        {"1.2.*.*", "1.3.0.0", L"/Downloads/qel-installe", true},
        {std::nullopt, "1.3.0.0", L"/Downloads/CorvaneQEL", false},
        // An own version that is not four numbers turns the rule off.
        {"1.2.*.*", "not.a.version", L"/Downloads/CorvaneQEL", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.ownVersion + " " + WideToUTF8(test.executable));
        TestSupport::TempFolder folder;
        // The bundle supplies the own version and the command line below supplies the executable
        // name; both must be in place before the check is called.
        TestSupport::ScopedProgramBundle bundle(MakeBundle(folder.Path(), test.ownVersion));
        TestSupport::ScopedProcessCommandLine commandLine(Base::CommandLine::Tokens{test.executable});
        // Nothing is assigned for the case without a pattern, so it relies on the reset at the end
        // of the previous round.
        if (test.pattern)
            CorvaneQELTest::DosQelVersionPattern() = Base::VersionPattern::FromString(*test.pattern).get_value();
        EXPECT_EQ(CorvaneQELTest::MainObject().IsOwnVersionForbiddenByPinnedVersionPattern(), test.forbidden);
        CorvaneQELTest::DosQelVersionPattern().reset();
    }
}

// Only the file name counts, and only its beginning: a version suffix is accepted, a folder called
// "qel-installer" is not.
TEST(MainObjectAutoUpdateTest, InstallerNames)
{
    for (const auto& [executable, installer] : std::initializer_list<std::pair<const wchar_t*, bool>>{
             {L"qel-installer", true}, {L"/tmp/qel-installer-2.0", true}, {L"/tmp/qel-installe", false},
             {L"/tmp/qel-installer/CorvaneQEL", false}}) {
        TestSupport::ScopedProcessCommandLine commandLine(Base::CommandLine::Tokens{executable});
        EXPECT_EQ(CorvaneQEL::IsRunningAsInstaller(), installer) << WideToUTF8(executable);
    }
}

// The step in a folder it can write to runs the service, which cleans up
// after earlier updates and finds nothing to install at the local endpoint;
// in a folder it cannot write to (as an ordinary user), no service runs.
TEST(MainObjectAutoUpdateTest, SelfUpdateRunsOnlyInAWritableFolder)
{
    TestSupport::TempFolder folder;
    TestSupport::ReleaseServer server;
    TestSupport::ScopedCommandLineInfo commandLine({L"CorvaneQEL"});
    // A configured root that differs from the default keeps the fallback URLs out, so the update
    // step looks only at the local server.
    CorvaneQELTest::Config().SetAssetsUrl(UTF8ToWide(server.HttpUrl("/tree/")));
    {
        TestSupport::ScopedProgramBundle bundle(MakeBundle(folder.Path(), "1.0.0.0"));
        // Two backups and one staging folder, each with a file inside, so the cleanup has to
        // remove whole trees and not just empty folders.
        for (const char* leftover : {"CorvaneQEL.app.old", "CorvaneQEL.old", "CorvaneQEL.app.swap-a1B2c3"}) {
            TestSupport::WriteFileTextInNewFolders(folder.Path() / leftover / "Contents" / "Info.plist", "");
        }
        TestSupport::TestLog log;
        // Failure is the expected result even though the service ran, because the server offers no
        // version to install.
        EXPECT_EQ(CorvaneQELTest::AutoUpdate(), StatusCode::FailedToAutoUpdate);
        // The working directory is the folder that holds the bundle, not the bundle itself, which
        // is why leftovers are placed beside it.
        EXPECT_EQ(log.Count("GENERAL | [Working Directory] - " + folder.Path().string()), 1);
        EXPECT_EQ(log.Count("GENERAL | Working dir has sufficient access !"), 1);
        // Counts the two ".old" folders; the staging folder has its own message, checked next.
        EXPECT_EQ(log.Count("AUTO_UPDATE | An old backup version of the QEL exists, removing '"), 2);
        EXPECT_EQ(log.Count("AUTO_UPDATE | A staging folder of an interrupted update exists, removing '" +
                      (folder.Path() / "CorvaneQEL.app.swap-a1B2c3").string() + "'"),
            1);
        EXPECT_EQ(log.Count("GENERAL | The QEL Version that we fetched is invalid."), 1);
        EXPECT_EQ(log.Count("GENERAL | Failed to auto-update"), 1);
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
            names.push_back(entry.path().filename().string());
        }
        // Only the bundle may remain: this proves the three leftovers are gone and that the run
        // left nothing new behind.
        EXPECT_EQ(names, std::vector<std::string>{"CorvaneQEL.app"});
    }
    {
        // A backup the service would remove shows whether it ran.
        TestSupport::WriteFileTextInNewFolders(folder.Path() / "CorvaneQEL.app.old" / "kept", "");
        TestSupport::ScopedProgramBundle bundle(MakeBundle(folder.Path(), "1.0.0.0"));
        // The outcome comes back as a number, 0 when AutoUpdate failed as expected and 1
        // otherwise.
        const int result = TestSupport::RunUnprivileged(
            [&] { return CorvaneQELTest::AutoUpdate() == StatusCode::FailedToAutoUpdate ? 0 : 1; });
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(std::filesystem::exists(folder.Path() / "CorvaneQEL.app.old" / "kept"));
        // The server is shared by both blocks, so the single request is the one from the first
        // run; the run without write access added none.
        EXPECT_TRUE(server.Requests().size() == 1u);
    }
    CorvaneQELTest::Config().SetAssetsUrl(L"");
}

// A pinned version that is not higher than the running one installs
// nothing: the "qelControls" event tells how it compared, and no
// "autoupdate" event is sent since nothing was attempted.
TEST(MainObjectAutoUpdateTest, APinNotAboveTheOwnVersionQueuesNoAutoupdateEvent)
{
    // highestMatchingToOwn is the comparison reported in the event: 0 when the highest match is
    // below the own version, 1 when they are equal.
    struct Case {
        std::string pattern;
        std::string highestMatching;
        int highestMatchingToOwn;
        std::string message;
    };
    const Case cases[] = {
        {"5.*.*.*", "5.1.0.0", 0,
            "AUTO_UPDATE | Highest remote version matching pattern is lower than current version"},
        {"6.*.*.*", "6.0.0.0", 1,
            "AUTO_UPDATE | Highest remote version matching pattern is the same as current version"},
    };
    TestSupport::TempFolder folder;
    TestSupport::ReleaseServer server;
    TestSupport::WriteFileTextInNewFolders(server.TreeFolder() / "meta/qel/versions",
        R"([{"version": "5.0.0.0"}, {"version": "5.1.0.0"}, {"version": "6.0.0.0"}, {"version": "7.0.0.0"}])");
    TestSupport::ScopedCommandLineInfo commandLine({L"CorvaneQEL"});
    TestSupport::ScopedProgramBundle bundle(MakeBundle(folder.Path(), "6.0.0.0"));
    // What the test changes in the main object, undone however it ends.
    struct Restore {
        // A failed ASSERT returns from the test at once, so the cleanup sits in a destructor. The
        // manager and the pattern are not handled here because the loop resets them before its
        // first ASSERT.
        ~Restore()
        {
            CorvaneQELTest::AnalyticsCollector().reset();
            CorvaneQELTest::Config().SetAssetsUrl(L"");
        }
    } restore;
    CorvaneQELTest::Config().SetAssetsUrl(UTF8ToWide(server.HttpUrl("/tree/")));
    // AutoUpdate queues the "qelControls" event only when both a collector and a manager are set.
    // The collector serves both cases, while each case gets its own manager.
    CorvaneQELTest::AnalyticsCollector() =
        std::make_unique<Analytics::AnalyticsCollectorImpl>(std::make_unique<Analytics::EmptyEventSupplierImpl>());
    for (const Case& test : cases) {
        SCOPED_TRACE(test.pattern);
        CorvaneQELTest::AnalyticsManagerMember() =
            std::make_shared<AnalyticsManager>(UTF8ToWide(server.HttpUrl("/desktop-analytics/")),
                GetAnalyticsSigningKey(), "session", CorvaneQELTest::MainObject());
        CorvaneQELTest::AnalyticsManagerMember()->StartThread();
        CorvaneQELTest::DosQelVersionPattern() = Base::VersionPattern::FromString(test.pattern).get_value();
        // The server keeps the events of earlier cases, so the check below compares with this
        // count: the second case starts from 1 and expects 2.
        const size_t controlsBefore = TestSupport::IngestedEvents(server, L"qelControls").size();
        TestSupport::TestLog log;

        EXPECT_EQ(CorvaneQELTest::AutoUpdate(), StatusCode::FailedToAutoUpdate);

        // Stopped before the events are read, since the count below relies on the queued event
        // having reached the server by then.
        CorvaneQELTest::AnalyticsManagerMember()->StopThread();
        CorvaneQELTest::AnalyticsManagerMember().reset();
        CorvaneQELTest::DosQelVersionPattern().reset();
        EXPECT_EQ(log.Count(test.message), 1);
        EXPECT_EQ(log.Count("No analytics manager"), 0);
        const std::vector<Base::QelValue::Dict> controls = TestSupport::IngestedEvents(server, L"qelControls");
        // An ASSERT because back() on an empty list would be undefined; the newest event is the
        // one this case sent.
        ASSERT_EQ(controls.size(), controlsBefore + 1);
        const Base::QelValue::Dict* payload = controls.back().FindDict(L"payload");
        ASSERT_TRUE(payload);
        const std::wstring* highestMatching = payload->FindStringByPath({L"versions", L"highestMatching"});
        ASSERT_TRUE(highestMatching);
        EXPECT_EQ(*highestMatching, UTF8ToWide(test.highestMatching));
        EXPECT_EQ(payload->FindIntByPath({L"results", L"highestMatchingToOwn"}), test.highestMatchingToOwn);
        // The leaf stays empty: no status was recorded.
        EXPECT_EQ(payload->FindIntByPath({L"results", L"autoupdate"}), std::nullopt);
    }
    // Checked once after the loop, so it covers both cases.
    EXPECT_TRUE(TestSupport::IngestedEvents(server, L"autoupdate").empty());
    // The versions list is served from "/tree/meta/qel/versions", which does not contain
    // "/tree/qel/". Reading the list is therefore allowed, while a request below "/tree/qel/"
    // fails the test.
    for (const TestSupport::LoggedRequest& request : server.Requests()) {
        EXPECT_EQ(request.target.find("/tree/qel/"), std::string::npos) << request.target;
    }
}

}  // namespace
