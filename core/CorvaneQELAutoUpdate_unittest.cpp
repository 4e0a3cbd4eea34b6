#include "CorvaneQEL.h"

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "CorvaneQELTest.h"
#include "FileText.h"
#include "ScopedProcessCommandLine.h"
#include "ScopedProgramBundle.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "Utils/Base/TextConversions.h"

namespace {

constexpr wchar_t kDefaultAssetsUrl[] = L"https://cdn.corvane.com/release/";

// A program bundle of the given version in a folder of its own.
std::filesystem::path MakeBundle(const std::filesystem::path& folder, const std::string& version)
{
    const std::filesystem::path bundle = folder / "CorvaneQEL.app";
    std::filesystem::create_directories(bundle / "Contents");
    TestSupport::WriteFileText(bundle / "Contents" / "Info.plist",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>CFBundleVersion</key><string>" +
            version + "</string></dict></plist>\n");
    return bundle;
}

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
        CorvaneQELTest::IsAssetsUrlConfigured() = false;
        CorvaneQELTest::ChooseAssetsUrl();
        EXPECT_EQ(CorvaneQELTest::AssetsUrl(), test.chosen);
        EXPECT_EQ(CorvaneQELTest::IsAssetsUrlConfigured(), test.isConfigured);
        EXPECT_EQ(log.Count("GENERAL | The assets URL specified is invalid"), test.errorLines);
        EXPECT_EQ(log.Count("VERBOSE | \tUsing assetsUrl: " + WideToUTF8(test.chosen)), 1);
    }
    CorvaneQELTest::Config().SetAssetsUrl(L"");
    CorvaneQELTest::IsAssetsUrlConfigured() = false;
}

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
        TestSupport::ScopedProgramBundle bundle(MakeBundle(folder.Path(), test.ownVersion));
        TestSupport::ScopedProcessCommandLine commandLine(Base::CommandLine::Tokens{test.executable});
        if (test.pattern)
            CorvaneQELTest::DosQelVersionPattern() = Base::VersionPattern::FromString(*test.pattern).get_value();
        EXPECT_EQ(CorvaneQELTest::MainObject().IsOwnVersionForbiddenByPinnedVersionPattern(), test.forbidden);
        CorvaneQELTest::DosQelVersionPattern().reset();
    }
}

TEST(MainObjectAutoUpdateTest, InstallerNames)
{
    for (const auto& [executable, installer] : std::initializer_list<std::pair<const wchar_t*, bool>>{
             {L"qel-installer", true}, {L"/tmp/qel-installer-2.0", true}, {L"/tmp/qel-installe", false},
             {L"/tmp/qel-installer/CorvaneQEL", false}}) {
        TestSupport::ScopedProcessCommandLine commandLine(Base::CommandLine::Tokens{executable});
        EXPECT_EQ(CorvaneQEL::IsRunningAsInstaller(), installer) << WideToUTF8(executable);
    }
}

// The program has no self-update service yet: in a writable folder the step
// asks for it and fails; in one it cannot write to, it fails before that.
TEST(MainObjectAutoUpdateTest, SelfUpdateFailsWithoutTheService)
{
    TestSupport::TempFolder folder;
    {
        TestSupport::ScopedProgramBundle bundle(MakeBundle(folder.Path(), "1.0.0.0"));
        TestSupport::TestLog log;
        EXPECT_EQ(CorvaneQELTest::AutoUpdate(), StatusCode::FailedToAutoUpdate);
        EXPECT_EQ(log.Count("GENERAL | [Working Directory] - " + folder.Path().string()), 1);
        EXPECT_EQ(log.Count("GENERAL | Working dir has sufficient access !"), 1);
        EXPECT_EQ(log.Count("GENERAL | Not available: QEL::Service::AutoUpdateService"), 1);
        EXPECT_EQ(log.Count("GENERAL | Failed to auto-update"), 1);
    }
    {
        TestSupport::ScopedProgramBundle bundle(folder.Path() / "missing" / "CorvaneQEL.app");
        TestSupport::TestLog log;
        EXPECT_EQ(CorvaneQELTest::AutoUpdate(), StatusCode::FailedToAutoUpdate);
        EXPECT_EQ(log.Count("GENERAL | The QEL working directory does not have sufficient access: " +
                      (folder.Path() / "missing").string()),
            1);
        EXPECT_EQ(log.Count("Not available"), 0);
    }
}

}  // namespace
