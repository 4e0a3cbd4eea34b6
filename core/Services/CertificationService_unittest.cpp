/*
 * Runs real certification checks against a local app-directory server and looks at the summary,
 * the time taken and the recorded events. Start wires a service to the directory named after the
 * running test and to the fixture's recorder, then starts it. One test lets the check finish; the
 * other stalls the directory, so that the wait ends first and the check goes on without an owner.
 */
#include "Services/CertificationService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "App/AppConfig.h"
#include "App/AppRegistry.h"
#include "RecordingAnalytics.h"
#include "ScopedEnvironment.h"
#include "SuiteReleaseServer.h"
#include "TempFolder.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/Network/HttpRequestLinux.h"
#include "platform/Http/HttpTransport.h"

namespace {

using QEL::Service::CertificationService;
using Clock = std::chrono::steady_clock;

// The CA file and the request timeouts are process-wide, so TearDown resets both, including the
// timeouts that a single test changes.
class CertificationServiceTest : public TestSupport::SuiteReleaseServer {
protected:
    void SetUp() override { Platform::HttpTransport::SetCaFileForTesting(Server().CaFile()); }
    void TearDown() override
    {
        Platform::HttpTransport::SetCaFileForTesting({});
        Utils::Network::HttpRequestLinux::SetTimeoutsForTesting(std::nullopt, std::nullopt);
    }

    // The test's name is its directory, so an answer set for one test does not reach another on
    // the shared server.
    static std::string Directory() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

    // A started check of the manifest against this test's directory.
    std::shared_ptr<CertificationService> Start(const std::string& manifestUrl, std::chrono::seconds waitBound)
    {
        const QEL::AppConfigUrl url(UTF8ToWide(manifestUrl));
        CertificationService::Surroundings surroundings;
        const GURL endpoint(Server().HttpsUrl("/" + Directory() + "/api/v1/info"));
        surroundings.urlProvider = [endpoint] { return endpoint; };
        surroundings.analyticsManager = m_analytics;
        surroundings.waitBound = waitBound;
        // Held by a shared pointer, so the running check can share ownership and outlive the
        // caller's reference. The "true" asks for the analytics event.
        auto service = std::make_shared<CertificationService>(
            CreateAppConfig(QEL::GetAppInstallDirectory(url.GetUrl()), url, false), true, surroundings);
        service->Start();
        return service;
    }

    TestSupport::TempFolder m_data;
    // Built from m_data's path, so it has to be declared after it; the check's files then go to
    // the temporary folder.
    TestSupport::ScopedEnvironment m_environment{{"XDG_DATA_HOME", m_data.Path().c_str()}};
    std::shared_ptr<TestSupport::RecordingAnalytics> m_analytics = std::make_shared<TestSupport::RecordingAnalytics>();
};

TEST_F(CertificationServiceTest, HandsOverTheSummaryWhenTheCheckEnds)
{
    const std::string manifest = Server().HttpsUrl("/files/app.json");
    Server().SetAppDirectoryAnswer(Directory(), manifest, {200, R"({"isCertified": true, "appAnalytics": false})"});

    const Clock::time_point start = Clock::now();
    const auto service = Start(manifest, CertificationService::kWaitBound);
    const auto info = service->WaitForCertifiedInfo();
    // Thirty seconds is far below the 120-second bound, so the summary cannot be the default one
    // handed out after a time-out.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
    EXPECT_TRUE(info.isCertified);
    EXPECT_FALSE(info.appAnalytics);
    EXPECT_TRUE(service->WaitForCertifiedInfo().isCertified);

    // The event is queued within the check, before it ends, so it is already there once the wait
    // has returned a finished summary.
    const auto events = m_analytics->Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].GetType(), L"corvane-certified");
    const Base::QelValue::Dict expected = Base::QelValue::Dict()
                                              .Set(L"manifestUrl", UTF8ToWide(manifest))
                                              .Set(L"isCertified", true)
                                              .Set(L"isOptedIntoCertifiedApp", false)
                                              .Set(L"hasValidSSLCert", true)
                                              .Set(L"existsInAppDir", true)
                                              .Set(L"protocolUsed", L"https-protocol")
                                              .Set(L"daysSinceCertified", 0);
    EXPECT_EQ(events[0].GetPayload(), expected);
}

// The wait is bound to 1 s and the request idles out after 4 s. An answer in less than 4 s
// therefore comes from the bound and not from the end of the request.
TEST_F(CertificationServiceTest, StalledDirectoryGivesTheDefaultSummaryAtTheBound)
{
    // The stalled request ends on the client's idle time-out, well after the
    // wait's bound, so the check outlives the wait.
    Utils::Network::HttpRequestLinux::SetTimeoutsForTesting(std::nullopt, std::chrono::seconds(4));
    const std::string manifest = Server().HttpsUrl("/files/stalled.json");
    TestSupport::ReleaseServer::AppDirectoryAnswer stall;
    stall.stall = true;
    Server().SetAppDirectoryAnswer(Directory(), manifest, stall);

    std::weak_ptr<CertificationService> running;
    {
        const Clock::time_point start = Clock::now();
        const auto service = Start(manifest, std::chrono::seconds(1));
        // A weak pointer watches the service without keeping it alive, so it expires when the
        // check lets go of the last reference.
        running = service;
        const auto info = service->WaitForCertifiedInfo();
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
        EXPECT_FALSE(info.isCertified);
        EXPECT_FALSE(info.hasValidSSLCert);
        // In the default summary app analytics are on, unlike the other flags, so a time-out does
        // not switch them off.
        EXPECT_TRUE(info.appAnalytics);
        EXPECT_TRUE(info.protocolUsed.empty());
        EXPECT_TRUE(info.permissions.empty());
        EXPECT_TRUE(info.desktopOwnerSettings.empty());
    }
    // Let go of, the service lives on with its check, which then ends and
    // reports once.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
    // Polls because the check ends on its own thread. The deadline turns a check that hangs into a
    // failed test instead of an endless loop.
    while (!running.expired() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(running.expired());
    // Read after the service has gone, so the check can add no further event.
    EXPECT_EQ(m_analytics->Events().size(), 1u);
}

}  // namespace
