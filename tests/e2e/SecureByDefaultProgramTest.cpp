// The secure-by-default rules in runs of the real program with the stand-in
// runtime at version 20: the permissions a policy of the settings document
// grants reach the runtime, and an application asking for the certified
// banner that the directory does not certify is refused.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "FileText.h"
#include "JsonDict.h"
#include "ProgramRuns.h"
#include "RunLoopUntil.h"
#include "RuntimeRecord.h"
#include "StandInApplication.h"
#include "Utils/Base/QelValue.h"
#include "Utils/Base/TextConversions.h"

namespace {

using TestSupport::kRunTimeoutMs;
// Published in SetUp and named by the manifests of both tests, so the version an application asks
// for is one that was published.
constexpr const char* kRuntimeVersion = "20.1.1.1";

class SecureByDefaultProgramTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_standIn.Trust(m_bundle);
        m_standIn.PublishRuntime(kRuntimeVersion);
    }

    // The answer the stand-in received under the message id, or nothing.
    std::optional<Base::QelValue::Dict> Answer(const std::string& messageId) const
    {
        // The record is read afresh on every call, so a test can poll this method while the
        // program runs. Messages of all recorded processes are searched, and the first match wins.
        for (const auto& [pid, runtime] : TestSupport::ReadRuntimeRecord(m_standIn.RecordFile())) {
            for (const std::string& message : runtime.received) {
                // The JSON begins right after the first ":S:": in "a:S:{}" the marker is at 1, so
                // parsing starts at 4, the brace.
                const auto json = Base::ParseJsonDict(UTF8ToWide(message.substr(message.find(":S:") + 3)));
                // Text that is no JSON dictionary, or has no messageId string, leaves this null
                // and is passed over.
                const std::wstring* id = json.has_value() ? json->FindString(L"messageId") : nullptr;
                if (id && WideToUTF8(*id) == messageId) {
                    return json.get_value();
                }
            }
        }
        return std::nullopt;
    }

    // Must stay the first member: the initializers of the two below use it, and it is destroyed
    // after them.
    TestSupport::ProgramRuns m_runs;
    TestSupport::StandInApplication m_standIn{m_runs, m_runs.Home() / "stand-in"};
    const std::filesystem::path m_bundle = TestSupport::ProgramRuns::CopyBundle(m_runs.Home() / "Apps");
};

TEST_F(SecureByDefaultProgramTest, APolicyOfTheSettingsGrantsTheRequestedPermissions)
{
    // One text serves as the request in the manifest, the grant in the policy and the expected
    // answer, so the three cannot drift apart.
    const std::string permissions = R"({"System": {"launchExternalProcess": true}, "Clipboard": ["read"]})";
    const std::string url = m_standIn.AddManifest("sbd", kRuntimeVersion, "", R"("permissions": )" + permissions);
    TestSupport::ReleaseServer& server = m_runs.Server();
    TestSupport::WriteFileText(server.FilesFolder() / "dos.json",
        R"({"applicationSettings": {"sbd": {"urls": ["*://127.0.0.1/files/sbd.json"], "permissions": )" + permissions +
            "}}}");
    m_runs.Configuration()
        .SetText("Settings", "DesktopOwnerSettings", server.HttpsUrl("/files/dos.json"))
        .SetBool("Settings", "disableGAL", true);
    const std::string bus = (m_runs.FixedTemporaryFolder() / "CorvaneQEL_Messaging").string();
    // The ${...} placeholders go into the script unexpanded, as the process id is not known before
    // the start. The message id is the one Answer looks for.
    m_standIn.SetScript("record " + m_standIn.RecordFile().string() + "\nlisten " +
        (m_runs.Home() / "runtime.sock").string() + "\nsend " + bus +
        R"( {"messageId":"sbd-q","topic":"application","payload":{"action":"get-desktop-owner-settings",)"
        R"("useSourceUrl":true,"sourceUrl":"${startup-url}","runtimeVersion":"${version}","processId":${pid}}})"
        "\n");

    TestSupport::ProgramRun& run = m_runs.Start({"--config=" + url, "--no-ui", "--disable-self-install"}, m_bundle);
    // The wait also stops when the program ends, so an early exit fails at the check of the answer
    // below instead of using up the 60 seconds.
    ASSERT_TRUE(TestSupport::RunLoopUntil(
        [&] { return Answer("sbd-q").has_value() || !run.IsRunning(); }, std::chrono::seconds(60)))
        << m_runs.ProgramLog();
    const std::optional<Base::QelValue::Dict> answer = Answer("sbd-q");
    ASSERT_TRUE(answer) << m_runs.ProgramLog();
    const Base::QelValue::Dict* policies = answer->FindDict(L"payload")->FindDict(L"payload");
    ASSERT_TRUE(policies) << TestSupport::ReadFileText(m_standIn.RecordFile());
    // Policies are keyed by the manifest's URL, not by the name "sbd" that the settings document
    // gives the entry.
    const Base::QelValue::Dict* policy = policies->FindDict(UTF8ToWide(url));
    ASSERT_TRUE(policy);
    // Parsed values are compared, so spacing in the text plays no part.
    EXPECT_EQ(*policy->FindDict(L"permissions"), TestSupport::JsonDict(UTF8ToWide(permissions)));
    ASSERT_TRUE(run.Signal(SIGTERM));
    ASSERT_TRUE(run.WaitForExit(kRunTimeoutMs));
    EXPECT_NE(m_runs.ProgramLog().find("| Using DOS permissions policy.\n"), std::string::npos) << m_runs.ProgramLog();
}

TEST_F(SecureByDefaultProgramTest, AnApplicationAskingForTheCertifiedBannerThatIsNotCertifiedFailsWith322)
{
    const std::string url =
        m_standIn.AddManifest("banner", kRuntimeVersion, R"("displayCertifiedInstallBanner": true)");
    TestSupport::ProgramRun& run = m_runs.Start({"--config=" + url, "--no-ui", "--disable-self-install"}, m_bundle);
    ASSERT_TRUE(run.WaitForExit(kRunTimeoutMs)) << m_runs.ProgramLog();
    // An exit status keeps only the low eight bits: 322 - 256 = 66.
    EXPECT_EQ(run.ExitStatus(), 322 & 0xff) << m_runs.ProgramLog();
    EXPECT_FALSE(std::filesystem::exists(m_standIn.RecordFile()));
}

}  // namespace
