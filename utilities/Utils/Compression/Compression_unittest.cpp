/*
 * Runs real archives through a temporary folder: one is packed and unpacked over an older file,
 * and then failing calls are matched with the log records they leave. The records are checked by
 * position, so the order of the calls in the failure test is part of what it expects.
 */
#include "Utils/Compression/Compression.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "FileText.h"
#include "TempFolder.h"
#include "TestLog.h"

namespace Utils::Compression {
namespace {

namespace fs = std::filesystem;

TEST(CompressionTest, RoundTripIntoAFolderHoldingSomeFiles)
{
    TestSupport::TempFolder temp;
    fs::create_directories(temp.Path() / "logs/app");
    // The unnamed stream is closed at the end of the statement, so the text is on disk before
    // packing starts.
    std::ofstream(temp.Path() / "logs/app/qel.log") << "new";
    const Base::FilePath archive((temp.Path() / "logs.zip").string());
    ASSERT_TRUE(CompressToZip(Base::FilePath((temp.Path() / "logs").string()), archive));

    fs::create_directories(temp.Path() / "out/app");
    std::ofstream(temp.Path() / "out/app/qel.log") << "old";
    // The archive holds the contents of logs without that folder itself, so its app/qel.log lands
    // on out/app/qel.log.
    EXPECT_TRUE(ExtractZip(archive, Base::FilePath((temp.Path() / "out").string()), PackageRules()));
    EXPECT_EQ(TestSupport::ReadFileText(temp.Path() / "out/app/qel.log"), "new");
}

TEST(CompressionTest, FailuresAreFalseAndLogged)
{
    TestSupport::TempFolder temp;
    TestSupport::TestLog log;
    const Base::FilePath notZip((temp.Path() / "not.zip").string());
    std::ofstream(notZip.value()) << "plain text";
    EXPECT_TRUE(IsZip(notZip));
    EXPECT_TRUE(IsZip(Base::FilePath("/nonexistent.zip")));
    std::string why;
    EXPECT_FALSE(ExtractZip(notZip, Base::FilePath((temp.Path() / "out").string()), PackageRules(), &why));
    EXPECT_EQ(why, "Unable to open '" + notZip.value() + "' as a zip archive");
    EXPECT_FALSE(CompressToZip(
        Base::FilePath(temp.Path().string()), Base::FilePath((temp.Path() / "missing/logs.zip").string())));

    const auto messages = log.Messages();
    // Two records come from IsZip, one from the extraction and two from the packing, whose target
    // folder does not exist.
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[0], "INFO | Assuming " + notZip.value() + " is a zip.");
    EXPECT_EQ(messages[2], "INFO | Unzip error: 1. Unable to open '" + notZip.value() + "' as a zip archive");
    EXPECT_EQ(messages[3], "INFO | Zip error");
    EXPECT_EQ(messages[4].rfind("INFO | Unable to create '", 0), 0u) << messages[4];
}

}  // namespace
}  // namespace Utils::Compression
