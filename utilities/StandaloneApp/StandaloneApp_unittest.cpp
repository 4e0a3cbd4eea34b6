/*
 * Tests the reading of the runtime version on a Viewer.app laid out in a temporary folder. The
 * fixture writes the plist a case asks for, returns the executable's path and wraps extra keys in
 * a complete document, so each test spells out only the part it is about.
 */
#include "StandaloneApp/StandaloneApp.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "TempFolder.h"

namespace {

class RuntimeVersionFromInfoPlistTest : public ::testing::Test {
protected:
    // The executable of Viewer.app, whose Info.plist holds text (none when empty).
    Base::FilePath Executable(const std::string& text)
    {
        // The folder is enough: the function under test takes the executable's path apart and does
        // not open the executable.
        std::filesystem::create_directories(m_folder.Path() / "Viewer.app/Contents/MacOS");
        if (!text.empty()) {
            std::ofstream(m_folder.Path() / "Viewer.app/Contents/Info.plist") << text;
        }
        return Base::FilePath((m_folder.Path() / "Viewer.app/Contents/MacOS/Viewer").string());
    }
    std::string Plist() const { return (m_folder.Path() / "Viewer.app/Contents/Info.plist").string(); }

    // The fixed key in front keeps Dict("") a valid dictionary with an entry, so that the missing
    // version is its only flaw.
    static std::string Dict(const std::string& body)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>CFBundleExecutable</key><string>Viewer</string>" +
            body + "</dict></plist>\n";
    }

    TestSupport::TempFolder m_folder;
};

TEST_F(RuntimeVersionFromInfoPlistTest, ReadsFourNumbers)
{
    const auto version = StandaloneApp::GetRuntimeVersionFromInfoPlist(
        Executable(Dict("<key>RuntimeVersion</key><string>22.1.0.7</string>")));
    ASSERT_TRUE(version.has_value()) << version.get_error();
    EXPECT_EQ(version.get_value(), Base::FixedVersion(22, 1, 0, 7));
}

TEST_F(RuntimeVersionFromInfoPlistTest, Errors)
{
    struct Case {
        std::string plist;
        std::string error;  // after the Info.plist path
    };
    // Follows the order of the checks: no file, a file cut short, no key, a key with an integer,
    // and a string with three numbers instead of four.
    const Case cases[] = {
        {"", "Info plist file does not exist: '"},
        {"<plist><dict><key>RuntimeVersion</key>", "Failed to read data from Info.plist file '"},
        {Dict(""), "Missing runtime version in Info.plist file '"},
        {Dict("<key>RuntimeVersion</key><integer>22</integer>"), "Missing runtime version in Info.plist file '"},
        {Dict("<key>RuntimeVersion</key><string>22.1.0</string>"), "Invalid runtime version in Info.plist file '"},
    };
    for (const Case& item : cases) {
        // Executable() writes nothing for an empty text, so without this a plist from an earlier
        // case would be read in its place.
        std::filesystem::remove(Plist());
        const auto version = StandaloneApp::GetRuntimeVersionFromInfoPlist(Executable(item.plist));
        ASSERT_TRUE(version.has_error()) << item.plist;
        EXPECT_EQ(version.get_error().rfind(item.error + Plist() + "'", 0), 0u) << version.get_error();
    }
    // The loop compares only how messages begin; this one is compared whole, to show that it ends
    // with the rejected text.
    EXPECT_EQ(StandaloneApp::GetRuntimeVersionFromInfoPlist(
                  Executable(Dict("<key>RuntimeVersion</key><string>22.1.0</string>")))
                  .get_error(),
        "Invalid runtime version in Info.plist file '" + Plist() + "': 22.1.0");
}

}  // namespace
