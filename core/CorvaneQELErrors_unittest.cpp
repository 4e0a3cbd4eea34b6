/*
 * Drives the main object through error reporting, its list of pending HTTP requests, the
 * secure-by-default gate and the end-of-session handler. The report tests share one helper, which
 * swaps in a command line and a scripted dialog presenter, so that boxes, standard output and log
 * lines can be compared for the same call. The main object is reached through static accessors and
 * not made by the fixture, so tests that change it put it back: requests are unregistered and the
 * gate is switched on again.
 */
#include "CorvaneQEL.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "AppObjectHost.h"
#include "AssertRecorder.h"
#include "CorvaneApp/CorvaneApp.h"
#include "CorvaneQELTest.h"
#include "MainObjectEnvironment.h"
#include "ScopedCommandLineInfo.h"
#include "ScopedDialogPresenter.h"
#include "ScriptedDialogPresenter.h"
#include "Services/HTTPRequestService.h"
#include "TestLog.h"

namespace {

using Platform::MessageBoxStyle;

class MainObjectErrorsTest : public testing::Test {
protected:
    // The error boxes shown, and what went to standard output, while
    // ReportError runs with the process command line of the tokens.
    std::vector<std::pair<MessageBoxStyle, std::string>> Report(const Base::CommandLine::Tokens& tokens,
        const std::shared_ptr<CorvaneApp>& app, const std::wstring& details, const std::wstring& error,
        std::string& output)
    {
        // The command line and the presenter are replaced for this call only, so the returned list
        // holds the boxes of one report.
        TestSupport::ScopedCommandLineInfo commandLine(tokens);
        auto presenter = std::make_shared<Platform::ScriptedDialogPresenter>();
        TestSupport::ScopedDialogPresenter scopedPresenter(presenter);
        // googletest allows one capture of standard output at a time, so each capture is ended
        // before the helper returns.
        testing::internal::CaptureStdout();
        // The arguments "ignored" must reach neither the box nor standard output; the first
        // comparison in the test below is of whole texts and would show them.
        CorvaneQELTest::MainObject().ReportError(L"Failed loading", app, L"ignored", details, error, L"ignored");
        output = testing::internal::GetCapturedStdout();
        return presenter->MessageBoxes();
    }
};

TEST_F(MainObjectErrorsTest, ReportErrorWritesTheDetailsAndShowsTheBoxUnlessNoUi)
{
    const std::string logsFolder = (TestSupport::MainObjectEnvironment::Folder() / "data/Corvane/qel/logs").string();
    std::string output;

    // Without an application the box is the title after "Error: ", with no address and no support
    // text, and empty details still print "ERROR:".
    EXPECT_EQ(Report({L"qel"}, nullptr, L"", L"", output),
        (std::vector<std::pair<MessageBoxStyle, std::string>>{{MessageBoxStyle::Error, "Error: Failed loading"}}));
    EXPECT_EQ(output, "ERROR:\n");

    // An application without a last error, whose manifest names no support address.
    TestSupport::AppObjectHost host;
    auto app = host.MakeFromText(L"https://127.0.0.1/app.json", LR"({"runtime": {"version": "20.1.1.1"}})");
    // The error "not shown" appears in neither output, and the details go to standard output
    // alone. With no support address in the manifest the box names the default one.
    EXPECT_EQ(Report({L"qel"}, app, L"details", L"not shown", output),
        (std::vector<std::pair<MessageBoxStyle, std::string>>{{MessageBoxStyle::Error,
            "Error: Failed loading https://127.0.0.1/app.json. For help resolving this issue, please contact "
            "support@cvn.corvane and attach all .log files located in: " +
                logsFolder}}));
    EXPECT_EQ(output, "ERROR:details\n");

    // The manifest's support address cannot start a line of the box or the log.
    {
        TestSupport::TestLog log;
        // In the raw literal \n is two characters; parsing the JSON turns them into a real line
        // feed, followed by text that imitates the head of a log line.
        auto forging = host.MakeFromText(L"https://127.0.0.1/forging.json",
            LR"({"runtime": {"version": "20.1.1.1"}, "supportInformation": {"email": "a@b.example\n26-01-01 )"
            LR"(00:00:00.000 | 1:1 | ERROR | forged"}})");
        // Here the line feed has become a visible backslash and n.
        const std::string contact = "please contact a@b.example\\n26-01-01 00:00:00.000 | 1:1 | ERROR | forged and";
        const auto boxes = Report({L"qel"}, forging, L"details", L"", output);
        // An assertion that ends the test, because boxes[0] is read next.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].second.find(contact), std::string::npos) << boxes[0].second;
        // The log writes the box's text with its backslash escaped in turn.
        EXPECT_EQ(log.Count("please contact a@b.example\\\\n26-01-01 00:00:00.000 | 1:1 | ERROR | forged and"), 1);
        for (const std::string& message : log.Messages()) {
            EXPECT_FALSE(message.starts_with("forged")) << message;
        }
    }

    // A path in the last error and a backslash in the support address show
    // in the box as given, and the log's copy of the box escapes each once.
    {
        TestSupport::TestLog log;
        auto backslashes = host.MakeFromText(L"https://127.0.0.1/backslashes.json",
            LR"({"runtime": {"version": "20.1.1.1"}, "supportInformation": {"email": "help\\desk@example.com"}})");
        // A last error replaces both the title and the application's address: the box starts with
        // "Error: Cannot write" and not with "Error: Failed loading https".
        backslashes->SetLoadError(L"Cannot write C:\\Users\\me", StatusCode::FailedToLaunchApp);
        const auto boxes = Report({L"qel"}, backslashes, L"details", L"", output);
        ASSERT_EQ(boxes.size(), 1u);
        const std::string shown = "Error: Cannot write C:\\Users\\me. For help resolving this issue, please contact "
                                  "help\\desk@example.com and";
        EXPECT_NE(boxes[0].second.find(shown), std::string::npos) << boxes[0].second;
        EXPECT_EQ(log.Count("Error: Cannot write C:\\\\Users\\\\me. For help resolving this issue, please contact "
                            "help\\\\desk@example.com and"),
            1)
            << log.Contents();
    }

    TestSupport::TestLog log;
    // With --no-ui the details still reach standard output, but there is no box, and the title is
    // not logged either.
    EXPECT_TRUE(Report({L"qel", L"--no-ui"}, nullptr, L"details", L"error", output).empty());
    EXPECT_EQ(output, "ERROR:details\n");
    EXPECT_EQ(log.Count("Failed loading"), 0);
}

