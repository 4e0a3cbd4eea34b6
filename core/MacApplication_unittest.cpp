/*
 * Tests the application shell from outside, in a helper program run as a child, because the
 * shell's entry never returns and ends its process. Start passes the scenario and the output
 * folder through the environment, the helper writes records into its log there, and the tests
 * compare these records and the exit code. Finish waits for the child alone; records of a copy
 * that the child launched need WaitForEvent. The last test makes shell objects in the test process
 * itself, without running them.
 */
#include "MacApplication.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AssertRecorder.h"
#include "FileText.h"
#include "ScopedEnvironment.h"
#include "TempFolder.h"
#include "platform/Process/ChildProcess.h"

namespace Utils::Application {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kEventCategory = "SHELL_HELPER | ";

// The shell helper program run as a child, logging into a folder of the test.
class MacApplicationTest : public ::testing::Test {
protected:
    std::unique_ptr<Platform::ChildProcess> Start(
        const char* scenario, const std::vector<std::string>& args = {}, bool holdsLock = false)
    {
        // The variables are set in the test process for the child to inherit, and only until Start
        // returns, so the spawn has to happen inside this scope.
        TestSupport::ScopedEnvironment environment({{"QEL_SHELL_SCENARIO", scenario},
            {"QEL_SHELL_OUTPUT", m_folder->Path().c_str()}, {"QEL_SHELL_HOLDS_LOCK", holdsLock ? "1" : nullptr}});
        std::vector<std::string> argv{SHELL_HELPER};
        argv.insert(argv.end(), args.begin(), args.end());
        auto child = Platform::ChildProcess::Spawn(SHELL_HELPER, argv, std::nullopt);
        // A fatal check cannot be used in a function that returns a value.
        EXPECT_TRUE(child.has_value());
        return std::move(child.get_value());
    }

    static int Finish(Platform::ChildProcess& child)
    {
        EXPECT_TRUE(child.WaitForExit(20000));
        return child.ExitStatus().value_or(-1);
    }

    // A new output folder, for the next case of a table.
    void ClearOutput() { m_folder = std::make_unique<TestSupport::TempFolder>(); }

    std::string Log() const { return TestSupport::ReadFileText(m_folder->Path() / "logs" / "qel.log"); }

    // The helper's records, in order.
    std::vector<std::string> Events() const
    {
        std::vector<std::string> events;
        const std::string log = Log();
        // Each round steps past the category, takes the text up to the line's end and searches on
        // from the start of that text. A log line ending in "SHELL_HELPER | quit" gives "quit". On
        // a last line without a newline the length comes out huge and substr cuts it at the end of
        // the log.
        for (size_t at = log.find(kEventCategory); at != std::string::npos; at = log.find(kEventCategory, at)) {
            at += kEventCategory.size();
            events.push_back(log.substr(at, log.find('\n', at) - at));
        }
        return events;
    }

    std::vector<std::string> EventsStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& event : Events()) {
            if (event.starts_with(prefix)) {
                found.push_back(event);
            }
        }
        return found;
    }

    // Waits until the helper, or a copy it started, has recorded the event.
    bool WaitForEvent(const std::string& prefix) const
    {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (EventsStartingWith(prefix).empty()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    // ClearOutput replaces the folder, so a helper still writing into the old one must be done
    // first.
    std::unique_ptr<TestSupport::TempFolder> m_folder = std::make_unique<TestSupport::TempFolder>();
};

TEST_F(MacApplicationTest, ExitCodeIsTheStartUpResultElseTheCodeGivenToQuit)
{
    struct Case {
        const char* scenario;
        int exitCode;
    };
    // 102 with no Quit; 1 although Quit(0) came first; 5 from a Quit during a
    // start-up that succeeded, without entering the run loop. ExitInstance
    // runs last in each.
    for (const Case& c : {Case{"report", 102}, Case{"quit-then-fail", 1}, Case{"quit-during-start", 5}}) {
        // In Run, Quit(0) leaves the code at 0, so the start-up result 1 still replaces it. After
        // Quit(5) the code is no longer 0, which keeps the 5 and skips the loop.
        SCOPED_TRACE(c.scenario);
        ClearOutput();
        auto child = Start(c.scenario);
        EXPECT_EQ(Finish(*child), c.exitCode);
        const std::vector<std::string> events = Events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), "exit-instance");
        EXPECT_EQ(EventsStartingWith("exit-instance").size(), 1u);
        EXPECT_TRUE(EventsStartingWith("logic loop ran").empty());
    }
}

TEST_F(MacApplicationTest, RunLoopRunsUntilQuit)
{
    auto child = Start("run-till-quit");
    EXPECT_EQ(Finish(*child), 3);
    const std::vector<std::string> events = Events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], "quit");
    EXPECT_EQ(events.back(), "exit-instance");
}

TEST_F(MacApplicationTest, LinkAfterLaunchReachesHandleCvnLinkLaunchOnTheUiThread)
{
    auto child = Start("running-link");
    EXPECT_EQ(Finish(*child), 0);
    EXPECT_EQ(EventsStartingWith("link "), std::vector<std::string>{"link cvn://Host/app.json?x=1 ui-thread=1"});
    EXPECT_EQ(EventsStartingWith("init ").size(), 1u);
    EXPECT_EQ(Events().back(), "exit-instance");
    EXPECT_NE(Log().find("Got cvn link: cvn://Host/app.json?x=1"), std::string::npos);
}

