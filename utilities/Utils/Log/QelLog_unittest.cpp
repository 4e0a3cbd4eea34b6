#include "Utils/Log/QelLog.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "TestLog.h"
#include "Utils/Base/TextConversions.h"

namespace {

using TestSupport::TestLog;

// The whole message of each record, lines after its first included.
std::vector<std::string> Messages(const TestLog& log)
{
    static const std::string kHeaderEnd = " | INFO | ";
    std::vector<std::string> messages;
    std::istringstream lines(log.Contents());
    for (std::string line; std::getline(lines, line);) {
        const std::size_t header = line.find(kHeaderEnd);
        if (header != std::string::npos) {
            messages.push_back(line.substr(header + kHeaderEnd.size()));
        } else if (!messages.empty()) {
            messages.back() += "\n" + line;
        }
    }
    return messages;
}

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

// Only the program's own text shapes a record's lines: text of any other
// source has its control characters escaped.
TEST(QelLogTest, ControlCharactersOfTextAreEscaped)
{
    struct Case {
        std::string text;
        std::string logged;
    };
    const Case cases[] = {
        {"plain text, \xc3\xa9t\xc3\xa9", "plain text, \xc3\xa9t\xc3\xa9"},
        {"name\n24-05-01 12:00:00.000 | 1:2 | ERROR | forged", "name\\n24-05-01 12:00:00.000 | 1:2 | ERROR | forged"},
        {"a\rb\r\n", "a\\rb\\r\\n"},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {std::string("nul\0bell\a\x7f", 10), "nul\\x00bell\\x07\\x7f"},
        {"next line\xc2\x85, csi\xc2\x9b, nbsp\xc2\xa0", "next line\\u0085, csi\\u009b, nbsp\xc2\xa0"},
        {"tab\tstays", "tab\tstays"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TestLog log;
        const std::wstring wide = UTF8ToWide(c.text);
        QEL_LOG(INFO, "T") << c.text;
        QEL_LOG(INFO, "T") << std::string_view(c.text);
        QEL_LOG(INFO, "T") << c.text.c_str() << "|";
        QEL_LOG(INFO, "T") << wide;
        QEL_LOG(INFO, "T") << wide.c_str() << "|";
        const std::string cStringLogged = c.logged.substr(0, c.logged.find("\\x00")) + "|";
        const std::vector<std::string> expected{
            "T | " + c.logged, "T | " + c.logged, "T | " + cStringLogged, "T | " + c.logged, "T | " + cStringLogged};
        EXPECT_EQ(Messages(log), expected);
        EXPECT_EQ(Log::EscapeControlCharacters(c.text), c.logged);
    }
    TestLog log;
    QEL_LOG(INFO, "T") << 'a' << '\n' << L'\r' << L'\t';
    EXPECT_EQ(Messages(log), std::vector<std::string>{"T | a\\n\\r\t"});
}

// String literals, and text the program composed as lines, keep their line
// breaks.
TEST(QelLogTest, OwnLineBreaksAreKept)
{
    TestLog log;
    QEL_LOG(INFO, "T") << "one\n\ttwo" << L"\nthree";
    QEL_LOG(INFO, "T") << Log::OwnLines(std::wstring(L"Failed.\n\nError: \x1b!\r\nURL: u\n"));
    EXPECT_EQ(Messages(log),
        (std::vector<std::string>{"T | one\n\ttwo\nthree", "T | Failed.\n\nError: \\x1b!\\r\nURL: u\n"}));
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
