/*
 * Checks the search for a bundle folder with plain paths and with the test's own executable, then
 * the reading of Info.plist from a temporary folder, including the exact error texts for files
 * that are missing, damaged or of the wrong kind.
 */
#include "platform/Bundle/Bundle.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "ScopedEnvironment.h"
#include "TempFolder.h"

namespace Platform::Bundle {
namespace {

TEST(BundleTest, BundleOfExecutable)
{
    // The second case has two bundles above the executable, and the inner one wins. In the third
    // no folder ends in ".app", so the executable's own folder is the answer.
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/CorvaneQEL.app/Contents/MacOS/CorvaneQEL", "/opt/CorvaneQEL.app"},
        {"/a/Outer.app/Contents/Frameworks/Inner.app/Contents/MacOS/Inner",
            "/a/Outer.app/Contents/Frameworks/Inner.app"},
        {"/usr/bin/tool", "/usr/bin"},
        {"/a/.app/tool", "/a/.app"},
        {"/a/x.App/tool", "/a/x.App"},
    };
    for (const auto& [executable, bundle] : cases) {
        EXPECT_EQ(BundleOfExecutable(executable), bundle) << executable;
    }
}

TEST(BundleTest, ProgramBundleOfTheTestExecutable)
{
    const auto executable = ExecutablePath();
    ASSERT_TRUE(executable);
    EXPECT_EQ(ProgramBundlePath(), BundleOfExecutable(*executable));

    // The test creates no such folder: the variable's value is returned as it stands, without a
    // look at the disk.
    TestSupport::ScopedEnvironment programBundle({{kProgramBundleTestVariable, "/tmp/Test.app"}});
    EXPECT_EQ(ProgramBundlePath(), "/tmp/Test.app");
}

// The temporary folder plays the bundle. Its name needs no ".app", as ReadInfoPlist just appends
// Contents/Info.plist to the path it is given.
class InfoPlistTest : public ::testing::Test {
protected:
    void WriteInfoPlist(const std::string& text)
    {
        // Can be called repeatedly: folders that exist are accepted and the file is overwritten.
        // The stream is a temporary, so the text is flushed and the file closed before the caller
        // reads it.
        std::filesystem::create_directories(m_folder.Path() / "Contents");
        std::ofstream(m_folder.Path() / "Contents" / "Info.plist") << text;
    }
    std::string Bundle() const { return m_folder.Path().string(); }

    TestSupport::TempFolder m_folder;
};

TEST_F(InfoPlistTest, ReadsTheTopLevelDictionary)
{
    WriteInfoPlist(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleVersion</key><string>1.2.3.4</string></dict></plist>)");
    const auto dict = ReadInfoPlist(Bundle());
    ASSERT_TRUE(dict.has_value()) << dict.get_error();
    ASSERT_EQ(dict->size(), 1u);
    EXPECT_EQ(dict.get_value()[0].key, "CFBundleVersion");
    EXPECT_EQ(dict.get_value()[0].value, PlistValue(std::string("1.2.3.4")));
}

TEST_F(InfoPlistTest, Failures)
{
    const std::string path = Bundle() + "/Contents/Info.plist";
    // Nothing has been written yet, so opening the file is what fails.
    EXPECT_EQ(ReadInfoPlist(Bundle()).get_error(), "Unable to open '" + path + "': No such file or directory");

    // The document breaks off after a key. Only the start of the message is compared, as the rest
    // is the parser's own description.
    WriteInfoPlist("<plist><dict><key>a</key>");
    const std::string error = ReadInfoPlist(Bundle()).get_error();
    EXPECT_EQ(error.rfind("'" + path + "' is not a property list: ", 0), 0u) << error;

    // Well-formed this time, but with an array at the top.
    WriteInfoPlist("<plist><array/></plist>");
    EXPECT_EQ(ReadInfoPlist(Bundle()).get_error(), "'" + path + "' does not hold a dictionary");

    // Neither a FIFO nor a file larger than a property list may be is read.
    std::filesystem::remove(path);
    // The regular file was removed first, since mkfifo fails on a path that exists.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(ReadInfoPlist(Bundle()).get_error(),
        "Unable to read '" + path + "': the file is not a regular file but a FIFO");
    // The FIFO has to go before the next write, because opening it for writing would wait for a
    // reader.
    std::filesystem::remove(path);
    WriteInfoPlist("<plist><dict/></plist>");
    // Grows the valid document to 1073741824 bytes, far above the limit of 33554432, without
    // writing that much data. The size alone must lead to the refusal.
    std::filesystem::resize_file(path, std::uintmax_t{1} << 30);
    EXPECT_EQ(
        ReadInfoPlist(Bundle()).get_error(), "Unable to read '" + path + "': the file is larger than 33554432 bytes");
}

}  // namespace
}  // namespace Platform::Bundle
