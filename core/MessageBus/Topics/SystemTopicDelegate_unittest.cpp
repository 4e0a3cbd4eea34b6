/*
 * Sends requests to the system topic over a TopicBus and compares what comes back with the
 * expected JSON. The fixture supplies an application host, a fixed process command line and a bus
 * built over both the host and its cache. Most tests go through Ask, which sends one request and
 * returns the single message received for it; the log is checked where a request is meant to leave
 * a trace there.
 */
#include "MessageBus/Topics/SystemTopicDelegate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "App/AppConfigUrl.h"
#include "AppObjectHost.h"
#include "Cache/QELCache.h"
#include "FileText.h"
#include "ScopedProcessCommandLine.h"
#include "TopicBus.h"
#include "Utils/Application/ApplicationVersion.h"
#include "Utils/Base/FileUtil.h"
#include "Utils/Base/Formatting.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/FileSystem/FileSystem.h"

namespace {

using TestSupport::TopicBus;

class SystemTopicDelegateTest : public ::testing::Test {
protected:
    // The reply to one request of the topic, the only message sent for it.
    Base::QelValue::Dict Ask(const std::wstring& action, const std::wstring& sourceUrl = TopicBus::kSourceUrl)
    {
        // The reply is collected right after the send. Later calls in a test again expect exactly
        // one message, so they depend on ReceivedAll handing out each message once.
        EXPECT_TRUE(m_bus->Send(TopicBus::Request(L"system", action, L"r", {}, sourceUrl)));
        const auto received = m_bus->ReceivedAll();
        EXPECT_EQ(received.size(), 1u);
        // EXPECT_EQ does not end the function, so the empty case needs its own result to keep
        // received[0] from reading past the end.
        return received.empty() ? Base::QelValue::Dict() : received[0];
    }

    TestSupport::AppObjectHost m_host;
    // Replaces the real command line of the test program, so that the "path" of the reply has a
    // known value.
    TestSupport::ScopedProcessCommandLine m_processCommandLine{
        Base::CommandLine::Tokens{L"/opt/Corvane/CorvaneQEL.app/Contents/MacOS/CorvaneQEL", L"--no-ui"}};
    // Declared last because it is built from m_host, and so that it is destroyed before the host
    // it points to.
    std::unique_ptr<TopicBus> m_bus = std::make_unique<TopicBus>(&m_host, m_host.host.cache);
};

TEST_F(SystemTopicDelegateTest, QelInfoDescribesTheProgramAndTheRequestersLogFolder)
{
    const auto app = m_host.MakeFromText(L"https://apps.invalid/loaded.json", L"{}");
    // Entering the application in the host's loaded map is what lets the delegate find it by its
    // URL.
    m_host.loaded[L"https://apps.invalid/loaded.json"] = app;
    Base::FilePath workingDirectory;
    ASSERT_TRUE(Base::GetCurrentDirectory(&workingDirectory));

    const Base::QelValue::Dict info = Ask(L"get-qel-info", L"https://apps.invalid/loaded.json");
    // Comparing the whole message as text also catches a key too many or too few. Both
    // architectures are literals, so the expectation holds where process and machine report x64.
    EXPECT_EQ(WideToUTF8(Base::WriteJson(info)),
        WideToUTF8(Base::WriteJson(Base::QelValue::Dict()
                                       .Set(L"broadcast", false)
                                       .Set(L"messageId", L"r")
                                       .Set(L"topic", L"system")
                                       .Set(L"payload",
                                           Base::QelValue::Dict()
                                               .Set(L"action", L"get-qel-info")
                                               .Set(L"version", Utils::Application::GetApplicationVersion().ToString())
                                               .Set(L"start-time", UTF8ToWide(*FormatLocalDateTime(m_bus->startTime)))
                                               .Set(L"path", L"/opt/Corvane/CorvaneQEL.app/Contents/MacOS/CorvaneQEL")
                                               .Set(L"appLogDirectory", app->GetAppInstallDirectory().AsWString())
                                               .Set(L"working-dir", workingDirectory.AsWString())
                                               .Set(L"qelArch", L"x64")
                                               .Set(L"osArch", L"x64")))));
    // Confirms that the reply above came from the branch for absolute install folders, which
    // leaves the path unchanged.
    EXPECT_TRUE(app->GetAppInstallDirectory().AsUTF8().starts_with('/'));

    EXPECT_EQ(*Ask(L"get-qel-info", L"").FindStringByPath({L"payload", L"appLogDirectory"}), L"");
    // Has to be counted before the next request, which logs this very text.
    EXPECT_EQ(m_bus->Log().Count("Unable to retrieve app for sourceUrl"), 0);
    // This URL was never put into the loaded map, so the folder is empty again, but this time with
    // an error in the log.
    EXPECT_EQ(
        *Ask(L"get-qel-info", L"https://apps.invalid/other.json").FindStringByPath({L"payload", L"appLogDirectory"}),
        L"");
    EXPECT_EQ(m_bus->Log().Count(
                  "VERBOSE | SendQelInfo; Unable to retrieve app for sourceUrl: https://apps.invalid/other.json"),
        1);
}

TEST_F(SystemTopicDelegateTest, EachActionGetsItsFixedAnswer)
{
    struct Case {
        std::wstring action;
        // Empty: nothing is sent.
        std::string received;
    };
    // The analytics case expects an acknowledgement, which has no topic or payload, while the
    // others that answer use the topic envelope. The last action differs from a known one in upper
    // and lower case only.
    const std::vector<Case> cases = {
        {L"get-installed-runtimes",
            R"({"broadcast":false,"messageId":"r","payload":{"action":"get-installed-runtimes","runtimes":[]},"topic":"system"})"},
        {L"send-core-analytics-event",
            R"({"error":"RespondToSendCoreAnalyticsEvent: disabled on macOS for now","messageId":"r","success":false})"},
        {L"run-health-check",
            R"({"broadcast":false,"messageId":"r","payload":{"action":"run-health-check","errorMessage":"RunHealthCheck: disabled on macOS for now"},"topic":"system"})"},
        {L"get-installed-apps",
            R"({"broadcast":false,"messageId":"r","payload":{"action":"get-installed-apps","errorMessage":"RespondToGetInstalledApps: disabled on macOS for now"},"topic":"system"})"},
        {L"is-app-certified",
            R"({"broadcast":false,"messageId":"r","payload":{"action":"is-app-certified","errorMessage":"RespondToIsAppCertified: disabled on macOS for now"},"topic":"system"})"},
        {L"Get-Qel-Info", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUTF8(c.action));
        ASSERT_TRUE(m_bus->Send(TopicBus::Request(L"system", c.action, L"r")));
        EXPECT_EQ(TopicBus::Texts(m_bus->ReceivedAll()),
            c.received.empty() ? std::vector<std::string>() : std::vector<std::string>{c.received});
    }
    EXPECT_EQ(m_bus->Log().Count("VERBOSE | Unable to process system topic message, Error: system topic payload has "
                                 "an invalid action \"Get-Qel-Info\", unable to process."),
        1);
}

TEST_F(SystemTopicDelegateTest, AllManifestInfoMatchesAppFoldersToRecordedUrls)
{
    const std::wstring first = L"https://apps.invalid/first.json";
    const std::wstring second = L"https://apps.invalid/second.json";
    const std::wstring unknown = L"https://apps.invalid/unknown.json";
    // Computed with the function the delegate itself uses, so the folder names made below contain
    // what it searches for.
    const std::string firstHash = WideToUTF8(QEL::HashAppConfigUrlWide(first));
    const std::string secondHash = WideToUTF8(QEL::HashAppConfigUrlWide(second));
    const std::filesystem::path cachePath = m_host.DataFolder() / "fixture-cache.dat";
    // The keys of appHashes supply the URLs; the values "h1" and "h2" play no part in the expected
    // reply. Realms are recorded for the second URL only, and "app_other" belongs to neither.
    TestSupport::WriteFileText(cachePath,
        R"({"appHashes": {")" + WideToUTF8(first) + R"(": "h1", ")" + WideToUTF8(second) + R"(": "h2"},
            "securityRealms": {"app_)" +
            secondHash + R"(": ["realm-a", "realm-b"], "app_other": ["x"]}})");
    const std::filesystem::path apps = m_host.DataFolder() / "Corvane" / "qel" / "apps";
    // One folder carries the second hash, one carries both and one carries none. In the double
    // name the second hash stands first, yet the folder is expected under the first URL: the order
    // of the URLs decides, not the position in the name.
    for (const std::string& name :
        {"only-" + secondHash, "both-" + secondHash + "-" + firstHash, std::string("no-hash")}) {
        std::filesystem::create_directories(apps / name);
    }
    // A plain file with a matching name must not be taken for an app folder.
    TestSupport::WriteFileText(apps / ("file-" + firstHash), "not a folder");

