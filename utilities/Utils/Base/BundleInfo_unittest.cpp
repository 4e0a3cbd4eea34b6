#include "Utils/Base/BundleInfo.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "TempFolder.h"
#include "TestLog.h"
#include "Utils/Application/Version.h"

namespace {

class BundleInfoTest : public ::testing::Test {
protected:
    // A bundle whose Info.plist holds the given dictionary body.
    Base::FilePath MakeBundle(const std::string& dictBody)
    {
        std::filesystem::create_directories(m_folder.Path() / "Contents");
        std::ofstream(m_folder.Path() / "Contents" / "Info.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" << dictBody
            << "</dict></plist>\n";
        return Bundle();
    }
    Base::FilePath Bundle() const { return Base::FilePath(m_folder.Path().string()); }

    TestSupport::TempFolder m_folder;
};

TEST_F(BundleInfoTest, PlistStringAndVersion)
{
    const auto bundle = MakeBundle("<key>CFBundleVersion</key><string>1.2.3.4</string>"
                                   "<key>CFBundleName</key><string>Corvane QEL</string>"
                                   "<key>Count</key><integer>3</integer>");
    EXPECT_EQ(GetBundleInfoPlistString(bundle, "CFBundleName").get_value(), "Corvane QEL");
    EXPECT_EQ(GetBundleVersion(bundle).get_value(), Base::FixedVersion(1, 2, 3, 4));
    EXPECT_EQ(GetBundleInfoPlistString(bundle, "Missing").get_error(),
        "Missing 'Missing' in the bundle '" + bundle.value() + "'");
    EXPECT_EQ(GetBundleInfoPlistString(bundle, "Count").get_error(),
        "Value of property 'Count' in the bundle '" + bundle.value() + "' is not a string");

    Version version;
    EXPECT_TRUE(version.GetFileVersion(bundle));
    EXPECT_EQ(version.ToString(), L"1.2.3.4");
}

TEST_F(BundleInfoTest, NotABundle)
{
    TestSupport::TestLog log;
    EXPECT_EQ(GetBundleVersion(Bundle()).get_error(),
        "File path '" + Bundle().value() + "' does not point to a valid bundle");

    Version version(L"1.0");
    EXPECT_FALSE(version.GetFileVersion(Bundle()));
    EXPECT_FALSE(version.IsValid());
    EXPECT_EQ(log.Messages().back(),
        "VERSION | Failed to get version from file " + Bundle().value() + ". Error: File path '" + Bundle().value() +
            "' does not point to a valid bundle");
}

TEST_F(BundleInfoTest, ThreePartVersionIsRefused)
{
    const auto bundle = MakeBundle("<key>CFBundleVersion</key><string>1.2.3</string>");
    EXPECT_EQ(GetBundleVersion(bundle).get_error(), Base::FixedVersion::FromString("1.2.3").get_error());
}

TEST(EscapeSpacesTest, EveryBlank)
{
    EXPECT_EQ(EscapeSpaces(L"/a b/c  d"), L"/a\\ b/c\\ \\ d");
    EXPECT_EQ(EscapeSpaces(L""), L"");
}

}  // namespace
