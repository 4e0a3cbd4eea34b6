/*
 * Runs the update service's latest-version discovery against a local HTTPS server and checks what
 * it settles on: target version, URLs, status, analytics text and log lines. Root publishes
 * version files in a folder named after the running test and returns that root's URL; Discover
 * builds a service on such roots, runs the discovery and copies its private results out. The tests
 * steer the service through the fixture's MasterConfig, which it reaches through ResourceFactory,
 * and through scoped command lines. These and the CA file are process-wide, so they must be in
 * place before Discover runs and undone before the next test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Analytics/AnalyticsCollectorImpl.h"
#include "Analytics/EmptyEventSupplierImpl.h"
#include "App/ResourceFactory.h"
#include "BundleInfoPlist.h"
#include "Config/MasterConfig.h"
#include "FileText.h"
#include "ScopedCommandLineInfo.h"
#include "ScopedProgramBundle.h"
#include "Services/AutoUpdateService.h"
#include "SuiteReleaseServer.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "Utils/Base/TextConversions.h"
#include "platform/Http/HttpTransport.h"

namespace QEL::Service {

namespace fs = std::filesystem;

// The request and fallback-step time limits of a service.
struct TimeLimits {
    // Both default to the service's own constants, so a test can name one limit, as in {.step = 0
    // ms}, and keep the other as it is in production.
    std::chrono::milliseconds request = AutoUpdateService::kRequestTimeLimit;
    std::chrono::milliseconds step = AutoUpdateService::kFallbackStepTimeLimit;
};

// The latest-version discovery of a program of version 6.0.0.0, against
// roots below the local endpoint's tree route. Each test names its roots
// after itself.
class AutoUpdateServiceTest : public TestSupport::SuiteReleaseServer {
protected:
    void SetUp() override
    {
        Platform::HttpTransport::SetCaFileForTesting(Server().CaFile());
        TestSupport::SetInfoPlistText(m_folder.Path() / "CorvaneQEL.app", "CFBundleVersion", "6.0.0.0");
        m_bundle.emplace(m_folder.Path() / "CorvaneQEL.app");
        ResourceFactory::BindMainObject(ResourceFactory::MainObjectResources{
            .masterConfig = [this] { return &m_config; }, .registry = {}, .cache = {}, .messageSender = {}});
    }
    // The bound lambda holds this fixture's pointer, so it has to go before the fixture does. The
    // CA file is reset because the transport keeps it for the whole process.
    void TearDown() override
    {
        ResourceFactory::BindMainObject(std::nullopt);
        Platform::HttpTransport::SetCaFileForTesting({});
    }

    // How a root is reached.
    enum class Over { Https, Http, HttpsRedirectedToHttp };

    // The root NAME of this test; a version text when given is published
    // there as "latestVersion" and "betaVersion".
    static std::wstring Root(
        const std::string& name, const std::optional<std::string>& versionText = std::nullopt, Over over = Over::Https)
    {
        // The test name keeps apart the roots of tests that share one server: "release" in
        // UrlsBelowTheRoot becomes the folder "UrlsBelowTheRoot-release".
        const std::string folder =
            std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" + name;
        // No text and an empty text differ: without a text nothing is written and the request
        // fails, while "" publishes an empty file that is fetched and then found invalid.
        if (versionText) {
            // This has to match the platform path the service appends to a root. The first write
            // creates the folders, and the second relies on them.
            const fs::path updates = Server().TreeFolder() / folder / "qel/mac/arm64-x64";
            TestSupport::WriteFileTextInNewFolders(updates / "latestVersion", *versionText);
            TestSupport::WriteFileText(updates / "betaVersion", *versionText);
        }
        // The trailing slash matters, since the tests expect the service's path to follow the root
        // directly, with a single slash between them.
        const std::string path = "/tree/" + folder + "/";
        // In the redirect form the tree path stands last in the query, so what the service appends
        // to the root extends the "path" value, and the redirect leads to the version file below
        // the plain HTTP root.
        const std::string url = over == Over::Https ? Server().HttpsUrl(path)
            : over == Over::Http                    ? Server().HttpUrl(path)
                                                    : Server().HttpsUrl("/redirect?to=http&path=" + path);
        // Widens character by character, which is right for ASCII alone; root names have to stay
        // within it.
        return std::wstring(url.begin(), url.end());
    }

    // A copy of the results, because the service and its collector are gone once Discover returns.
    struct Discovery {
        bool due = false;
        std::wstring targetVersion;
        std::wstring latestVersionUrl;
        std::wstring packageUrl;
        AutoUpdateStatus status = AutoUpdateStatus::Ok;
        // "targetVersion" of the "autoupdate" event.
        std::wstring eventTargetVersion;
    };
    // Runs one discovery on a fresh service, so no state carries over between calls within a test.
    // The limits are set before the first request, and the URLs are built before
    // PreProcessAutoUpdate, which fetches from them. With the defaults there are no fallback roots
    // and the service's own limits hold.
    Discovery Discover(
        const std::wstring& root, const std::vector<std::wstring>& fallbackRoots = {}, const TimeLimits& limits = {})
    {
        // Declared before the service, which takes its address, so that it is destroyed after it.
        Analytics::AnalyticsCollectorImpl collector(std::make_unique<Analytics::EmptyEventSupplierImpl>());
        AutoUpdateService service(root, fallbackRoots, nullptr, &collector, nullptr, {});
        service.m_requestTimeLimit = limits.request;
        service.m_fallbackStepTimeLimit = limits.step;
        service.BuildUpdateUrls();
        Discovery discovery;
        discovery.due = service.PreProcessAutoUpdate();
        discovery.targetVersion = service.m_targetVersion.ToString();
        discovery.latestVersionUrl = service.m_latestVersionUrl;
        discovery.packageUrl = service.m_packageUrl;
        discovery.status = service.m_status;
        // A payload without the key leaves the text empty, so a test that expects a version or
        // "[invalid]" fails instead of reading through null.
        if (const std::wstring* text = service.m_analyticsEvent.GetPayload().FindString(L"targetVersion"))
            discovery.eventTargetVersion = *text;
        return discovery;
    }

    // The folder is declared before the bundle that points into it, so the bundle is released
    // while its files still exist.
    TestSupport::TempFolder m_folder;
    std::optional<TestSupport::ScopedProgramBundle> m_bundle;
    MasterConfig m_config;
};

// The platform path starts with a slash and the root ends with one, yet the expected URLs have
// just one between them. The stable package has the fixed name "latest", while the beta package is
// named after the version just fetched, here 7.0.0.0.
TEST_F(AutoUpdateServiceTest, UrlsBelowTheRoot)
{
    EXPECT_EQ(AutoUpdateService::GetPlatformUpdatePath(), L"/qel/mac/arm64-x64/");
    const std::wstring root = Root("release", "7.0.0.0");
    const Discovery stable = Discover(root);
    EXPECT_EQ(stable.latestVersionUrl, root + L"qel/mac/arm64-x64/latestVersion");
    EXPECT_EQ(stable.packageUrl, root + L"qel/mac/arm64-x64/latest");

    // The same root serves both runs, since Root publishes the text under "latestVersion" and
    // "betaVersion" alike.
    m_config.SetTrackBetaAutoUpdates(true);
    const Discovery beta = Discover(root);
    EXPECT_EQ(beta.latestVersionUrl, root + L"qel/mac/arm64-x64/betaVersion");
    EXPECT_EQ(beta.packageUrl, root + L"qel/mac/arm64-x64/7.0.0.0");
}

TEST_F(AutoUpdateServiceTest, VersionTextDecidesWhetherAnUpdateIsDue)
{
    struct Case {
        std::string text;
        bool forceSwitch;
        bool due;
        std::wstring target;
    };
    // The texts also cover parsing: white space around the version is dropped, and words after
    // "force" do not matter.
    const std::vector<Case> cases = {
        {"7.0.0.0", false, true, L"7.0.0.0"},
        {"  7.0.1.0\r\n", false, true, L"7.0.1.0"},
        {"5.6.7.8", false, false, L"5.6.7.8"},
        {"5.6.7.8 force", false, true, L"5.6.7.8"},
        {"5.6.7.8 force and more\n", false, true, L"5.6.7.8"},
        {"6.0.0.0 force", false, false, L"6.0.0.0"},
        {"6.0.0.0\n", false, false, L"6.0.0.0"},
        {"6.0.0.0", true, true, L"6.0.0.0"},
        {"5.0.0.0", true, true, L"5.0.0.0"},
    };
    // The loop variable has to be a reference into the vector, because its address gives the
    // case's index below; with a copy that subtraction would be undefined.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + (c.forceSwitch ? " with --force-auto-update" : ""));
        // Replaces the process's command line for this iteration, so it has to stand before
        // Discover and live until the checks are done.
        const TestSupport::ScopedCommandLineInfo commandLine(c.forceSwitch
                ? Base::CommandLine::Tokens{L"CorvaneQEL", L"--force-auto-update"}
                : Base::CommandLine::Tokens{L"CorvaneQEL"});
        TestSupport::TestLog log;

        // The index names the folder, as the texts hold spaces and line breaks. Each case gets its
        // own folder, so no earlier file can answer for it.
        const Discovery discovery = Discover(Root(std::to_string(&c - cases.data()), c.text));

        EXPECT_EQ(discovery.due, c.due);
        EXPECT_EQ(discovery.targetVersion, c.target);
        // The event names the version found whether or not it is due, so "nothing to update" can
        // still be told from a failed fetch.
        EXPECT_EQ(discovery.eventTargetVersion, c.target);
        EXPECT_EQ(discovery.status, AutoUpdateStatus::Ok);
        EXPECT_EQ(log.Count("Running QEL version: 6.0.0.0, comparing to Latest: " +
                      std::string(c.target.begin(), c.target.end())),
            1);
        EXPECT_EQ(log.Count("Currently running the latest QEL version, nothing to update."), c.due ? 0 : 1);
    }
}

// An unparsable text, an empty file and a missing file end alike here, because without fallback
// roots a failed request is treated as a version that does not parse. The status and the
// "[invalid]" marker in the event set these outcomes apart from an older version, whose status is
// Ok.
TEST_F(AutoUpdateServiceTest, AnUnreadableVersionIsNoUpdate)
{
    struct Case {
        std::string name;
        std::optional<std::string> text;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"garbage", "not a version", "The QEL Version that we fetched is invalid."},
        {"empty", "", "The QEL Version that we fetched is invalid."},
        {"missing", std::nullopt, "The QEL Version that we fetched is invalid."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TestLog log;
        const Discovery discovery = Discover(Root(c.name, c.text));
        EXPECT_FALSE(discovery.due);
        EXPECT_EQ(discovery.status, AutoUpdateStatus::LatestVersionUnavailable);
        EXPECT_EQ(discovery.eventTargetVersion, L"[invalid]");
        EXPECT_EQ(log.Count(c.message), 1);
    }
}

TEST_F(AutoUpdateServiceTest, FallbackRootsWhenTheConfiguredOneFails)
{
    // Nothing is published at this root, so the request for its version file fails and the service
    // turns to the fallback roots.
    const std::wstring unreachable = Root("configured");
    struct Case {
        std::string name;
        // One answer per fallback root, in the order asked; nullopt stands for a root without a
        // version file.
        std::vector<std::optional<std::string>> answers;
        // The index of the winning root, or -1.
        int winner;
    };
    const std::vector<Case> cases = {
        {"higher later", {"2.0.0.0", "3.0.0.0"}, 1},
        {"equal", {"7.0.0.0", "7.0.0.0"}, 0},
        {"only zero", {"0.0.0.0"}, -1},
        {"failing and invalid", {std::nullopt, "nonsense", "8.0.0.0 force"}, 2},
        {"none answers", {std::nullopt, "nonsense"}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::wstring> fallbackRoots;
        // The size is read before the new root is added, so the roots of the first case are named
        // "0-0" and "0-1".
        for (const std::optional<std::string>& answer : c.answers)
            fallbackRoots.push_back(
                Root(std::to_string(&c - cases.data()) + "-" + std::to_string(fallbackRoots.size()), answer));
        TestSupport::TestLog log;

        const Discovery discovery = Discover(unreachable, fallbackRoots);

        EXPECT_EQ(log.Count("Failed to fetch the latest QEL version number from: "), 1);
        // Has to come before the lookups below, where -1 would index outside the vectors.
        if (c.winner < 0) {
            EXPECT_FALSE(discovery.due);
            EXPECT_EQ(discovery.status, AutoUpdateStatus::LatestVersionUnavailable);
            EXPECT_EQ(discovery.eventTargetVersion, L"[couldn't fetch]");
            EXPECT_EQ(log.Count("Failed to fetch the latest QEL version number from fallbackUrls."), 1);
            continue;
        }
        const std::wstring& winner = fallbackRoots[c.winner];
        const std::string text = *c.answers[c.winner];
        EXPECT_EQ(discovery.targetVersion, std::wstring(text.begin(), text.begin() + 7));
        EXPECT_EQ(discovery.latestVersionUrl, winner + L"qel/mac/arm64-x64/latestVersion");
        EXPECT_EQ(discovery.packageUrl, winner + L"qel/mac/arm64-x64/latest");
        EXPECT_EQ(discovery.status, AutoUpdateStatus::Ok);
    }
}

// Roots that accept the request and never answer, more than are asked at
// once, beside one that answers: the answer wins, each silent root is named,
// and the step lasts its time limit, not the transport's minute per root.
// The request limit leaves the answering root far more time than an HTTPS
// answer takes on a loaded machine.
TEST_F(AutoUpdateServiceTest, SilentFallbackRootsHoldTheStepNoLongerThanItsTimeLimits)
{
    // With a step of 20 s, a first round of silent roots uses up 15 s and leaves the next round 5
    // s. Asked one after another, the nine silent roots would take 135 s at this limit.
    constexpr auto kRequestLimit = std::chrono::seconds(15);
    const std::wstring answering = Root("answering", "7.0.0.0");
    std::vector<std::wstring> silent;
    // Each silent root has a path of its own, so the log line that names it can be counted
    // separately.
    for (int i = 0; i < 9; ++i) {
        const std::string url = Server().HttpsUrl("/stalled/" + std::to_string(i) + "/");
        silent.emplace_back(url.begin(), url.end());
    }
    std::vector<std::wstring> roots = silent;
    // In second place the answer has silent roots on both sides, so it is lost if the service
    // gives up at the first silence or drops a round that is partly unanswered.
    roots.insert(roots.begin() + 1, answering);
    {
        // The block ends this log before the next one starts, so the messages of the two
        // discoveries are counted apart.
        TestSupport::TestLog log;
        const auto start = std::chrono::steady_clock::now();

        const Discovery discovery = Discover(Root("configured"), roots, {.request = kRequestLimit});

        // The step's 20 s (the second round is cut by it); one silent root
        // alone would hold the transport for a minute.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(55));
        EXPECT_TRUE(discovery.due);
        EXPECT_EQ(discovery.targetVersion, L"7.0.0.0");
        EXPECT_EQ(discovery.packageUrl, answering + L"qel/mac/arm64-x64/latest");
        for (const std::wstring& root : silent) {
            EXPECT_EQ(log.Count("GENERAL | The fallback root " + WideToUTF8(root) + " did not answer: "), 1)
                << WideToUTF8(root);
        }
        // The total equals the number of silent roots, so the answering root is not reported as
        // silent and no root is named twice.
        EXPECT_EQ(log.Count(" did not answer: "), static_cast<int>(silent.size()));
    }

    // A step whose time has passed asks no root.
    TestSupport::TestLog late;
    const Discovery none = Discover(Root("configured"), {answering}, {.step = std::chrono::milliseconds(0)});
    EXPECT_FALSE(none.due);
    EXPECT_EQ(none.status, AutoUpdateStatus::LatestVersionUnavailable);
    EXPECT_EQ(late.Count("GENERAL | The fallback root " + WideToUTF8(answering) +
                  " was not asked: the 0 ms for the fallback roots had passed"),
        1);
}

// The configured endpoint is not bound by the request time limit of the
// fallback roots: its answer, later than that limit, is read, and no
// fallback root is asked.
TEST_F(AutoUpdateServiceTest, TheConfiguredEndpointsAnswerIsAwaitedBeyondTheRequestTimeLimit)
{
    std::wstring configured = Root("configured", "7.0.0.0");
    // The late route goes in front of the tree path, so the published file is still the one
    // served. The replaced text has to occur in the URL: if find fails, replace throws.
    configured.replace(configured.find(L"/tree/"), 6, L"/late/3000/tree/");
    TestSupport::TestLog log;

    const Discovery discovery =
        Discover(configured, {Root("fallback", "8.0.0.0")}, {.request = std::chrono::milliseconds(500)});

    EXPECT_TRUE(discovery.due);
    EXPECT_EQ(discovery.targetVersion, L"7.0.0.0");
    EXPECT_EQ(discovery.packageUrl, configured + L"qel/mac/arm64-x64/latest");
    EXPECT_EQ(log.Count("Failed to fetch the latest QEL version number from: "), 0) << log.Contents();
}

// Covers when fallback roots are consulted at all. The event text tells the cases apart:
// "[invalid]" means they were not asked, whereas a fallback step without a result reads "[couldn't
// fetch]".
TEST_F(AutoUpdateServiceTest, FallbackChoices)
{
    const std::wstring fallback = Root("fallback", "7.0.0.0");

    // Without fallback roots the failed request reads as an invalid version.
    EXPECT_EQ(Discover(Root("alone")).eventTargetVersion, L"[invalid]");

    // Switched off, the failed request reads as an invalid version too.
    m_config.SetEnableQelFallbackUrl(false);
    EXPECT_EQ(Discover(Root("disabled"), {fallback}).eventTargetVersion, L"[invalid]");
    // The same config serves the rest of the test, so the flag goes back on before the switch is
    // tried.
    m_config.SetEnableQelFallbackUrl(true);

    // The test switch takes the fallback roots although the configured root
    // answered.
    const TestSupport::ScopedCommandLineInfo commandLine({L"CorvaneQEL", L"--qel-fallback-url-test"});
    const Discovery tested = Discover(Root("answering", "9.0.0.0"), {fallback});
    EXPECT_EQ(tested.targetVersion, L"7.0.0.0");
    EXPECT_EQ(tested.packageUrl, fallback + L"qel/mac/arm64-x64/latest");
}

TEST_F(AutoUpdateServiceTest, BetaPackageComesFromTheConfiguredRoot)
{
    m_config.SetTrackBetaAutoUpdates(true);
    const std::wstring configured = Root("configured");
    const std::wstring fallback = Root("fallback", "7.1.0.0");
    TestSupport::TestLog log;

    const Discovery discovery = Discover(configured, {fallback});

    EXPECT_TRUE(discovery.due);
    // Fallback roots are always asked for "latestVersion".
    EXPECT_EQ(discovery.latestVersionUrl, fallback + L"qel/mac/arm64-x64/latestVersion");
    EXPECT_EQ(discovery.packageUrl, configured + L"qel/mac/arm64-x64/7.1.0.0");
    EXPECT_EQ(log.Count("TrackBetaAutoUpdates flag set - beta zip url: "), 1);
}

// Fallback roots come from applications' manifests: they are asked only
// over HTTPS and only ever lead to a newer version, whatever the force marker
// or the switch say. The configured root's answers keep both (see above).
TEST_F(AutoUpdateServiceTest, AFallbackRootOnlyOffersANewerVersionOverHttps)
{
    // Publishes nothing, so each case gets as far as the fallback roots.
    const std::wstring unreachable = Root("configured");
    struct Case {
        std::string name;
        std::vector<std::pair<Over, std::string>> roots;
        bool forceSwitch;
        // The version found, or empty when no root counted.
        std::wstring target;
        bool due;
        // The line that tells why a root was refused, if one was.
        std::string refusal;
    };
    // The expected lines are prefixes that stop before the parts that vary, such as the port and
    // the folder.
    const std::string downgrade = "Not updating to 5.0.0.0 from the fallback root https://";
    const std::string reinstall = "Not updating to 6.0.0.0 from the fallback root https://";
    const std::string notHttps = "Skipping the fallback root http://127.0.0.1:";
    const std::vector<Case> cases = {
        {"newer", {{Over::Https, "7.0.0.0"}}, false, L"7.0.0.0", true, ""},
        {"newer forced", {{Over::Https, "7.0.0.0 force"}}, true, L"7.0.0.0", true, ""},
        {"older", {{Over::Https, "5.0.0.0"}}, false, L"5.0.0.0", false, ""},
        {"older forced", {{Over::Https, "5.0.0.0 force"}}, false, L"5.0.0.0", false, downgrade},
        {"older with the switch", {{Over::Https, "5.0.0.0"}}, true, L"5.0.0.0", false, downgrade},
        {"same forced", {{Over::Https, "6.0.0.0 force"}}, false, L"6.0.0.0", false, reinstall},
        {"same with the switch", {{Over::Https, "6.0.0.0"}}, true, L"6.0.0.0", false, reinstall},
        {"plain http", {{Over::Http, "7.0.0.0"}}, false, L"", false, notHttps},
        {"plain http beside https", {{Over::Http, "9.0.0.0"}, {Over::Https, "7.0.0.0"}}, false, L"7.0.0.0", true,
            notHttps},
        {"redirected to plain http", {{Over::HttpsRedirectedToHttp, "7.0.0.0"}}, false, L"", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TestSupport::ScopedCommandLineInfo commandLine(c.forceSwitch
                ? Base::CommandLine::Tokens{L"CorvaneQEL", L"--force-auto-update"}
                : Base::CommandLine::Tokens{L"CorvaneQEL"});
        std::vector<std::wstring> roots;
        // Roots are numbered within their case, so "plain http beside https" at index 8 uses "8-0"
        // and "8-1".
        for (const auto& [over, text] : c.roots)
            roots.push_back(Root(std::to_string(&c - cases.data()) + "-" + std::to_string(roots.size()), text, over));
        TestSupport::TestLog log;

        const Discovery discovery = Discover(unreachable, roots);

        EXPECT_EQ(discovery.due, c.due);
        // Both kinds of refusal are added up, so an unexpected one of the other kind fails the
        // case too.
        const int refusals = log.Count("Not updating to ") + log.Count("Skipping the fallback root ");
        EXPECT_EQ(refusals, c.refusal.empty() ? 0 : 1) << log.Contents();
        if (!c.refusal.empty()) {
            EXPECT_EQ(log.Count(c.refusal), 1) << log.Contents();
        }
        // Without a counted root there is no version to compare, and the outcome is the same as
        // when no fallback root answers.
        if (c.target.empty()) {
            EXPECT_EQ(discovery.status, AutoUpdateStatus::LatestVersionUnavailable);
            EXPECT_EQ(discovery.eventTargetVersion, L"[couldn't fetch]");
            continue;
        }
        // A refused version still counts as found: the status is Ok, the target names it, and the
        // run ends as "nothing to update".
        EXPECT_EQ(discovery.status, AutoUpdateStatus::Ok);
        EXPECT_EQ(discovery.targetVersion, c.target);
        EXPECT_EQ(log.Count("Currently running the latest QEL version, nothing to update."), c.due ? 0 : 1);
    }
}

}  // namespace QEL::Service
