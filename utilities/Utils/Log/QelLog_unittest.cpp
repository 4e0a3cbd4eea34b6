#include "Utils/Log/QelLog.h"

#include <gtest/gtest.h>

#include "TestLog.h"

namespace {

using TestSupport::TestLog;

TEST(QelLogTest, RecordBeforeTheLoggerIsConfiguredIsDropped)
{
    TestSupport::UnregisterQelLogger();
    QEL_LOG(INFO, "VERBOSE") << "lost";
    TestLog log;
    QEL_LOG(INFO, "VERBOSE") << "kept";
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"VERBOSE | kept"});
}

TEST(QelLogTest, CategoryComesFirstAndPartsAreJoinedWithoutSeparators)
{
    TestLog log;
    QEL_LOG(INFO, "VERBOSE") << "a" << 5 << std::wstring(L"/p/\u00e9t\u00e9") << L'!';
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" | INFO | VERBOSE | a5/p/\xc3\xa9t\xc3\xa9!"), std::string::npos) << lines[0];
}

TEST(QelLogTest, InvalidWideCharactersAreWrittenAsReplacementCharacters)
{
    EXPECT_EQ(Log::WideToLogText(std::wstring{L'a', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000)}),
        "a\xef\xbf\xbd\xef\xbf\xbd");
    EXPECT_EQ(Log::WideToLogText(L"\U0001F600"), "\xf0\x9f\x98\x80");
}

TEST(QelLogTest, DebugRecordsAreWrittenOnlyInDebugMode)
{
    {
        TestLog log(false);
        QEL_LOG(DEBUG, "VERBOSE") << "hidden";
        QEL_LOG(WARNING, "VERBOSE") << "shown";
        EXPECT_EQ(log.Messages(), std::vector<std::string>{"VERBOSE | shown"});
    }
    TestLog log(true);
    QEL_LOG(DEBUG, "VERBOSE") << "shown";
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" | DEBUG | VERBOSE | shown"), std::string::npos);
}

TEST(QelLogTest, FatalRecordDoesNotStopTheProcess)
{
    TestLog log;
    QEL_LOG(FATAL, "VERBOSE") << "still here";
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"VERBOSE | still here"});
}

}  // namespace
