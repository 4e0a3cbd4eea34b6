// Runtime arguments of a manifest that a shell-style expansion would obey:
// assignments that would put a library to preload into every later child
// and a proxy in front of the program's plain-HTTP requests, and a pattern
// that matches much of the file system. The runtime starts with them as
// written, its environment holds neither variable, and nothing reaches the
// proxy they name. A manifest's arguments read no variable of the person's
// environment but HOME, while the administrator's "runtimeArgs" read them
// all.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ProgramRuns.h"
#include "RuntimeRecord.h"
#include "ScopedEnvironment.h"
#include "StandInApplication.h"

namespace {

namespace fs = std::filesystem;

using testing::Contains;
using testing::HasSubstr;
using testing::IsSupersetOf;
using testing::Not;
using testing::StartsWith;

// A TCP listener on 127.0.0.1 that counts the connections made to it and
// closes each at once.
class CountingListener {
public:
    CountingListener()
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(m_fd, 16) != 0 || getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            if (m_fd >= 0) {
                close(m_fd);
            }
            throw std::runtime_error("CountingListener: cannot listen on 127.0.0.1");
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~CountingListener()
    {
        m_stop = true;
        m_thread.join();
        close(m_fd);
    }

    CountingListener(const CountingListener&) = delete;
    CountingListener& operator=(const CountingListener&) = delete;

    int Port() const { return m_port; }
    int Connections() const { return m_connections; }

private:
    void Serve()
    {
        while (!m_stop) {
            pollfd entry{m_fd, POLLIN, 0};
            if (poll(&entry, 1, 50) > 0) {
                const int client = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) {
                    ++m_connections;
                    close(client);
                }
            }
        }
    }

    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

class HostileArgumentsTest : public testing::Test {
protected:
    HostileArgumentsTest() { m_standIn.Trust(m_bundle); }

    // Starts the program on the manifest name whose runtime "arguments" are
    // text, and answers the process id and the record of the one runtime it
    // started, once that runtime listens (it keeps running); nullopt, with
    // a test failure, when no single runtime was started.
    std::optional<std::pair<pid_t, TestSupport::RecordedRuntime>> StartRuntime(
        const std::string& name, const std::string& text)
    {
        const std::string url = m_standIn.AddManifest(name, "stable", "", "", R"("arguments": ")" + text + "\"");
        const fs::path listening = m_runs.Home() / (name + ".sock");
        m_standIn.SetScript("record " + m_standIn.RecordFile().string() + "\nlisten " + listening.string() + "\n");
        m_run = &m_runs.Start({"--disable-self-install", "--config=" + url}, m_bundle);
        m_runs.WaitWhileWorking([&] { return fs::exists(listening) || !m_run->IsRunning(); });
        const auto record = TestSupport::ReadRuntimeRecord(m_standIn.RecordFile());
        EXPECT_EQ(record.size(), 1u) << m_runs.ProgramLog().substr(0, 20000);
        if (record.size() != 1) {
            return std::nullopt;
        }
        return *record.begin();
    }

    // Neither variable comes from the test's own environment.
    TestSupport::ScopedEnvironment m_unset{{{"LD_PRELOAD", nullptr}, {"http_proxy", nullptr}}};
    TestSupport::ProgramRuns m_runs;
    TestSupport::StandInApplication m_standIn{m_runs, m_runs.Home() / "stand-in"};
    const fs::path m_bundle = TestSupport::ProgramRuns::CopyBundle(m_runs.Home() / "Apps");
    // The run StartRuntime started last.
    TestSupport::ProgramRun* m_run = nullptr;
};

