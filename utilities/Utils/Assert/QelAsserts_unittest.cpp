/*
 * Checks the text of an assertion report, the macros that raise it and the handler that can take
 * it over. Most tests open a TestLog first, cause failures and then read the log back as lines, as
 * whole contents or as messages. The handler is process-wide state, so the test that installs one
 * clears it again before it ends.
 */
#include "Utils/Assert/QelAsserts.h"

#include <gtest/gtest.h>

#include <vector>

#include "TestLog.h"

namespace {

using TestSupport::TestLog;

// Lines of the log after the first record's header line.
std::vector<std::string> ReportLines(const TestLog& log)
{
    auto lines = log.Lines();
    // Erasing from an empty vector is undefined, so an empty log gives an empty result and the
    // caller's comparison fails normally.
    if (!lines.empty()) {
        lines.erase(lines.begin());
    }
    return lines;
}

TEST(QelAssertsTest, ReportIsOneErrorRecordInTheMultiLineFormat)
{
    TestLog log;
    // The report's first line break ends the header line and the second makes the empty line
    // before "ASSERTION FAILURE". At the end, its two breaks and the one that closes the record
    // leave two empty lines.
    qel_assert::OnAssert("Assertion failure", "x > 0", "Foo", "a/b", 12);

    const auto lines = log.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0].ends_with(" | ERROR | ASSERTION_FAILURE | ")) << lines[0];
    EXPECT_EQ(ReportLines(log),
        (std::vector<std::string>{"", "ASSERTION FAILURE: x > 0", "", "File: a/b:12", "Function: Foo()",
            "Message: Assertion failure", "", ""}));
}

int PositiveOrZero(int x)
{
    QEL_ASSERT(x > 0);
    return x > 0 ? x : 0;
}

TEST(QelAssertsTest, FailedMacroReportsItsSiteAndTheCallerGoesOn)
{
    TestLog log;
    EXPECT_EQ(PositiveOrZero(-3), 0);
    EXPECT_EQ(PositiveOrZero(4), 4);

    const auto lines = ReportLines(log);
    // Eight lines are exactly one report, so the call with 4 logged nothing.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[1], "ASSERTION FAILURE: x > 0");
    EXPECT_TRUE(lines[3].starts_with("File: ")) << lines[3];
    // The folder part of __FILE__ depends on how the build names its sources, so only the file
    // name is looked for.
    EXPECT_NE(lines[3].find("QelAsserts_unittest.cpp:"), std::string::npos) << lines[3];
    EXPECT_EQ(lines[4], "Function: PositiveOrZero()");
    EXPECT_EQ(lines[5], "Message: Assertion failure");
}

TEST(QelAssertsTest, MessageFormsAndLineNumbers)
{
    TestLog log;
    QEL_ASSERT_MSG(false, "Unknown enum value");
    qel_assert::OnAssert("caf\xC3\xA9", "false", "F", "x", 0);
    qel_assert::OnAssert(std::string("42"), "false", "F", "x", -1);
    qel_assert::OnAssert(std::wstring(L"wide \u00FC"), "false", "F", "x", 1);
    qel_assert::OnAssert("", "false", "F", "x", 2);

    const std::string contents = log.Contents();
    EXPECT_NE(contents.find("ASSERTION FAILURE: false\n"), std::string::npos);
    EXPECT_NE(contents.find("Message: Unknown enum value\n"), std::string::npos);
    EXPECT_NE(contents.find("File: x:0\nFunction: F()\nMessage: caf\xC3\xA9\n\n\n"), std::string::npos);
    EXPECT_NE(contents.find("File: x:-1\nFunction: F()\nMessage: 42\n\n\n"), std::string::npos);
    EXPECT_NE(contents.find("File: x:1\nFunction: F()\nMessage: wide \xC3\xBC\n\n\n"), std::string::npos);
    EXPECT_NE(contents.find("File: x:2\nFunction: F()\nMessage: \n\n\n"), std::string::npos);
}

TEST(QelAssertsTest, TextThatIsNotUtf8IsReportedNotThrown)
{
    TestLog log;
    EXPECT_NO_THROW(qel_assert::OnAssert("bad \xC3 byte", "x\xFF", "F", "f", 3));
    // These three bytes would encode the surrogate U+D800, which UTF-8 forbids. Each byte is
    // replaced by itself, so the message becomes three U+FFFD, written to the log as EF BF BD
    // each.
    EXPECT_NO_THROW(qel_assert::OnAssert(std::string("\xED\xA0\x80"), "false", "F", "f", 4));

    const std::string contents = log.Contents();
    EXPECT_NE(contents.find("ASSERTION FAILURE: x\xEF\xBF\xBD\n"), std::string::npos) << contents;
    EXPECT_NE(contents.find("Message: bad \xEF\xBF\xBD byte\n"), std::string::npos) << contents;
    EXPECT_NE(contents.find("Message: \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\n"), std::string::npos) << contents;
}

TEST(QelAssertsTest, EveryFailureIsReported)
{
    TestLog log;
    for (int i = 0; i < 1000; ++i) {
        // The same site fails on each pass, so a limit on repeated reports would show up as fewer
        // than 1000 messages.
        QEL_ASSERT(i < 0);
    }
    EXPECT_EQ(log.Messages().size(), 1000u);
}

// Owns copies of the handler's arguments, because the converted message is gone once OnAssert
// returns.
struct Report {
    std::wstring message;
    std::string expression;
    std::string function;
    std::string file;
    int line;
};

TEST(QelAssertsTest, HandlerReplacesTheLogUntilCleared)
{
    TestLog log;
    std::vector<Report> reports;
    // The handler refers to the local vector, so it must be cleared before this test returns.
    qel_assert::SetAssertHandler(
        [&reports](const wchar_t* message, const char* expression, const char* function, const char* file, int line) {
            reports.push_back({message, expression, function, file, line});
        });
    qel_assert::OnAssert("\xC3\xA9t\xC3\xA9", "a == b", "Bar", "c/d.cpp", 7);
    qel_assert::SetAssertHandler({});
    qel_assert::OnAssert("logged", "false", "Bar", "c/d.cpp", 8);

    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].message, L"\u00E9t\u00E9");
    EXPECT_EQ(reports[0].expression, "a == b");
    EXPECT_EQ(reports[0].function, "Bar");
    EXPECT_EQ(reports[0].file, "c/d.cpp");
    EXPECT_EQ(reports[0].line, 7);
    // A single entry shows that the report given to the handler did not go to the log as well.
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"ASSERTION_FAILURE | "});
    EXPECT_NE(log.Contents().find("Message: logged"), std::string::npos);
}

}  // namespace
