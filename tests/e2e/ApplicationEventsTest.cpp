// What stand-in runtimes report of their applications reaches the real
// program: "started" gives each application its endpoint, a closing
// application has its service closed through its runtime, "crashed" and
// "load-error" remove an application (the second answered), "closed" marks a
// closing runtime Stopping, and a "cleanup" is carried out, confined to the
// runtimes' folders, once that runtime has stopped.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FileText.h"
#include "ProgramRuns.h"
#include "RunLoopUntil.h"
#include "RuntimeRecord.h"
#include "StandInApplication.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

using TestSupport::kTimeout;

class ApplicationEventsTest : public testing::Test {
protected:
    ApplicationEventsTest() { m_standIn.Trust(m_bundle); }

    // A manifest at /files/<name>.json run by the stand-in, with the
    // services (JSON objects, comma-separated); its URL.
    std::string Serve(const std::string& name, const std::string& services = "")
    {
        const TestSupport::ReleaseServer& server = m_runs.Server();
        TestSupport::WriteFileText(server.FilesFolder() / (name + ".json"),
            R"({"runtime": {"version": "stable"}, "runtimeAssetsUrl": ")" + server.HttpUrl("/release/") +
                R"(", "startup_app": {"name": ")" + name + R"(", "uuid": ")" + name + R"(", "url": ")" +
                server.HttpUrl("/files/index.html") + R"("}, "services": [)" + services + "]}");
        return server.HttpUrl("/files/" + name + ".json");
    }
    static std::string Service(const std::string& name, const std::string& url, bool relaunchOnClose)
    {
        return R"({"name": ")" + name + R"(", "manifestUrl": ")" + url + R"(", "relaunchOnClose": )" +
            (relaunchOnClose ? "true" : "false") + "}";
    }

    bool LogShows(const std::string& text) const
    {
        return TestSupport::RunLoopUntil([&] { return m_runs.ProgramLog().find(text) != std::string::npos; }, kTimeout);
    }

    // The stand-in that runs the manifest URL, once it has recorded its
    // start.
    pid_t StandInOf(const std::string& url) const
    {
        pid_t found = 0;
        TestSupport::RunLoopUntil(
            [&] {
                for (const auto& [pid, runtime] : TestSupport::ReadRuntimeRecord(m_standIn.RecordFile())) {
                    for (const std::string& argument : runtime.arguments) {
                        if (argument == "--startup-url=" + url) {
                            found = pid;
                        }
                    }
                }
                return found != 0;
            },
            kTimeout);
        return found;
    }

    TestSupport::ProgramRuns m_runs;
    const fs::path m_bundle = TestSupport::ProgramRuns::CopyBundle(m_runs.Home() / "Apps");
    TestSupport::StandInApplication m_standIn{m_runs, m_runs.Home() / "stand-in"};
};