TEST_F(MacApplicationTest, LaunchLinkStartsTheProgramAgainWithConfigAndEndsWithoutTheLoop)
{
    struct Case {
        std::vector<std::string> args;
        bool holdsLock;
        // The copy's command line after the program; "<pid>" is the first
        // process's id.
        std::string copyArguments;
        bool assertion;
    };
    // In the third row the link is taken out first, which leaves the program and "--config", two
    // tokens where HandleCustomProtocolRequest asserts one. The copy is launched all the same,
    // with the old value.
    const Case cases[] = {
        {{"cvn://h/app.json"}, false, "--config=cvn://h/app.json", false},
        {{"cvns://h/app.json"}, true, "--config=cvns://h/app.json --wait-for-parent=<pid>", false},
        // A value given already stays, and the link is dropped.
        {{"--config=cvn://old/app.json", "cvn://h/app.json"}, false, "--config=cvn://old/app.json", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        ClearOutput();
        auto child = Start("report", c.args, c.holdsLock);
        const std::string pid = std::to_string(child->Pid());
        EXPECT_EQ(Finish(*child), 0);
        // The copy is not the test's child, so its last record is awaited instead of its exit.
        // This also keeps ClearOutput from taking the folder away before the copy has written its
        // records.
        ASSERT_TRUE(WaitForEvent("exit-instance"));

        std::string expected = c.copyArguments;
        if (const size_t at = expected.find("<pid>"); at != std::string::npos) {
            expected.replace(at, 5, pid);
        }
        const std::vector<std::string> inits = EventsStartingWith("init ");
        // A single record shows that the first process never began its own start-up.
        ASSERT_EQ(inits.size(), 1u);
        // The copy's start-up, not this process's.
        EXPECT_FALSE(inits[0].starts_with("init " + pid + " ")) << inits[0];
        EXPECT_TRUE(inits[0].ends_with(" " + expected)) << inits[0];
        const std::string log = Log();
        EXPECT_NE(log.find("Received cvn(s) link: " + c.args.back()), std::string::npos);
        EXPECT_NE(log.find("Terminating QEL."), std::string::npos);
        EXPECT_EQ(log.find("m_cmd.AsTokens(Base::CommandLine::WithBinary::Yes).size() == 1") != std::string::npos,
            c.assertion);
    }
}

TEST_F(MacApplicationTest, TerminateSignalsEndTheProcessWithZeroWithoutExitInstance)
{
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        ClearOutput();
        auto child = Start("wait");
        // A signal sent at once could reach the child before it handles signals, and the system
        // would then end it without an exit code.
        ASSERT_TRUE(WaitForEvent("started "));
        ASSERT_EQ(kill(child->Pid(), signalNumber), 0);
        EXPECT_EQ(Finish(*child), 0);
        EXPECT_NE(Log().find("VERBOSE | Terminating QEL."), std::string::npos);
        EXPECT_TRUE(EventsStartingWith("exit-instance").empty());
    }
}

TEST_F(MacApplicationTest, ProcessArgumentsAndTheLockDecisionAreReadBeforeMain)
{
    struct Case {
        std::vector<std::string> args;
        std::string started;
    };
    // The lock is not asked for when "--install-application" has a value, joined by "=" or as the
    // next argument; the bare switch counts as having none. An empty argument is recorded as a
    // pair of quotes, so it stays visible.
    const Case cases[] = {
        {{}, "should-acquire-mutex=1"},
        {{"--install-application=/x/App.app", "", "caf\u00e9"},
            "--install-application=/x/App.app \"\" caf\u00e9 should-acquire-mutex=0"},
        {{"--install-application", "/x/App.app"}, "--install-application /x/App.app should-acquire-mutex=0"},
        {{"--install-application"}, "--install-application should-acquire-mutex=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.started);
        ClearOutput();
        auto child = Start("report", c.args);
        EXPECT_EQ(Finish(*child), 102);
        EXPECT_EQ(EventsStartingWith("started "),
            std::vector<std::string>{std::string("started ") + SHELL_HELPER + " " + c.started});
    }
}

class Shell : public MacApplication {
public:
    int InitInstance() override { return 0; }
    void ExitInstance() override { }
    void HandleCvnLinkLaunch(const GURL&) override { }
    bool HoldsSingleInstanceLock() const override { return false; }
};

TEST(MacApplicationInstanceTest, ASecondShellIsReportedAndBecomesTheInstance)
{
    TestSupport::AssertRecorder asserts;
    Shell first;
    EXPECT_TRUE(asserts.Reports().empty());
    {
        Shell second;
        ASSERT_EQ(asserts.Reports().size(), 1u);
        EXPECT_EQ(asserts.Reports()[0].expression, "s_instance == nullptr");
        EXPECT_EQ(asserts.Reports()[0].function, "MacApplication");
        EXPECT_EQ(MacApplication::GetInstance(), &second);
    }
    // The second shell's destructor clears the pointer because it was the instance, and nothing
    // puts the first one back. The first shell's destructor then finds that it is not the instance
    // and leaves the pointer alone.
    EXPECT_EQ(MacApplication::GetInstance(), nullptr);
}

}  // namespace
}  // namespace Utils::Application
