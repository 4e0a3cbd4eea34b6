// The runtime a manifest asks for, downloaded by a run of the real program
// over HTTPS through the proxy that https_proxy names (the local endpoint's,
// tunnelling): it installs and starts as it does without one, whatever the
// test's own environment says of proxies. The self-update through the
// proxy is SelfUpdateTest's.

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FileText.h"
#include "ProgramRuns.h"
#include "RunLoopUntil.h"
#include "RuntimeRecord.h"
#include "ScopedEnvironment.h"
#include "StandInApplication.h"

namespace {

namespace fs = std::filesystem;

using testing::Contains;
using TestSupport::kRunTimeoutMs;
using TestSupport::kTimeout;

TEST(ProxyDownloadTest, TheRuntimeDownloadsThroughATunnellingProxy)
{
    TestSupport::ProgramRuns runs;
    TestSupport::StandInApplication standIn(runs, runs.Home() / "stand-in");
    const fs::path bundle = TestSupport::ProgramRuns::CopyBundle(runs.Home() / "Apps");
    standIn.Trust(bundle);
    const TestSupport::ReleaseServer& server = runs.Server();
    // The stand-in's manifest, with its runtime assets on the HTTPS listener;
    // the manifest itself comes over HTTP, which https_proxy does not cover.
    std::string manifest = TestSupport::ReadFileText(server.FilesFolder() / "standin.json");
    const std::string httpAssets = server.HttpUrl("/release/");
    manifest.replace(manifest.find(httpAssets), httpAssets.size(), server.HttpsUrl("/release/"));
    TestSupport::WriteFileText(server.FilesFolder() / "proxied.json", manifest);
    runs.SetVariable("https_proxy", server.ProxyUrl());
    // A proxy variable of the test's own reaches no run: this one would take
    // the runtime past the proxy.
    TestSupport::ScopedEnvironment own({{"no_proxy", "127.0.0.1"}});
    TestSupport::ProgramRun& run =
        runs.Start({"--config=" + server.HttpUrl("/files/proxied.json"), "--no-ui", "--disable-self-install"}, bundle);
    ASSERT_TRUE(TestSupport::RunLoopUntil(
        [&] { return !TestSupport::ReadRuntimeRecord(standIn.RecordFile()).empty() || !run.IsRunning(); }, kTimeout))
        << runs.ProgramLog();
    ASSERT_FALSE(TestSupport::ReadRuntimeRecord(standIn.RecordFile()).empty()) << runs.ProgramLog();
    EXPECT_THAT(TestSupport::EntryNames(runs.Home() / "Corvane" / "runtime"),
        Contains(TestSupport::StandInApplication::kVersion));
    const auto requests = server.Requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const TestSupport::LoggedRequest& request) {
        return request.listener == "https" && request.target.starts_with("/release/runtime/mac/") &&
            request.target.ends_with(TestSupport::StandInApplication::kVersion);
    })) << runs.ProgramLog();
    EXPECT_TRUE(server.HttpsConnectionsAllTunnelled()) << "a connection to the HTTPS listener came past the proxy";
    EXPECT_TRUE(run.Signal(SIGTERM));
    EXPECT_TRUE(run.WaitForExit(kRunTimeoutMs));
}

}  // namespace
