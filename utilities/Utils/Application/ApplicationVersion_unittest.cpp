/*
 * Writes a small program bundle for each case, makes it the running program's bundle and checks
 * the Version read back from it, covering full, short, malformed and absent version texts.
 */
#include "Utils/Application/ApplicationVersion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "FileText.h"
#include "ScopedProgramBundle.h"
#include "TempFolder.h"

namespace Utils::Application {
namespace {

TEST(ApplicationVersionTest, IsTheBundleVersionOrInvalid)
{
    struct Case {
        const char* bundleVersion;
        Version expected;
    };
    for (const Case& c : {Case{"1.2.3.4", Version(1, 2, 3, 4)}, Case{"1.2", Version(1, 2, 0, 0)},
             Case{"1.x", Version()}, Case{nullptr, Version()}}) {
        SCOPED_TRACE(c.bundleVersion ? c.bundleVersion : "(no Info.plist)");
        TestSupport::TempFolder folder;
        const std::filesystem::path bundle = folder.Path() / "CorvaneQEL.app";
        std::filesystem::create_directories(bundle / "Contents");
        // Without a version, Contents stays empty, so the read itself fails.
        if (c.bundleVersion) {
            TestSupport::WriteFileText(bundle / "Contents" / "Info.plist",
                std::string("<plist version=\"1.0\"><dict><key>CFBundleVersion</key><string>") + c.bundleVersion +
                    "</string></dict></plist>");
        }
        // Declared after the folder, so it is destroyed first, while the bundle still exists.
        TestSupport::ScopedProgramBundle programBundle(bundle);
        const Version version = GetApplicationVersion();
        // Needed beside the text comparison, which sees only empty strings for invalid versions.
        EXPECT_EQ(version.IsValid(), c.expected.IsValid());
        EXPECT_EQ(version.ToString(), c.expected.ToString());
    }
}

}  // namespace
}  // namespace Utils::Application
