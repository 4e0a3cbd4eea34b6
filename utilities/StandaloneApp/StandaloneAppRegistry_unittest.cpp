#include "StandaloneApp/StandaloneAppRegistry.h"

#include <gtest/gtest.h>

#include "FileText.h"
#include "TempFolder.h"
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

}  // namespace
}  // namespace StandaloneApp