TEST_F(HostileArgumentsTest, ArgumentsThatWouldAssignOrGlobReachTheRuntimeAsWritten)
{
    CountingListener proxy;
    const std::vector<std::string> arguments = {
        "--z=${LD_PRELOAD:=" + (m_runs.Home() / "planted.so").string() + "}",
        "--y=${http_proxy:=http://127.0.0.1:" + std::to_string(proxy.Port()) + "}",
        "--g=/*/*/*/*/*",
    };
    std::string text;
    for (const std::string& argument : arguments) {
        text += (text.empty() ? "" : " ") + argument;
    }
    const auto runtime = StartRuntime("hostile", text);
    ASSERT_TRUE(runtime) << "proxy connections: " << proxy.Connections();
    const auto& [pid, recorded] = *runtime;
    EXPECT_THAT(recorded.arguments, IsSupersetOf(arguments));

    const std::vector<std::string> environment = TestSupport::EnvironmentOf(pid);
    ASSERT_FALSE(environment.empty());
    EXPECT_THAT(environment, Not(Contains(StartsWith("LD_PRELOAD="))));
    EXPECT_THAT(environment, Not(Contains(StartsWith("http_proxy="))));
    EXPECT_EQ(proxy.Connections(), 0);
    EXPECT_TRUE(m_run->IsRunning()) << m_runs.ProgramLog();
}

TEST_F(HostileArgumentsTest, AManifestReadsNoVariableButHomeWhileTheRegistryReadsThemAll)
{
    const std::string token = "token-5f0c1e";
    const std::string proxy = "http://tester:proxy-password@127.0.0.1:9";
    m_runs.SetVariable("API_TOKEN", token);
    for (const char* name : {"https_proxy", "HTTPS_PROXY"}) {
        m_runs.SetVariable(name, proxy);
    }
    // The program's own requests go to the local endpoint directly.
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        m_runs.SetVariable(name, "127.0.0.1");
    }
    m_runs.Configuration().SetText("", "runtimeArgs", "--r=$API_TOKEN --rp=${https_proxy} --rh=~/data");
    const auto runtime = StartRuntime("secrets", "--x=$API_TOKEN --y=${https_proxy} --h=$HOME --t=~/data");
    ASSERT_TRUE(runtime);
    const std::string home = m_runs.Home().string();
    EXPECT_THAT(runtime->second.arguments,
        IsSupersetOf(std::vector<std::string>{"--x=$API_TOKEN", "--y=${https_proxy}", "--h=" + home,
            "--t=" + home + "/data", "--r=" + token, "--rp=" + proxy, "--rh=" + home + "/data"}));
    EXPECT_TRUE(m_run->IsRunning()) << m_runs.ProgramLog();
}

// The bound on a manifest's arguments text holds for the text as written:
// the program's own switches, appended to it afterwards, never count against
// it. A text of exactly the bound reaches the runtime with the program's
// switch; one character more gives none of its switches, with the refusal's
// record, and still the program's switch.
constexpr std::size_t kArgumentsTextBound = 2'097'152;
const std::string kRefusal = "ERROR | PROCESS_UTILS | Failed to parse Runtime arguments: ";

// A text of size characters: "--m=1", then one switch repeated, so that what
// reaches the runtime's command line stays small.
std::string ArgumentsTextOf(std::size_t size)
{
    std::string text = "--m=1";
    while (text.size() + 8 <= size) {
        text += " --pad=x";
    }
    return text.append(size - text.size(), 'y');
}

TEST_F(HostileArgumentsTest, AManifestTextOfExactlyTheBoundReachesTheRuntimeWithTheProgramsSwitch)
{
    const auto runtime = StartRuntime("at-bound", ArgumentsTextOf(kArgumentsTextBound));
    ASSERT_TRUE(runtime);
    EXPECT_THAT(runtime->second.arguments, Contains("--m=1"));
    EXPECT_THAT(runtime->second.arguments, Contains(StartsWith("--log-app-unique-id=")));
    EXPECT_THAT(m_runs.ProgramLog(), Not(HasSubstr(kRefusal)));
}

TEST_F(HostileArgumentsTest, AManifestTextBeyondTheBoundIsRefusedAndTheProgramsSwitchStays)
{
    const auto runtime = StartRuntime("beyond-bound", ArgumentsTextOf(kArgumentsTextBound + 1));
    ASSERT_TRUE(runtime);
    EXPECT_THAT(runtime->second.arguments, Not(Contains("--m=1")));
    EXPECT_THAT(runtime->second.arguments, Contains(StartsWith("--log-app-unique-id=")));
    EXPECT_THAT(m_runs.ProgramLog(), HasSubstr(kRefusal + "the text has 2097153 characters, more than 2097152"));
}

}  // namespace
