// The packed stand-in runtime: signed, it passes the program's signature
// check; started with a script, it records, reports on the bus, answers
// requests and closes on "close-app".

#include "PackRuntime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "BusPeer.h"
#include "FileText.h"
#include "RuntimeRecord.h"
#include "ScopedChildProcesses.h"
#include "ScopedEnvironment.h"
#include "SignatureTestSuite.h"
#include "StandaloneApp/StandaloneApp.h"
#include "Utils/Security/VerifyAppSignature.h"
#include "platform/Zip/Zip.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

// The space and the quotes are deliberate test input: the URL must reach the runtime as one
// unsplit argument, and its quotes must come back escaped in the JSON of the "started" event.
constexpr const char* kStartupUrl = "http://127.0.0.1/app \"one\".json";

// Takes signing identities from the base suite and gives each test its own folder for the archive,
// the unpacked bundle and the run's files.
class PackRuntimeTest : public TestSupport::SignatureTestSuite {
protected:
    // Packs the package and unpacks it into a fresh folder; the bundle's path.
    fs::path PackAndUnpack(const TestSupport::RuntimePackage& package, bool sign)
    {
        // Kept in a local variable because PackRuntime takes a pointer to it, which has to stay
        // valid for the whole call.
        const auto identity = Identity("maker");
        const fs::path archive = m_folder.Path() / "runtime.zip";
        TestSupport::PackRuntime(package, sign ? &identity : nullptr, archive);
        const fs::path out = m_folder.Path() / "out";
        // Without this, a second call in the same test would unpack over the files of the first.
        fs::remove_all(out);
        // EXPECT rather than ASSERT, as GoogleTest's ASSERT macros return without a value and
        // cannot be used in a function that returns a path.
        EXPECT_TRUE(Platform::Zip::Extract(archive.string(), out.string(),
            {std::uint64_t{1} << 30, std::uint64_t{1} << 20,
                {}}).has_value());
        return out / (package.name + ".app");
    }

    TestSupport::TempFolder m_folder;
};