TEST_F(MainObjectErrorsTest, PendingHttpRequests)
{
    CorvaneQEL& mainObject = CorvaneQELTest::MainObject();
    const auto request = std::make_shared<HTTPRequestService>(
        L"https://127.0.0.1/", nullptr, nullptr, Utils::Network::HttpMethod::GET, 0);
    const auto other = std::make_shared<HTTPRequestService>(
        L"https://127.0.0.1/", nullptr, nullptr, Utils::Network::HttpMethod::GET, 0);
    mainObject.RegisterHttpRequest(request);
    mainObject.RegisterHttpRequest(other);
    // Registered a second time, so the list is now request, other, request: duplicates are kept.
    mainObject.RegisterHttpRequest(request);
    // Removes one entry, the first match, and leaves other, request. Removing the last match would
    // leave request, other, and removing both would leave other alone.
    mainObject.UnregisterHttpRequest(request);
    EXPECT_EQ(
        CorvaneQELTest::PendingHttpRequests(), (std::vector<std::shared_ptr<HTTPRequestService>>{other, request}));
    // Has the same address and method as the registered ones but is another object, so nothing
    // matches and the size stays 2.
    mainObject.UnregisterHttpRequest(std::make_shared<HTTPRequestService>(
        L"https://127.0.0.1/", nullptr, nullptr, Utils::Network::HttpMethod::GET, 0));
    EXPECT_EQ(CorvaneQELTest::PendingHttpRequests().size(), 2u);
    mainObject.UnregisterHttpRequest(other);
    mainObject.UnregisterHttpRequest(request);
    EXPECT_TRUE(CorvaneQELTest::PendingHttpRequests().empty());
}

TEST_F(MainObjectErrorsTest, SecureByDefaultRunsTheGateOnlyWhenOn)
{
    TestSupport::TestLog log;
    EXPECT_FALSE(CorvaneQELTest::MainObject().IsAppSecure(nullptr, nullptr));
    EXPECT_EQ(log.Count("SBD | Nullptr encountered"), 1);

    // With the gate off the same null arguments pass, and the count of gate lines stays at 1, so
    // the gate did not run.
    CorvaneQELTest::Config().SetSecureByDefault(false);
    EXPECT_TRUE(CorvaneQELTest::MainObject().IsAppSecure(nullptr, nullptr));
    CorvaneQELTest::Config().SetSecureByDefault(true);
    EXPECT_EQ(log.Count("SBD | "), 1);
}

TEST_F(MainObjectErrorsTest, EndOfSessionIsNotImplemented)
{
    // Has to exist before the call, since the handler raises an assertion whose report is read
    // back from here.
    TestSupport::AssertRecorder asserts;
    CorvaneQELTest::MainObject().OnEndSessionReceived();
    ASSERT_EQ(asserts.Reports().size(), 1u);
    EXPECT_EQ(asserts.Reports()[0].message, L"Not implemented!");
    EXPECT_EQ(asserts.Reports()[0].expression, "false");
}

}  // namespace