    // Assigning alone would construct the new bus while the old one still existed, since the
    // right-hand side is evaluated first.
    m_bus.reset();
    m_bus = std::make_unique<TopicBus>(
        &m_host, std::make_shared<QEL::Models::QELCache>(std::make_shared<FileSystem>(), cachePath.wstring()));
    const Base::QelValue::Dict reply = Ask(L"get-all-manifest-info");
    const Base::QelValue::Dict* payload = reply.FindDict(L"payload");
    ASSERT_TRUE(payload);
    // The three keys are the action and the two URLs; the folder without a hash adds nothing.
    EXPECT_EQ(payload->size(), 3u);
    EXPECT_FALSE(payload->Find(unknown));
    const std::wstring both = (apps / ("both-" + secondHash + "-" + firstHash)).wstring();
    // No realms are recorded for the first URL, so its entry has no securityRealms key at all.
    EXPECT_EQ(WideToUTF8(Base::WriteJson(*payload->FindDict(first))), R"({"path":")" + WideToUTF8(both) + R"("})");
    const Base::QelValue::Dict* secondEntry = payload->FindDict(second);
    ASSERT_TRUE(secondEntry);
    EXPECT_EQ(WideToUTF8(Base::WriteJson(*secondEntry)),
        R"({"path":")" + (apps / ("only-" + secondHash)).string() + R"(","securityRealms":["realm-a","realm-b"]})");
}

// With no URLs in the cache the delegate's dictionary is empty, and the action is all the payload
// has left.
TEST_F(SystemTopicDelegateTest, AnEmptyCacheGivesOnlyTheAction)
{
    EXPECT_EQ(WideToUTF8(Base::WriteJson(*Ask(L"get-all-manifest-info").FindDict(L"payload"))),
        R"({"action":"get-all-manifest-info"})");
}

}  // namespace
