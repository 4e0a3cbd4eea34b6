/*
 * Checks the command line a child process gets and what happens to delegation messages still
 * queued at shutdown. The first fixture compares token lists and parses one back as the child
 * would. The second queues messages in the shared storage, runs the shutdown step and looks at
 * three results: the arguments a script in the bundle recorded, the messages in the database file
 * and the log. Session id, config and storage outlive a single test, so the fixtures reset what
 * they change.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CorvaneQEL.h"
#include "CorvaneQELTest.h"
#include "Delegation/DelegationMessage.h"
#include "Delegation/DelegationMessageStorageFactory.h"
#include "FileText.h"
#include "ScopedProgramBundle.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "Utils/Base/QelValue.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/CommandLine/CommandLineInfo.h"
#include "Utils/Paths/PlatformPaths.h"

namespace {

using Tokens = Base::CommandLine::Tokens;
using namespace std::chrono_literals;

// The test process is itself the parent here, so its own id is the one expected in the child's
// switch.
const std::wstring kParentId = std::to_wstring(getpid());
const std::wstring kWaitForParent = L"--wait-for-parent=" + kParentId;

// The program's bundle in a folder whose name holds a blank, so the folder
// travels as one argument.
class ChildCommandLineTest : public ::testing::Test {
protected:
    ChildCommandLineTest() { CorvaneQELTest::SessionId() = "parent-session"; }
    ~ChildCommandLineTest() override
    {
        // The session id and the config belong to the program's single instance; left as they are,
        // they would carry over into later tests.
        CorvaneQELTest::SessionId().clear();
        CorvaneQELTest::Config().SetShortcutPointsToOriginalInstall(false);
    }

    // The folder that holds the bundle, not the bundle itself: this is the value expected in the
    // shortcut switch when none was given.
    std::wstring BundleFolder() const { return (m_folder.Path() / "My Apps").wstring(); }

    // Declared ahead of m_bundle, whose initializer reads its path; members are initialized in
    // declaration order.
    TestSupport::TempFolder m_folder;
    TestSupport::ScopedProgramBundle m_bundle{m_folder.Path() / "My Apps" / "CorvaneQEL.app"};
    TestSupport::TestLog m_log;
};

// Compares whole token lists, so order counts as well as content. Added or moved switches follow
// the untouched ones: shortcut, runtime arguments, session id, and the parent's id last.
TEST_F(ChildCommandLineTest, ParentOnlySwitchesGoValuesStayAsGivenSessionAndParentAreAdded)
{
    struct Case {
        const char* name;
        bool shortcutPointsToOriginalInstall;
        Tokens tokens;
        Tokens expected;
    };
    const std::wstring shortcut = L"--shortcut-to-original-install=";
    const Case cases[] = {
        {"parent-only switches", false,
            {L"prog", L"--wait-for-parent=5", L"--config=u", L"--force-auto-update", L"--parent-source=x"},
            {L"prog", L"--config=u", L"--session-id=parent-session", L"", kWaitForParent}},
        {"runtime arguments in order, unquoted", false,
            {L"prog", L"--runtime-arguments=--a=1 --b", L"--no-ui", L"--runtime-arguments=\"--c\""},
            {L"prog", L"--no-ui", L"--runtime-arguments=--a=1 --b", L"--runtime-arguments=\"--c\"",
                L"--session-id=parent-session", L"", kWaitForParent}},
        {"own session id kept", false, {L"prog", L"--session-id=abc"},
            {L"prog", L"--session-id=abc", L"", kWaitForParent}},
        {"empty token not repeated", false, {L"prog", L""},
            {L"prog", L"", L"--session-id=parent-session", kWaitForParent}},
        {"shortcut to the running bundle's folder", true, {L"prog"},
            {L"prog", shortcut + BundleFolder(), L"--session-id=parent-session", L"", kWaitForParent}},
        {"shortcut given keeps its value", true, {L"prog", L"--shortcut-to-original-install=/orig", L"--no-ui"},
            {L"prog", L"--no-ui", shortcut + L"/orig", L"--session-id=parent-session", L"", kWaitForParent}},
        {"shortcut setting off", false, {L"prog", L"--shortcut-to-original-install=/orig", L"--no-ui"},
            {L"prog", L"--shortcut-to-original-install=/orig", L"--no-ui", L"--session-id=parent-session", L"",
                kWaitForParent}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for each case, because the config keeps the value of the case before.
        CorvaneQELTest::Config().SetShortcutPointsToOriginalInstall(c.shortcutPointsToOriginalInstall);
        const auto child = CorvaneQEL::GetInstance()->GetCommandLineForChild(c.tokens);
        // Ends the whole test on a failure, since there would be no value to compare in the next
        // line.
        ASSERT_TRUE(child.has_value());
        EXPECT_EQ(child.get_value(), c.expected);
    }
    // Two cases turn the setting on, but one of them brings its own shortcut value. Just the case
    // that falls back to the bundle's folder logs the line, hence one.
    EXPECT_EQ(m_log.Count("VERBOSE | shortcutPointsToOriginalInstall specified, passing it as a command line flag"), 1);
}

// Takes the round trip: the tokens built by the parent are parsed with the class that reads a
// process's command line.
TEST_F(ChildCommandLineTest, ChildReadsTheValuesItsParentPassed)
{
    CorvaneQELTest::Config().SetShortcutPointsToOriginalInstall(true);
    const auto child = CorvaneQEL::GetInstance()->GetCommandLineForChild(
        {L"prog", L"--runtime-arguments=--a=1 --b=\"x y\"", L"--config=u"});
    ASSERT_TRUE(child.has_value());

    const CommandLineInfo parsed(Base::CommandLine(child.get_value()), L"");
    EXPECT_TRUE(parsed.AreArgumentsValid());
    // The value holds blanks and quotes of its own. Quotes added on the way, or a split at the
    // blank, would make this comparison fail.
    EXPECT_EQ(parsed.GetRuntimeArguments(), L"--a=1 --b=\"x y\"");
    EXPECT_EQ(parsed.GetShortcutToOriginalInstall(), BundleFolder());
    EXPECT_EQ(parsed.GetSessionId(), L"parent-session");
    EXPECT_EQ(parsed.GetWaitForParent(), getpid());
}

// Nothing is created at the program's path, so the command line is built and the launch itself
// fails. The log line shows that it was this step and not the one before.
TEST_F(ChildCommandLineTest, ProgramThatCannotStartIsReported)
{
    EXPECT_FALSE(CorvaneQEL::GetInstance()->LaunchChildProcess(
        Base::FilePath(m_folder.Path() / "Missing.app"), std::nullopt, {L"--config=u"}));
    EXPECT_EQ(m_log.Count("GENERAL | Launching child process failed with error: "), 1);
}

// Messages queued at shutdown, and the program's bundle: a script that
// records the arguments it is started with.
class LateDelegationTest : public ::testing::Test {
protected:
    LateDelegationTest()
    {
        Base::FilePath dataFolder;
        Paths::GetQelDataDirectoryPath(&dataFolder);
        std::filesystem::create_directories(dataFolder.value());
    }
    // The storage comes from a factory and is not owned by the fixture. Emptying the queue and
    // removing the file lets the next test start with neither, which the test with nothing queued
    // relies on.
    ~LateDelegationTest() override
    {
        m_storage->TakeDelegationMessages();
        EXPECT_FALSE(m_storage->RemoveDatabaseIfExists().has_error());
    }

    // Builds a message as a sender would: its program path first, then one switch. Message(L"one",
    // "s1") leads to a child with "--config=one" and "--session-id=s1".
    static std::wstring Message(const std::wstring& config, const std::string& sessionId)
    {
        Base::QelValue::List args;
        args.Append(Base::QelValue(L"/sender/CorvaneQEL.app/Contents/MacOS/CorvaneQEL"));
        args.Append(Base::QelValue(L"--config=" + config));
        return Delegation::BuildDelegationMessage(Base::QelValue(args), L"cvn-protocol", sessionId);
    }

    // The script writes to a ".part" file and renames it when done. ChildArguments waits for the
    // final name to appear, so it cannot read a half-written list.
    void MakeRecordingProgram() const
    {
        const std::filesystem::path macos = m_bundlePath / "Contents" / "MacOS";
        std::filesystem::create_directories(macos);
        TestSupport::WriteFileText(macos / "CorvaneQEL",
            "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + Arguments().string() + ".part\nmv " + Arguments().string() +
                ".part " + Arguments().string() + "\n");
        // The owner needs execute permission, or the script could not be started as the bundle's
        // program.
        chmod((macos / "CorvaneQEL").c_str(), 0700);
    }

    std::filesystem::path Arguments() const { return m_folder.Path() / "arguments.txt"; }

    // The child's arguments, one per line.
    std::string ChildArguments() const
    {
        // The child runs on its own after the launch returns, so its file may come later. The file
        // is looked for every 10 ms, and the wait ends after 10 seconds if no child writes it.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!std::filesystem::exists(Arguments()) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        return TestSupport::ReadFileText(Arguments());
    }

    // The database file's messages.
    Base::QelValue StoredMessages() const
    {
        // Text that does not parse as JSON gives a default value instead of a list, so the
        // comparison in the test fails rather than the helper.
        const auto path = m_storage->GetDelegationDatabasePath().get_value();
        const auto stored = Base::ParseJson(UTF8ToWide(TestSupport::ReadFileText(path.value())));
        return stored.has_value() ? stored.get_value() : Base::QelValue();
    }

    static Base::QelValue Messages(std::initializer_list<std::wstring> messages)
    {
        Base::QelValue::List list;
        for (const std::wstring& message : messages) {
            list.Append(Base::QelValue(message));
        }
        return Base::QelValue(std::move(list));
    }

    // The order of these members matters: the bundle path is built from the folder, and the bundle
    // from that path.
    TestSupport::TempFolder m_folder;
    std::filesystem::path m_bundlePath = m_folder.Path() / "Apps" / "CorvaneQEL.app";
    TestSupport::ScopedProgramBundle m_bundle{m_bundlePath};
    TestSupport::TestLog m_log;
    DelegationMessageStorage* m_storage = DelegationMessageStorageFactory::GetForContext();
};

// Four messages go in. The unreadable one is logged and dropped, "one" starts the child, and "two"
// and "three" are found in the database in that order.
TEST_F(LateDelegationTest, OneChildForTheOldestReadableMessageTheRestStored)
{
    MakeRecordingProgram();
    // The args hold a number where Message puts strings, and the test expects the parser to refuse
    // it.
    const std::wstring unreadable = L"{\"payload\":{\"args\":[1]},\"topic\":\"delegate-action\"}";
    for (const std::wstring& message :
        {unreadable, Message(L"one", "s1"), Message(L"two", "s2"), Message(L"three", "s3")}) {
        m_storage->AddDelegationMessage(message);
    }
    CorvaneQELTest::HandleLateDelegationMessagesIfNeeded();

    // The sender's program path is not among the arguments, and the session id is the one from the
    // message.
    EXPECT_EQ(
        ChildArguments(), "--config=one\n--session-id=s1\n\n--wait-for-parent=" + std::to_string(getpid()) + "\n");
    EXPECT_EQ(StoredMessages(), Messages({Message(L"two", "s2"), Message(L"three", "s3")}));
    EXPECT_EQ(
        m_log.Count("SHUTDOWN | Unable to parse late delegation message: Failed to read delegation message: "), 1);
    EXPECT_EQ(m_log.Count("SHUTDOWN | Launched child for late delegation message"), 1);
}

// No recording program is made, so the launch fails after "one" has been popped. It must be stored
// ahead of "two", as if it had never left the queue.
TEST_F(LateDelegationTest, WithoutChildEveryMessageIsStoredOldestFirst)
{
    for (const std::wstring& message : {Message(L"one", "s1"), Message(L"two", "s2")}) {
        m_storage->AddDelegationMessage(message);
    }
    CorvaneQELTest::HandleLateDelegationMessagesIfNeeded();

    EXPECT_EQ(m_log.Count("SHUTDOWN | Unable to launch child process for late delegation message"), 1);
    EXPECT_EQ(StoredMessages(), Messages({Message(L"one", "s1"), Message(L"two", "s2")}));
}

// With an empty queue the step returns before storing, so not even an empty database file may
// appear.
TEST_F(LateDelegationTest, NothingQueuedNothingStored)
{
    CorvaneQELTest::HandleLateDelegationMessagesIfNeeded();
    EXPECT_EQ(m_log.Count("SHUTDOWN | No late delegation messages"), 1);
    EXPECT_FALSE(std::filesystem::exists(m_storage->GetDelegationDatabasePath().get_value().value()));
}

}  // namespace
