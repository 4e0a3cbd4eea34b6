// The real program's certification check of a launch asks the local app
// directory the test's configuration names, and keeps its answer in the
// program's data folder.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProgramRuns.h"
#include "RuntimeRecord.h"
#include "StandInApplication.h"

namespace {

namespace fs = std::filesystem;

TEST(CertificationTest, LaunchAsksTheLocalAppDirectory)
{
    TestSupport::ProgramRuns runs;
    const fs::path bundle = TestSupport::ProgramRuns::CopyBundle(runs.Home() / "Apps");
    TestSupport::StandInApplication standIn(runs, runs.Home() / "stand-in");
    standIn.Trust(bundle);
    const std::string manifest = standIn.ManifestUrl();
    runs.Server().SetAppDirectoryAnswer("app-directory", manifest, {200, R"({"isCertified": true})"});

    runs.Start({"--no-ui", "--disable-self-install", "--config=" + manifest}, bundle);
    ASSERT_TRUE(runs.WaitWhileWorking([&] { return !TestSupport::ReadRuntimeRecord(standIn.RecordFile()).empty(); }))
        << runs.ProgramLog();
    EXPECT_EQ(runs.Server().AppDirectoryRequests("app-directory"), std::vector<std::vector<std::string>>{{manifest}});
    // The answer counted; an http manifest is never certified.
    const std::string log = runs.ProgramLog();
    EXPECT_NE(log.find("\tIsCertifiedInAppDirectory : 1"), std::string::npos) << log;
    EXPECT_NE(log.find("\tIsCertified : 0"), std::string::npos) << log;
    bool cached = false;
    for (const auto& entry : fs::directory_iterator(runs.DataFolder())) {
        cached = cached || entry.path().filename().string().rfind("certified_app_info_cache_", 0) == 0;
    }
    EXPECT_TRUE(cached);
}

}  // namespace
