// The main object's runtime health check: its refusal to start and its
// completion, with real manifests in a private temporary folder.

#include "CorvaneQEL.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/AppUniqueLogIdProvider.h"
#include "CorvaneQELTest.h"
#include "MainObjectEnvironment.h"
#include "ManualTimers.h"
#include "MessageBus/EndpointIdRegistryImpl.h"
#include "ScopedCommandLineInfo.h"
#include "ScopedDialogPresenter.h"
#include "ScopedEnvironment.h"
#include "ScriptedDialogPresenter.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "Utils/Base/TextConversions.h"

namespace {

namespace fs = std::filesystem;
using Boxes = std::vector<std::pair<Platform::MessageBoxStyle, std::string>>;

// A sender for a request maker that never sends.
class UnusedSender : public MessageBus::IMessageSender {
public:
    void Shutdown() override { }
    // Both send methods return the id 0 and drop their callback; the tests hand a response
    // straight to the completion.
    Id Send(const EndpointId&, const MessageBus::FromQelMessage&, OnMessageSentCallback) override { return 0; }
    Id SendAndWaitForResponse(
        const EndpointId&, const MessageBus::FromQelMessage&, OnResponseCallback, Base::TimeDelta) override
    {
        return 0;
    }
    void Cancel(const Id&) override { }
};

class MainObjectHealthCheckTest : public testing::Test {
protected:
    // The boxes shown while the completion runs with the response under the
    // command line; the manifest is gone afterwards.
    Boxes Complete(const Base::CommandLine::Tokens& tokens, HealthCheckRequestMaker::ResponseType response)
    {
        TestSupport::ScopedCommandLineInfo commandLine(tokens);
        auto presenter = std::make_shared<Platform::ScriptedDialogPresenter>();
        TestSupport::ScopedDialogPresenter scopedPresenter(presenter);
        // A real manifest file, so that its removal by the completion can be seen on disk.
        auto manifest = HealthCheckAppManifest::Create();
        const util::ValueOrError<GURL> url = manifest->WriteManifest(Version(L"30.1.2.3"), GURL("https://cdn.test/"));
        EXPECT_TRUE(url.has_value());
        // Checked beforehand too, or its absence after the completion would prove nothing.
        EXPECT_TRUE(fs::exists(url->path()));
        auto requestMaker = HealthCheckRequestMaker::Create(&m_registry, &m_sender, m_timers.Function());
        const QEL::AppConfigUrl appConfigUrl(UTF8ToWide(url->spec()));
        // The prefix depends on the manifest's address, and the test compares whole log lines, so
        // it is kept for the caller.
        m_prefix = WideToUTF8(GetAppLogPrefix(appConfigUrl));
        // Called directly, without a check having been started, so the completion has to manage
        // with no pending check.
        CorvaneQELTest::OnRuntimeHealhCheckComplete(
            Version(L"30.1.2.3"), appConfigUrl, requestMaker, manifest, std::move(response));
        EXPECT_FALSE(fs::exists(url->path()));
        // The request maker stopped observing.
        m_registry.Set(L"later", EndpointId("/tmp/later.sock"));
        return presenter->MessageBoxes();
    }

    TestSupport::TestLog m_log;
    // The manifests' temporary folder.
    TestSupport::TempFolder m_temporary;
    // Declared after the folder: members are destroyed in reverse order, so the variable is put
    // back before the folder goes.
    TestSupport::ScopedEnvironment m_environment{{{"TMPDIR", m_temporary.Path().c_str()}}};
    // The log prefix of the last completed check's application.
    std::string m_prefix;
    // Shared by the calls of one test, so a request maker still observing from an earlier call
    // would be told of later endpoints as well.
    MessageBus::EndpointIdRegistryImpl m_registry;
    UnusedSender m_sender;
    TestSupport::ManualTimers m_timers;
};

TEST_F(MainObjectHealthCheckTest, TheCompletionReportsEachResultAndReleasesTheCheck)
{
    // One item for each of three statuses, and a message only for the failed one. The others show
    // that the blank after the bracket stays, as in "GPU [PASSED] ".
    const std::vector<HealthCheckResultItem> items = {
        {L"gpu", L"GPU", L"", HealthCheckTestStatus::PASSED},
        {L"net", L"Network", L"offline", HealthCheckTestStatus::FAILED},
        {L"audio", L"Audio", L"", HealthCheckTestStatus::SKIPPED},
    };
    EXPECT_EQ(Complete({L"qel"}, items),
        Boxes({{Platform::MessageBoxStyle::Info, "GPU [PASSED] \nNetwork [FAILED] offline\nAudio [SKIPPED] \n"}}));
    // With an empty prefix the comparison below could not tell whether the completion writes one.
    ASSERT_FALSE(m_prefix.empty());
    const std::string line = "FALLBACK_RESOLVER | " + m_prefix + "Healthcheck response item: ";
    const std::vector<std::string> lines = {
        line + "GPU [PASSED] ", line + "Network [FAILED] offline", line + "Audio [SKIPPED] "};
    // Collected in order and compared in full, which a count of matching lines would not do.
    std::vector<std::string> logged;
    for (const std::string& message : m_log.Messages()) {
        if (message.find("Healthcheck response item:") != std::string::npos) {
            logged.push_back(message);
        }
    }
    EXPECT_EQ(logged, lines);
    EXPECT_EQ(m_log.Count("HEALTHCHECK_REQUEST_MAKER | Shutdown"), 1);
    // The helper sets the endpoint "later" after each completion; a maker that was still observing
    // would have logged it.
    EXPECT_EQ(m_log.Count("OnEndpointIdSet: 'later'"), 0);

    // An empty list is a success, not a failure: the box is shown with no text and no item line is
    // logged, so the count below stays at 3.
    EXPECT_EQ(Complete({L"qel"}, std::vector<HealthCheckResultItem>()), Boxes({{Platform::MessageBoxStyle::Info, ""}}));
    // A failure with --no-ui shows no box and is left to the log.
    EXPECT_EQ(Complete({L"qel", L"--no-ui"}, util::MakeError("Endpoint ID resolve timeout")), Boxes());
    EXPECT_EQ(m_log.Count("Healthcheck response item:"), 3);
    EXPECT_EQ(m_log.Count("Health check failed for runtime '30.1.2.3': Endpoint ID resolve timeout"), 1);
    // One shutdown for each of the three completions in this test, since the log spans them all.
    EXPECT_EQ(m_log.Count("HEALTHCHECK_REQUEST_MAKER | Shutdown"), 3);
}

TEST_F(MainObjectHealthCheckTest, ARuntimeBelowTheMinimalVersionIsRefusedWithoutAManifestLeft)
{
    // Has no --no-ui, so the refusal is shown in a box as well as logged.
    TestSupport::ScopedCommandLineInfo commandLine({L"qel", L"--runtime-health-check=28.0.0.0"});
    auto presenter = std::make_shared<Platform::ScriptedDialogPresenter>();
    TestSupport::ScopedDialogPresenter scopedPresenter(presenter);
    EXPECT_EQ(CorvaneQELTest::StartRuntimeHealthCheck(Version(L"28.0.0.0")), StatusCode::RuntimeHealthCheckError);
    EXPECT_EQ(presenter->MessageBoxes(),
        Boxes({{Platform::MessageBoxStyle::Info,
            "Health check failed for runtime '28.0.0.0': Minimal supported runtime version is '29.0.0.0'"}}));
    // The manifest is written before the version is compared, so a file had been made here; it is
    // gone although no completion ran.
    EXPECT_TRUE(fs::is_empty(m_temporary.Path()));
}

}  // namespace
