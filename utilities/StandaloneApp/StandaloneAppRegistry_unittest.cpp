#include "StandaloneApp/StandaloneAppRegistry.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "FileText.h"
#include "ScopedProgramBundle.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "Utils/Base/FileUtil.h"
#include "Utils/Registry/FileBasedRegistry.h"

namespace StandaloneApp {
namespace {

class StandaloneAppRegistryTest : public testing::Test {
protected:
    TestSupport::TempFolder folder;
    const std::filesystem::path userFile = folder.Path() / "user" / "FileRegistry.plist";
    FileBasedRegistry registry{
        Base::FilePath((folder.Path() / "machine" / "FileRegistry.plist").string()), Base::FilePath(userFile.string())};
};

TEST_F(StandaloneAppRegistryTest, LooksTheApplicationUpByTheCanonicalManifestUrl)
{
    ASSERT_FALSE(registry
                     .SetWStringValue(GetInstalledStandaloneAppsKey(), "https://apps.example/viewer/app.json",
                         L"/opt/Viewer.app/Contents/MacOS/Viewer")
                     .has_error());
    const struct {
        const char* url;
        std::optional<Base::FilePath> path;
    } cases[] = {
        {"https://apps.example/other/app.json", std::nullopt},
        {"https://apps.example/viewer/app.json", Base::FilePath("/opt/Viewer.app/Contents/MacOS/Viewer")},
        {"https://APPS.Example/viewer/app.json", Base::FilePath("/opt/Viewer.app/Contents/MacOS/Viewer")},
        {"HTTPS://apps.example:443/viewer/app.json", Base::FilePath("/opt/Viewer.app/Contents/MacOS/Viewer")},
        {"https://apps.example/viewer/app.json?v=2", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto path = GetInstalledApplicationPath(GURL(c.url), registry);
        ASSERT_TRUE(path.has_value());
        EXPECT_EQ(path.get_value(), c.path);
    }
}

TEST_F(StandaloneAppRegistryTest, ADamagedRegistryFileIsAnError)
{
    TestSupport::WriteFileText(userFile, "<?xml version=\"1.0\"?><plist><dict><key>Software");
    const auto path = GetInstalledApplicationPath(GURL("https://apps.example/viewer/app.json"), registry);
    ASSERT_TRUE(path.has_error());
    EXPECT_EQ(path.get_error().rfind(
                  "Failed to read from the registry: Failed to read registry file '" + userFile.string() + "': ", 0),
        0u)
        << path.get_error();
}

class StandaloneAppRemovalTest : public StandaloneAppRegistryTest {
protected:
    // A bundle folder with its executable; the path stored for it.
    static std::wstring MakeBundle(const std::filesystem::path& bundle)
    {
        const std::filesystem::path executable = bundle / "Contents" / "MacOS" / bundle.stem();
        TestSupport::WriteFileTextInNewFolders(executable, "#!/bin/sh\n");
        return executable.wstring();
    }

    void Record(const std::wstring& executable)
    {
        ASSERT_FALSE(registry.SetWStringValue(GetInstalledStandaloneAppsKey(), url.spec(), executable).has_error());
    }

    bool IsRecorded() const
    {
        const auto path = GetInstalledApplicationPath(url, registry);
        return path.has_value() && path.get_value().has_value();
    }

    const GURL url{"https://apps.example/viewer/app.json"};
    const std::filesystem::path programFolder = folder.Path() / "Applications";
    TestSupport::ScopedProgramBundle programBundle{programFolder / "CorvaneQEL.app"};
    const std::filesystem::path outside = folder.Path() / "outside";
};

TEST_F(StandaloneAppRemovalTest, RemovesTheBundleBesideTheProgramThenItsEntry)
{
    TestSupport::TestLog log;
    std::filesystem::create_directories(programFolder / "CorvaneQEL.app");
    Record(MakeBundle(programFolder / "Viewer.app"));
    ASSERT_FALSE(MaybeRemoveStandaloneApplication(url, registry).has_error());
    EXPECT_FALSE(std::filesystem::exists(programFolder / "Viewer.app"));
    EXPECT_TRUE(std::filesystem::exists(programFolder / "CorvaneQEL.app"));
    EXPECT_FALSE(IsRecorded());

    ASSERT_FALSE(MaybeRemoveStandaloneApplication(url, registry).has_error()) << "nothing recorded";
    EXPECT_EQ(log.Count("STANDALONE_APP | Manifest url '" + url.spec() +
                  " ' does not correspond to any installed standalone application"),
        1);

    Record((programFolder / "Gone.app/Contents/MacOS/Gone").wstring());
    ASSERT_FALSE(MaybeRemoveStandaloneApplication(url, registry).has_error()) << "a bundle already gone";
    EXPECT_FALSE(IsRecorded());
}

TEST_F(StandaloneAppRemovalTest, RefusesABundleOutsideTheProgramFolderAndKeepsItsEntry)
{
    std::filesystem::create_directories(programFolder);
    TestSupport::WriteFileTextInNewFolders(outside / "marker", "keep");
    MakeBundle(outside / "Real.app");
    std::filesystem::create_directory_symlink(outside / "Real.app", programFolder / "Link.app");
    std::filesystem::create_directories(programFolder / "Plain");
    const struct {
        std::wstring stored;
        std::filesystem::path folder;
    } cases[] = {
        {MakeBundle(outside / "Viewer.app"), outside / "Viewer.app"},
        {(programFolder / "../outside/Real.app/Contents/MacOS/Real").wstring(), programFolder / "../outside/Real.app"},
        {(programFolder / "Link.app/Contents/MacOS/Link").wstring(), programFolder / "Link.app"},
        {(programFolder / "../Contents/MacOS/x").wstring(), programFolder / ".."},
        {(programFolder / "Plain/Contents/MacOS/Plain").wstring(), programFolder / "Plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        Record(c.stored);
        const util::VoidOrError removed = MaybeRemoveStandaloneApplication(url, registry);
        ASSERT_TRUE(removed.has_error());
        EXPECT_EQ(removed.get_error(), "Unexpected application path: " + c.folder.string());
        EXPECT_TRUE(IsRecorded());
    }
    EXPECT_TRUE(std::filesystem::exists(outside / "marker"));
    EXPECT_TRUE(std::filesystem::exists(outside / "Real.app/Contents/MacOS/Real"));
    EXPECT_TRUE(std::filesystem::exists(outside / "Viewer.app/Contents/MacOS/Viewer"));
    EXPECT_TRUE(std::filesystem::exists(programFolder / "Plain"));
}

}  // namespace
}  // namespace StandaloneApp
