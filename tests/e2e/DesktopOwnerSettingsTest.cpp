// The administrator's settings document as the real program obtains it: from
// the settings endpoint, kept as a local copy with its two registry values,
// and from that copy while the endpoint is down.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FileText.h"
#include "JsonDict.h"
#include "ProgramRuns.h"
#include "ReleaseServer.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/Common/TimeUtils.h"
#include "Utils/Registry/FileBasedRegistry.h"

namespace {

using testing::HasSubstr;

using TestSupport::kRunTimeoutMs;

// The runs of one test share a data folder and a program log, so what one run leaves behind is
// there for the next and log counts add up over the runs.
class DesktopOwnerSettingsTest : public testing::Test {
protected:
    // A run that reads the configuration and ends: it asks to install an
    // application that is not there.
    void RunToEnd()
    {
        TestSupport::ProgramRun& run =
            m_runs.Start({"--install-application=" + (m_runs.Home() / "Missing.app").string(), "--no-ui"});
        // A failed ASSERT here returns from this helper alone; the calling test goes on to its own
        // checks.
        ASSERT_TRUE(run.WaitForExit(kRunTimeoutMs)) << m_runs.ProgramLog();
    }
    // Counts matches that do not overlap, since the search resumes behind each hit: "aa" is found
    // twice in "aaaa". The text must not be empty, or the search would never advance.
    int LogCount(const std::string& text) const
    {
        const std::string log = m_runs.ProgramLog();
        int count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) {
            ++count;
        }
        return count;
    }
    std::filesystem::path LocalCopy() const { return m_runs.DataFolder() / "registry_dos_local.json"; }
    std::optional<std::string> SettingsValue(const char* name) const
    {
        // The registry is built anew on each call, so a value is looked up as the latest finished
        // run left it. A value that cannot be read gives none.
        const FileBasedRegistry registry(
            Base::FilePath((m_runs.MachineApplicationSupport() / "Corvane/qel/FileRegistry.plist").string()),
            Base::FilePath((m_runs.DataFolder() / "FileRegistry.plist").string()));
        auto value = registry.GetStringValue(Registry::KeyPath(Registry::HKCU, GetRegistryKeyPath(Settings)), name);
        return value.has_value() ? std::optional<std::string>(value.get_value()) : std::nullopt;
    }

    TestSupport::ProgramRuns m_runs;
};

TEST_F(DesktopOwnerSettingsTest, KeepsTheDownloadedSettingsAndUsesThemWhileTheEndpointIsDown)
{
    // Held by pointer so that the test can end the server halfway while the configured URL stays
    // the same.
    auto settingsEndpoint = std::make_unique<TestSupport::ReleaseServer>();
    const std::filesystem::path served = settingsEndpoint->FilesFolder() / "dos.json";
    m_runs.Configuration().SetText("Settings", "DesktopOwnerSettings", settingsEndpoint->HttpsUrl("/files/dos.json"));

    // The escapes are UTF-8 bytes of two characters outside ASCII, so the comparison below also
    // covers the encoding of the local copy.
    const std::string first = "{\"contactInfo\": {\"email\": \"\xe7\xae\xa1\xe7\x90\x86@example.com\"}}";
    TestSupport::WriteFileText(served, first);
    // Taken before the run starts, which makes it a lower bound for the access time the run
    // stores.
    const std::int64_t before = Utils::Common::TimeUtils::GetCurrentTimeInMilliseconds();
    RunToEnd();
    EXPECT_EQ(LogCount("VERBOSE | Using Cloud DesktopOwnerSettings.\n"), 1) << m_runs.ProgramLog();
    EXPECT_EQ(LogCount("VERBOSE | Saving DesktopOwnerSettings locally.\n"), 1);
    // Both sides are compared as parsed dictionaries, so spacing and key order in the saved file
    // do not matter.
    EXPECT_EQ(TestSupport::JsonDict(UTF8ToWide(TestSupport::ReadFileText(LocalCopy()))),
        TestSupport::JsonDict(UTF8ToWide(first)));
    EXPECT_THAT(SettingsValue("dosRegistryVerification"), testing::Optional(testing::MatchesRegex("[0-9]+")));
    std::int64_t lastAccessed = 0;
    ASSERT_TRUE(
        Utils::Common::TimeUtils::ParseMilliseconds(SettingsValue("dosLastAccessed").value_or(""), lastAccessed));
    EXPECT_GE(lastAccessed, before);

    // The administrator changes the document: the next start keeps the new one.
    const std::string second = "{\"desktopSettings\": {\"customProtocols\": {\"allowList\": [\"myapp\"]}}}";
    TestSupport::WriteFileText(served, second);
    RunToEnd();
    // Two in total: one from the first run, still in the log, and one from this run.
    EXPECT_EQ(LogCount("VERBOSE | Saving DesktopOwnerSettings locally.\n"), 2);
    EXPECT_EQ(TestSupport::JsonDict(UTF8ToWide(TestSupport::ReadFileText(LocalCopy()))),
        TestSupport::JsonDict(UTF8ToWide(second)));

    settingsEndpoint.reset();
    RunToEnd();
    // One over all three runs, so neither earlier run, with the endpoint up, took the local copy.
    EXPECT_EQ(LogCount("VERBOSE | Using Local DesktopOwnerSettings.\n"), 1) << m_runs.ProgramLog();
    EXPECT_THAT(m_runs.ProgramLog(), HasSubstr("\"myapp\""));
    // Falling back to the copy must not use it up; a later start may need it again.
    EXPECT_TRUE(std::filesystem::exists(LocalCopy()));
}

}  // namespace