TEST_F(ApplicationEventsTest, EventsOfStandInRuntimesDriveTheProgram)
{
    const std::string service = Serve("events-service");
    const std::string crashing = Serve("events-crash");
    const std::string failing = Serve("events-load");
    const std::string app = Serve("events-app",
        Service("svc", service, true) + "," + Service("crash", crashing, false) + "," +
            Service("load", failing, false));
    const fs::path sockets = m_runs.Home() / "sockets";
    fs::create_directories(sockets);
    // A folder in the runtimes' user-data folder and one elsewhere.
    const fs::path userData = m_runs.DataFolder().parent_path() / "events-cleanup";
    const fs::path marker = m_runs.Home() / "marker";
    fs::create_directories(userData / "inside");
    fs::create_directories(marker);
    const fs::path closeNow = m_runs.Home() / "close-now";
    const std::string program = (m_runs.FixedTemporaryFolder() / "CorvaneQEL_Messaging").string();
    m_standIn.SetScript("record " + m_standIn.RecordFile().string() + "\n" + "listen " + sockets.string() +
        "/${pid}.sock\n" + "event " + program + " started\n" + "only events-crash event " + program + " crashed\n" +
        "only events-load event " + program + " load-error\n" + "only events-app send " + program +
        R"( {"topic":"cleanup","payload":{"processId":${pid},"folders":[{"name":")" + userData.string() +
        R"("},{"name":")" + marker.string() + R"("}]}})" + "\n" + "only events-app event " + program + " ready\n" +
        "only events-app await " + closeNow.string() + "\n" + "only events-app event " + program + " closed\n" +
        "only events-app exit 0\n");

    m_runs.Start({"--no-ui", "--disable-self-install", "--config=" + app}, m_bundle);
    const pid_t appPid = StandInOf(app);
    const pid_t servicePid = StandInOf(service);
    const pid_t crashPid = StandInOf(crashing);
    const pid_t loadPid = StandInOf(failing);
    ASSERT_TRUE(appPid && servicePid && crashPid && loadPid) << m_runs.ProgramLog();
    const auto socketOf = [&](pid_t pid) { return (sockets / (std::to_string(pid) + ".sock")).string(); };
    // "0x" and eight upper-case hexadecimal digits.
    const auto hex = [](pid_t pid) {
        char text[16];
        std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(pid));
        return std::string(text);
    };

    // "started" sets each endpoint.
    for (const auto& [url, pid] : std::map<std::string, pid_t>{{app, appPid}, {service, servicePid}}) {
        EXPECT_TRUE(LogShows("'" + url + "' -> " + socketOf(pid))) << url;
    }
    // The relaunching service is registered for relaunch with its runtime.
    EXPECT_TRUE(LogShows("RUNTIME_MONITOR | RegisterRelaunchOnAppClose for process ID " + hex(servicePid)));
    EXPECT_TRUE(LogShows(crashing + ": Started -> Failed[Crashed] Core reported application crash"));
    EXPECT_TRUE(LogShows("Core reported app '" + crashing + "' state as 'crashed'"));
    EXPECT_TRUE(LogShows(failing + ": Started -> Failed[CoreLoadError] Load error: Unknown error"));
    EXPECT_TRUE(TestSupport::RunLoopUntil(
        [&] {
            const auto record = TestSupport::ReadRuntimeRecord(m_standIn.RecordFile());
            for (const std::string& received : record.at(loadPid).received) {
                if (received.find(R"("payload":{"action":"load-error-response","dismissErrorDialogs":false})") !=
                    std::string::npos) {
                    return true;
                }
            }
            return false;
        },
        kTimeout))
        << m_runs.ProgramLog();
    EXPECT_TRUE(LogShows("RUNTIME_MONITOR | AddCleanerForProcessId - process id: " + hex(appPid)));

    // The application closes with its runtime: the runtime is Stopping, and
    // the service is asked to close, which its runtime takes.
    TestSupport::WriteFileText(closeNow, "");
    EXPECT_TRUE(LogShows("SetProcessState - " + hex(appPid) + ": Started -> Stopping"));
    EXPECT_TRUE(LogShows("VERBOSE | Sending close-app message for app: " + service + "; uuid: events-service"));
    const std::string requested = "App: " + service + "; acknowledged our close-app message";
    EXPECT_TRUE(LogShows(requested));
    EXPECT_TRUE(TestSupport::RunLoopUntil(
        [&] { return TestSupport::ReadRuntimeRecord(m_standIn.RecordFile()).at(servicePid).end == "exit 0"; },
        kTimeout));
    const std::map<pid_t, TestSupport::RecordedRuntime> record = TestSupport::ReadRuntimeRecord(m_standIn.RecordFile());
    ASSERT_EQ(record.at(servicePid).received.size(), 1u);
    EXPECT_THAT(record.at(servicePid).received[0], HasSubstr(R"("action":"close-app")"));
    // Its answer is only logged: nothing more goes to the service's runtime.
    const std::string log = m_runs.ProgramLog();
    std::size_t outgoing = 0;
    for (std::size_t at = log.find("Outgoing Message to " + socketOf(servicePid)); at != std::string::npos;
         at = log.find("Outgoing Message to " + socketOf(servicePid), at + 1)) {
        ++outgoing;
    }
    EXPECT_EQ(outgoing, 1u);
    std::size_t lines = 0;
    for (std::size_t at = log.find(requested); at != std::string::npos; at = log.find(requested, at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 1u);

    // Once the application's runtime has stopped, its cleanup runs: the
    // folder in the user-data folder goes, the marker stays.
    EXPECT_TRUE(TestSupport::RunLoopUntil([&] { return !fs::exists(userData); }, kTimeout)) << m_runs.ProgramLog();
    EXPECT_TRUE(LogShows("Error when cleaning up directories for process " + hex(appPid)));
    EXPECT_TRUE(fs::exists(marker));
}

}  // namespace