// Follows one signed runtime through its whole life: unpacked and verified, started with a script,
// heard on the bus, asked a question, told to close, and finally checked against its own record
// file.
TEST_F(PackRuntimeTest, SignedRuntimeVerifiesStartsAndCloses)
{
    const fs::path bundle = PackAndUnpack(TestSupport::RuntimePackage("1.2.3.4"), true);
    const fs::path executable = bundle / "Contents/MacOS/Corvane";
    EXPECT_TRUE(Security::VerifyAppSignature(Base::FilePath(bundle.string())).has_value());
    EXPECT_EQ(fs::status(executable).permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_THAT(TestSupport::ReadFileText(bundle / "Contents/Info.plist"), HasSubstr("com.corvane.corvane"));

    // Has to be ready before the runtime starts, because the script sends to this path as soon as
    // it runs.
    TestSupport::BusPeer manager((m_folder.Path() / "manager").string());
    ASSERT_TRUE(manager.IsReady());
    const fs::path record = m_folder.Path() / "record";
    const fs::path script = m_folder.Path() / "script";
    const std::string lines[] = {
        "# a runtime that starts one application",
        "record " + record.string(),
        "listen " + (m_folder.Path() / "runtime-${pid}").string(),
        "answer",
        "event " + manager.Path() + " started",
        "send " + manager.Path() + " {\"messageId\":\"hello-${pid}\",\"payload\":{\"v\":\"${version}\"}}",
    };
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    TestSupport::WriteFileText(script, text);
    // Set before the start, so that the child inherits it. The variable holds the script's path,
    // not its text.
    const TestSupport::ScopedEnvironment environment({{TestSupport::kRuntimeScriptVariable, script.c_str()}});
    TestSupport::ScopedChildProcesses children;
    Platform::ChildProcess* runtime =
        children.Start(executable, {std::string("--startup-url=") + kStartupUrl, "--version-keyword=stable"});
    ASSERT_NE(runtime, nullptr);
    const std::string pid = std::to_string(runtime->Pid());
    // The same path the script's "listen" line yields once ${pid} is filled in; it serves both as
    // the address to send to and as the sender's name in front of each received message.
    const std::string runtimePath = (m_folder.Path() / ("runtime-" + pid)).string();

    // The peer serves each message on a thread of its own, so two messages
    // sent one after the other may come out in either order.
    const auto nextTwo = [&manager] {
        // A message that does not arrive becomes an empty string, so the matcher fails with a
        // readable difference instead of an empty optional being read.
        std::vector<std::string> messages;
        for (int i = 0; i < 2; ++i) {
            messages.push_back(manager.NextMessage().value_or(""));
        }
        return messages;
    };
    // The started event has number 1 in the runtime's own ids, while the scripted message keeps
    // the id written in the script. The closing messages below are expected as 2 and 3, so neither
    // that message nor the answer to q1 takes a number of this series.
    EXPECT_THAT(nextTwo(),
        UnorderedElementsAre(runtimePath + ":S:{\"messageId\":\"runtime-" + pid +
                "-1\",\"topic\":\"application-event\",\"payload\":{\"type\":\"started\",\"data\":{\"uuid\":"
                "\"stand-in\",\"client\":{\"type\":\"stand-in\",\"version\":\"1.2.3.4\"},\"parentApp\":{}},"
                "\"sourceUrl\":"
                "\"http://127.0.0.1/app \\\"one\\\".json\",\"runtimeVersion\":\"1.2.3.4\",\"processId\":" +
                pid + "}}",
            runtimePath + ":S:{\"messageId\":\"hello-" + pid + "\",\"payload\":{\"v\":\"1.2.3.4\"}}"));
    EXPECT_EQ(manager.Command("send " + runtimePath +
                  " none {\"messageId\":\"q1\",\"topic\":\"system\",\"payload\":{\"action\":\"get-x\"}}"),
        "sent ok");
    // Only one message is due here, so order is no concern. It must be taken before the close
    // request, or the next pair read would start with this answer.
    const auto answer = manager.NextMessage();
    ASSERT_TRUE(answer.has_value());
    EXPECT_THAT(*answer, HasSubstr("\"responseToMessageId\":\"q1\""));

    EXPECT_EQ(manager.Command("send " + runtimePath +
                  " none {\"messageId\":\"q2\",\"broadcast\":true,\"topic\":\"application\",\"payload\":"
                  "{\"action\":\"close-app\",\"sourceUrl\":\"http://127.0.0.1/app.json\",\"uuid\":\"u\"}}"),
        "sent ok");
    const std::string prefix = runtimePath + ":S:{\"messageId\":\"runtime-" + pid;
    // The numbers show the order in which the runtime made the two messages; their arrival order
    // stays open, hence the unordered match.
    EXPECT_THAT(nextTwo(),
        UnorderedElementsAre(StartsWith(prefix +
                                 "-2\",\"topic\":\"application\",\"payload\":{\"action\":\"close-"
                                 "app-requested\",\"sourceUrl\":\"http://127.0.0.1/app.json\""),
            StartsWith(prefix +
                "-3\",\"topic\":\"application-event\",\"payload\":{\"type\":\"closed\","
                "\"isClosing\":true,\"sourceUrl\":\"http://127.0.0.1/app.json\"")));
    // The exit status, the vanished bus path and the record's end are final only after the process
    // is gone, so the wait comes before those checks.
    ASSERT_TRUE(runtime->WaitForExit(10000));
    EXPECT_EQ(runtime->ExitStatus(), 0);
    EXPECT_FALSE(fs::exists(runtimePath));

    const auto recorded = TestSupport::ReadRuntimeRecord(record);
    ASSERT_EQ(recorded.size(), 1u);
    const TestSupport::RecordedRuntime& only = recorded.at(runtime->Pid());
    // The first argument is the executable's path, as in argv; the URL follows with its space and
    // quotes unchanged.
    EXPECT_THAT(only.arguments,
        ElementsAre(executable.string(), std::string("--startup-url=") + kStartupUrl, "--version-keyword=stable"));
    // ASSERT guards the index below. The two entries are the manager's requests, q1 and then q2.
    ASSERT_EQ(only.received.size(), 2u);
    EXPECT_THAT(only.received[1], StartsWith(manager.Path() + ":S:{\"messageId\":\"q2\""));
    EXPECT_EQ(only.end, "exit 0");
}

TEST_F(PackRuntimeTest, UnsignedStandaloneBundle)
{
    const fs::path bundle = PackAndUnpack(TestSupport::RuntimePackage("22.1.0.7", "Viewer"), false);
    EXPECT_TRUE(Security::VerifyAppSignature(Base::FilePath(bundle.string())).has_error());
    const auto version =
        StandaloneApp::GetRuntimeVersionFromInfoPlist(Base::FilePath((bundle / "Contents/MacOS/Viewer").string()));
    ASSERT_TRUE(version.has_value()) << version.get_error();
    EXPECT_EQ(version.get_value(), Base::FixedVersion(22, 1, 0, 7));
}

// Runs the same bundle once for each way a script can end it, and compares the status the parent
// sees with the end the runtime recorded.
TEST(StandInRuntimeTest, EndsAsScripted)
{
    struct Case {
        std::string script;
        int status;
        std::string recorded;
    };
    // Death by a signal is reported as 128 plus its number, the shell's convention: KILL gives 137
    // and 15 gives 143. The script may give a signal by name or number, but the record has the
    // number. SIGKILL cannot be caught, so that end has to be recorded before the signal is
    // raised.
    const Case cases[] = {
        {"sleep 20\nexit 7\n", 7, "exit 7"},
        {"signal KILL\n", 128 + 9, "signal 9"},
        {"signal 15\n", 128 + 15, "signal 15"},
    };
    TestSupport::TempFolder folder;
    const fs::path executable = TestSupport::WriteRuntimeBundle(folder.Path(), TestSupport::RuntimePackage("1.2.3.4")) /
        "Contents/MacOS/Corvane";
    const fs::path script = folder.Path() / "script";
    // The variable is set once and keeps naming the same path; each pass only rewrites the file
    // behind it.
    const TestSupport::ScopedEnvironment environment({{TestSupport::kRuntimeScriptVariable, script.c_str()}});
    for (const Case& item : cases) {
        SCOPED_TRACE(item.script);
        const fs::path record = folder.Path() / "record";
        // Starts each pass without the previous runtime's entry. In the first pass there is no
        // file yet, which fs::remove reports by returning false, not by throwing.
        fs::remove(record);
        TestSupport::WriteFileText(script, "record " + record.string() + "\n" + item.script);
        TestSupport::ScopedChildProcesses children;
        Platform::ChildProcess* runtime = children.Start(executable, {"--startup-url=http://a/b"});
        ASSERT_NE(runtime, nullptr);
        ASSERT_TRUE(runtime->WaitForExit(10000));
        EXPECT_EQ(runtime->ExitStatus(), item.status);
        const auto recorded = TestSupport::ReadRuntimeRecord(record);
        // Checked first because at() would throw for a process that left no entry.
        ASSERT_EQ(recorded.count(runtime->Pid()), 1u);
        EXPECT_THAT(
            recorded.at(runtime->Pid()).arguments, ElementsAre(executable.string(), "--startup-url=http://a/b"));
        EXPECT_EQ(recorded.at(runtime->Pid()).end, item.recorded);
    }
}

// Tests read the record while runtimes write it: read up to any byte of
// what a runtime wrote, its arguments are all there or none are.
TEST(StandInRuntimeTest, ARecordReadUpToAnyByteHoldsAllOfARuntimesArgumentsOrNone)
{
    TestSupport::TempFolder folder;
    const fs::path executable = TestSupport::WriteRuntimeBundle(folder.Path(), TestSupport::RuntimePackage("1.2.3.4")) /
        "Contents/MacOS/Corvane";
    const fs::path script = folder.Path() / "script";
    const fs::path record = folder.Path() / "record";
    TestSupport::WriteFileText(script, "record " + record.string() + "\nexit 0\n");
    const TestSupport::ScopedEnvironment environment({{TestSupport::kRuntimeScriptVariable, script.c_str()}});
    const std::vector<std::string> arguments = {
        "--startup-url=http://a/b", "--version-keyword=stable", "--user-app-config-args=a=1&b=2"};
    TestSupport::ScopedChildProcesses children;
    Platform::ChildProcess* runtime = children.Start(executable, arguments);
    ASSERT_NE(runtime, nullptr);
    ASSERT_TRUE(runtime->WaitForExit(10000));
    // The record lists the executable's path ahead of the arguments passed to Start, so the
    // expected list does too.
    std::vector<std::string> all = {executable.string()};
    all.insert(all.end(), arguments.begin(), arguments.end());

    const std::string text = TestSupport::ReadFileText(record);
    const fs::path prefix = folder.Path() / "prefix";
    // The bound is inclusive: a record of n bytes is tried at n + 1 lengths, from the empty file
    // to the complete one.
    for (std::size_t size = 0; size <= text.size(); ++size) {
        TestSupport::WriteFileText(prefix, text.substr(0, size));
        const auto recorded = TestSupport::ReadRuntimeRecord(prefix);
        // find() and not at(), since a short prefix may not mention the runtime at all; that
        // counts as having no arguments.
        const auto found = recorded.find(runtime->Pid());
        const std::vector<std::string> read =
            found == recorded.end() ? std::vector<std::string>{} : found->second.arguments;
        EXPECT_TRUE(read.empty() || read == all) << size << " bytes: " << testing::PrintToString(read);
    }
    // The loop alone would also pass if the arguments were never recorded, so the complete record
    // has to hold them.
    EXPECT_EQ(TestSupport::ReadRuntimeRecord(record).at(runtime->Pid()).arguments, all);
}

}  // namespace
