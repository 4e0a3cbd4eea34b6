// The runtime monitor with the real registries and relauncher, on the logic
// thread's real run loop, watching stand-in runtimes launched as a launch
// does (LaunchProcess, LaunchedRuntimes::Keep, MonitorProcess) from a
// runtimes folder of the test's own. The quit task reaches the test's host.

#include "Runtime/RuntimeMonitorMac.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/AppRegistryImpl.h"
#include "AppObjectHost.h"
#include "FileText.h"
#include "LogicThreadDeath.h"
#include "MessageBus/EndpointIdRegistryImpl.h"
#include "PackRuntime.h"
#include "ReleaseServer.h"
#include "RunLoopUntil.h"
#include "Runtime/AppRelauncherDelegate.h"
#include "Runtime/LaunchedRuntimes.h"
#include "Runtime/QelKeepAliveRegistry.h"
#include "Runtime/RuntimeAppClosedEventsHandler.h"
#include "Runtime/RuntimeProcessRegistryImpl.h"
#include "Runtime/WorkerThread.h"
#include "ScopedEnvironment.h"
#include "Services/RemoveAppManager.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "Utils/Paths/PathProviderFactory.h"
#include "Utils/Process/Process.h"

namespace QEL {
namespace {

const Base::FixedVersion kVersion(1, 2, 3, 4);

// Each Stopped the registry reports, by process id.
class StoppedCounter : public Runtime::RuntimeProcessRegistryObserver {
public:
    // Keyed by process id, so a runtime reported twice shows as 2 under its own pid and is not
    // hidden in a total.
    void OnProcessStateChanged(Process::ProcessState state, Process::RuntimeProcessDetails details) override
    {
        if (state == Process::ProcessState::Stopped) {
            ++stopped[details.pid.get()];
        }
    }
    std::map<int, int> stopped;
};

// A removal manager that tells whether a removal is queued as the test says.
class QueuedRemovals : public RemoveAppManager {
public:
    // Keeps a reference, not a copy, so a test can switch the answer after the service was built;
    // the flag has to outlive this object.
    explicit QueuedRemovals(const bool& inProgress) : m_inProgress(inProgress) { }
    void StartRemoval(const std::wstring&, const Base::CommandLine&, ApplicationsUninstallController*, bool) override {
    }
    bool IsRemovalInProgress() override { return m_inProgress; }
    void QueueRemoval(const std::wstring&, const Base::CommandLine&, ApplicationsUninstallController*, bool) override {
    }
    void ShowRemovalWarning(const std::string&, bool) override { }

private:
    const bool& m_inProgress;
};

struct StandIn {
    util::SerializableProcessHandle handle;
    pid_t pid;
};

class RuntimeMonitorMacTest : public testing::Test {
protected:
    RuntimeMonitorMacTest()
    {
        TestSupport::WriteRuntimeBundle(
            m_folder.Path() / "runtimes" / kVersion.ToString(), TestSupport::RuntimePackage(kVersion.ToString()));
        m_processes.AddObserver(&m_stopped);
    }
    ~RuntimeMonitorMacTest() override
    {
        for (const auto& process : m_outside) {
            static_cast<void>(process->Terminate(Base::TimeDelta::FromSeconds(10)));
        }
        m_monitor.reset();
        m_processes.RemoveObserver(&m_stopped);
    }

    // The program as the monitor sees it: the state cache, what holds the
    // quit and the quit, which the test records.
    RuntimeHost Host()
    {
        // The functions read the fixture at each call, so a value a test changes later, such as
        // m_appsBeingLoaded = 1, counts at the next termination.
        return RuntimeHost{
            .applications = &m_host,
            .cache = [this] { return m_host.host.cache; },
            .countAppsBeingLoaded = [this] { return m_appsBeingLoaded; },
            .isWorkerThreadWorking = [this] { return m_worker.IsWorking(); },
            .quit = [this](int code) { m_quits.push_back(code); },
        };
    }

    // A stand-in of the runtimes folder playing the script, started as a
    // launch starts it and kept for the monitor.
    StandIn Launch(const std::string& script)
    {
        const std::filesystem::path file = m_folder.Path() / ("script" + std::to_string(m_scripts++));
        TestSupport::WriteFileText(file, script);
        // Must stay in scope across LaunchProcess, since the child gets the script's path through
        // the environment it is started with.
        const TestSupport::ScopedEnvironment environment({{"QEL_TEST_RUNTIME_SCRIPT", file.c_str()}});
        const std::filesystem::path bundle = m_folder.Path() / "runtimes" / kVersion.ToString() / "Corvane.app";
        std::unique_ptr<Base::Process> process =
            LaunchProcess(Base::CommandLine::FromTokens({bundle.wstring()}), std::nullopt);
        EXPECT_TRUE(process->IsValid());
        // Read before the pointer is moved into Keep; afterwards process is null.
        const pid_t pid = process->GetPid().get();
        return {LaunchedRuntimes::Keep(std::move(process)), pid};
    }

    StandIn Monitor(const std::string& script)
    {
        const StandIn standIn = Launch(script);
        m_monitor->MonitorProcess(standIn.handle, kVersion);
        return standIn;
    }

    // Runs the logic thread until the log holds the text count times (a
    // loaded machine may take long to start and end fifty stand-ins), then
    // for a moment more.
    bool RunUntilLogged(const std::string& text, int count = 1)
    {
        // The count covers the whole log since the test began, so a text that was logged before
        // needs a higher one: waiting for its second record takes count 2.
        const bool logged =
            TestSupport::RunLoopUntil([&] { return m_log.Count(text) >= count; }, std::chrono::seconds(60));
        // The predicate never holds, so this runs the loop for the full 100 ms; it lets the
        // records that follow the awaited one arrive, and an unwanted quit show itself.
        TestSupport::RunLoopUntil([] { return false; }, std::chrono::milliseconds(100));
        return logged;
    }

    // The monitor's and the registry's messages from the first that contains
    // the text on.
    std::vector<std::string> MessagesFrom(const std::string& text) const
    {
        std::vector<std::string> messages;
        for (const std::string& message : m_log.Messages()) {
            // Once the first match is in the list, the non-empty test lets each later message of
            // the two categories through, whatever its text.
            if ((message.starts_with("RUNTIME_MONITOR | ") || message.starts_with("RUNTIME_PROCESS_REGISTRY | ")) &&
                (!messages.empty() || message.find(text) != std::string::npos)) {
                messages.push_back(message);
            }
        }
        return messages;
    }

    TestSupport::TestLog m_log;
    TestSupport::TempFolder m_folder;
    ScopedTestingFactory m_paths{
        Paths::PathProviderFactory::GetInstance(), [this] {
            auto paths = std::make_unique<Paths::PathProviderImpl>();
            paths->Set(Paths::Path::RUNTIME_INSTALLATIONS_DIR, Base::FilePath(m_folder.Path() / "runtimes"));
            return paths;
        }};
    bool m_removalInProgress = false;
    ScopedTestingFactory m_removals{RemoveAppManagerFactory::GetInstance(),
        [this] { return std::make_unique<QueuedRemovals>(m_removalInProgress); }};
    TestSupport::AppObjectHost m_host;
    Runtime::RuntimeProcessRegistryImpl m_processes;
    Runtime::QelKeepAliveRegistryImpl m_keepAlives;
    Runtime::AppRelauncherImpl m_relauncher{std::make_unique<Runtime::AppRelauncherDelegate>(&m_host)};
    StoppedCounter m_stopped;
    std::size_t m_appsBeingLoaded = 0;
    WorkerThread m_worker{[] { return true; }};
    // The exit code of each quit.
    std::vector<int> m_quits;
    // Comes after the registries, the relauncher, the worker and m_quits, because it holds
    // pointers to them or reaches them through Host(). An optional, so that a test can replace it
    // and the destructor can end it early.
    std::optional<RuntimeMonitorMac> m_monitor{std::in_place, &m_relauncher, &m_processes, &m_keepAlives, Host()};
    // Stand-ins the monitor was not handed.
    std::vector<std::unique_ptr<Base::Process>> m_outside;
    int m_scripts = 0;
};

TEST_F(RuntimeMonitorMacTest, TheOnlyRuntimeEndingQuitsWithCodeZero)
{
    for (const char* ending : {"exit 0", "exit 3", "signal KILL"}) {
        SCOPED_TRACE(ending);
        // A fresh monitor for each ending, because one monitor quits at most once in its life and
        // the second round would otherwise wait in vain.
        m_monitor.emplace(&m_relauncher, &m_processes, &m_keepAlives, Host());
        m_quits.clear();
        const std::string closing = "RUNTIME_MONITOR | Closing QEL";
        // The log is kept across the rounds: in the second one the closing text already counts 1,
        // so the wait is for 2.
        const int closedBefore = m_log.Count(closing);
        const StandIn standIn = Monitor(std::string("sleep 100\n") + ending + "\n");
        ASSERT_TRUE(RunUntilLogged(closing, closedBefore + 1));
        EXPECT_EQ(m_quits, std::vector<int>{0});

        const std::string details =
            "[PID: " + util::SerializableProcessId(standIn.pid).ToHexString() + ", version: 1.2.3.4]";
        // The order matters as much as the texts: the monitor's own checks come first, then the
        // observer's search for other runtimes, then the two posted tasks, Stopped before the
        // quit.
        const std::vector<std::string> expected{"RUNTIME_MONITOR | Termination event for Runtime process " + details,
            "RUNTIME_MONITOR | Updating last access time for runtime version 1.2.3.4",
            "RUNTIME_MONITOR | IsAnyAppRegisteredForRuntime -  process ID " +
                util::SerializableProcessId(standIn.pid).ToHexString(),
            "RUNTIME_MONITOR | IsAnyAppRegisteredForRuntime for process ID " +
                util::SerializableProcessId(standIn.pid).ToHexString() + " - no apps scheduled for relaunching",
            "RUNTIME_MONITOR | There is no running runtime processes",
            "RUNTIME_MONITOR | No Runtime processes detected",
            "RUNTIME_MONITOR | No more Runtime processes to watch; stopping Runtime monitor",
            "RUNTIME_PROCESS_REGISTRY | SetProcessState - " + util::SerializableProcessId(standIn.pid).ToHexString() +
                ": Started -> Stopped",
            closing};
        const std::vector<std::string> from = MessagesFrom("Termination event for Runtime process " + details);
        ASSERT_GE(from.size(), expected.size());
        EXPECT_EQ(std::vector<std::string>(from.begin(), from.begin() + expected.size()), expected);
        EXPECT_EQ(m_stopped.stopped[standIn.pid], 1);
    }
}

TEST_F(RuntimeMonitorMacTest, WatchesEachHandleOnceAndTellsWhetherItMonitorsAny)
{
    EXPECT_FALSE(m_monitor->IsMonitoringAnyProcess());
    const StandIn first = Monitor("sleep 300\nexit 0\n");
    m_monitor->MonitorProcess(first.handle, kVersion);
    const StandIn second = Monitor("");
    EXPECT_TRUE(m_monitor->IsMonitoringAnyProcess());
    EXPECT_EQ(m_log.Count("Initializing Runtime monitor."), 1);
    EXPECT_EQ(m_log.Count("The process [PID: " + util::SerializableProcessId(first.pid).ToHexString() +
                  ", version: 1.2.3.4] is already monitored"),
        1);
    // Three calls but two handles: the repeated one returns before it reaches the registry.
    EXPECT_EQ(m_log.Count("NotifyProcessStarted - Adding"), 2);

    ASSERT_TRUE(RunUntilLogged("There exist 1 running runtime processes. Not quitting QEL."));
    // OnRuntimeTerminated alone writes this prefix; MonitorProcess says Observing instead. The one
    // record lists just the second pid, which shows that the ended runtime had left the table
    // before the remaining ones were counted.
    EXPECT_EQ(m_log.Count("Existing running runtimes: [PID: " + util::SerializableProcessId(second.pid).ToHexString() +
                  ", version: 1.2.3.4]"),
        1);
    EXPECT_TRUE(m_monitor->IsMonitoringAnyProcess());
    kill(second.pid, SIGKILL);
    ASSERT_TRUE(RunUntilLogged("Closing QEL"));
    EXPECT_FALSE(m_monitor->IsMonitoringAnyProcess());
}

TEST_F(RuntimeMonitorMacTest, AChildThatEndedBeforeItWasHandedOverIsHandled)
{
    const StandIn standIn = Launch("exit 0\n");
    // Ended, not yet collected.
    const std::string stat = "/proc/" + std::to_string(standIn.pid) + "/stat";
    // The state letter in the stat file follows the command name in parentheses, Z being a zombie.
    // Waiting for it makes sure that the end comes before MonitorProcess and not by chance after
    // it.
    ASSERT_TRUE(
        TestSupport::RunLoopUntil([&] { return TestSupport::ReadFileText(stat).find(") Z ") != std::string::npos; }));
    m_monitor->MonitorProcess(standIn.handle, kVersion);
    ASSERT_TRUE(RunUntilLogged("Closing QEL"));
    EXPECT_EQ(m_stopped.stopped[standIn.pid], 1);
}

TEST_F(RuntimeMonitorMacTest, WhatHoldsTheQuit)
{
    // A relaunch registration: the relaunch is queued.
    TestSupport::ReleaseServer server;
    const std::wstring url =
        TestSupport::AppObjectHost::Serve(server, "app.json", R"({"runtime": {"version": "1.2.3.4"}})");
    const auto app = m_host.Make(url);
    App::AppRegistryImpl appRegistry;
    MessageBus::EndpointIdRegistryImpl endpoints;
    RuntimeAppClosedEventsHandler handler(&m_host, &appRegistry, &m_processes, &endpoints, &m_relauncher, &*m_monitor,
        [](const std::wstring&) { return false; });
    // Launch, not Monitor: the registration needs the pid and has to be in place before the
    // monitor can handle the end, or the relauncher would find nothing and the quit would not be
    // held.
    const StandIn relaunched = Launch("sleep 100\nexit 0\n");
    m_relauncher.RegisterRelaunchOnAppClose(relaunched.pid, app->GetAppDescription());
    m_monitor->MonitorProcess(relaunched.handle, kVersion);
    ASSERT_TRUE(RunUntilLogged("The apps were found for relaunching; not quitting QEL."));
    ASSERT_TRUE(RunUntilLogged("TryRelaunchApp - "));
    handler.Shutdown();
    ASSERT_EQ(m_host.queued.size(), 1u);
    EXPECT_EQ(m_host.queued[0]->GetAppConfigUrl(), url);
    EXPECT_EQ(m_host.queued[0]->GetLoadOrigin(), App::LoadOrigin::AppRelaunch);

    // A keep-alive and a loading application: both lines, in order.
    m_keepAlives.AddKeepAlive();
    m_appsBeingLoaded = 1;
    Monitor("exit 0\n");
    // The relaunched runtime logged this line once already, so the keep-alive round is the second.
    ASSERT_TRUE(RunUntilLogged("There is no running runtime processes", 2));
    const std::vector<std::string> held = MessagesFrom("Runtime monitor has keep alives. Not quitting QEL.");
    ASSERT_GE(held.size(), 3u);
    EXPECT_EQ(held[1], "RUNTIME_MONITOR | 1 apps are being loaded. Not quitting QEL.");
    EXPECT_EQ(held[2], "RUNTIME_MONITOR | There is no running runtime processes");
    m_appsBeingLoaded = 0;
    m_keepAlives.RemoveKeepAlive();

    // A busy worker thread.
    WorkerThread& worker = m_worker;
    std::promise<void> release;
    worker.StartThread();
    // The task blocks on the promise, so the worker stays busy for as long as the test needs.
    // share() gives a future that can be copied, which keeps the lambda copyable.
    worker.PostTask({L"busy", [done = release.get_future().share()] { done.wait(); }});
    ASSERT_TRUE(TestSupport::RunLoopUntil([&] { return worker.IsWorking(); }));
    Monitor("exit 0\n");
    ASSERT_TRUE(RunUntilLogged("There are tasks processed by worker thread. Not quitting QEL."));
    release.set_value();
    worker.StopThread();

    // A queued removal.
    m_removalInProgress = true;
    Monitor("exit 0\n");
    // Fourth time: the relaunch, the keep-alive, the busy worker and now the removal each left the
    // table empty.
    ASSERT_TRUE(RunUntilLogged("There is no running runtime processes", 4));
    // The monitor has no removal check of its own, so here it does reach the observer, which holds
    // back before its stopping step.
    EXPECT_EQ(m_log.Count("No more Runtime processes to watch; stopping Runtime monitor"), 0);
    m_removalInProgress = false;

    EXPECT_EQ(m_log.Count("Closing QEL"), 0);
    EXPECT_TRUE(m_quits.empty());
}

TEST_F(RuntimeMonitorMacTest, ARuntimeRunningOutsideTheMonitorHoldsTheQuitUntilItEnds)
{
    const StandIn outside = Launch("");
    // Taken from the store without telling the monitor, so the runtime runs from the same folder
    // but is in neither the table nor the observer's list. The destructor ends it.
    m_outside.push_back(LaunchedRuntimes::Take(outside.handle));
    Monitor("exit 0\n");
    ASSERT_TRUE(RunUntilLogged(
        "Running Runtime processes detected; found pid: " + util::SerializableProcessId(outside.pid).ToHexString()));
    EXPECT_EQ(m_log.Count("Closing QEL"), 0);

    // The monitor gets no new process here; the end of the outside runtime by itself has to bring
    // the delayed quit.
    kill(outside.pid, SIGKILL);
    ASSERT_TRUE(RunUntilLogged("Closing QEL"));
    EXPECT_EQ(m_log.Count("Corvane application terminated"), 1);

    // After the quit no second quit is posted.
    Monitor("exit 0\n");
    // The first record belongs to the quit above. The observer gets as far as this step again, yet
    // the closing text still counts 1.
    ASSERT_TRUE(RunUntilLogged("No more Runtime processes to watch; stopping Runtime monitor", 2));
    EXPECT_EQ(m_log.Count("Closing QEL"), 1);
}

TEST_F(RuntimeMonitorMacTest, FiftyStandInsKilledAtRandomAreEachHandledOnce)
{
    constexpr int kCount = 50;
    std::vector<StandIn> standIns;
    for (int i = 0; i < kCount; ++i) {
        standIns.push_back(Monitor(""));
    }
    std::mt19937 random(std::random_device{}());
    std::shuffle(standIns.begin(), standIns.end(), random);
    for (const StandIn& standIn : standIns) {
        kill(standIn.pid, random() % 2 == 0 ? SIGKILL : SIGTERM);
        // About one time in four the loop runs for 0 to 19 ms, so some ends can be handled between
        // kills while others pile up.
        if (random() % 4 == 0) {
            TestSupport::RunLoopUntil([] { return false; }, std::chrono::milliseconds(random() % 20));
        }
    }
    ASSERT_TRUE(RunUntilLogged("Closing QEL"));
    EXPECT_EQ(m_log.Count("Termination event for Runtime process"), kCount);
    EXPECT_EQ(m_log.Count("Something went wrong"), 0);
    EXPECT_EQ(m_log.Count("Closing QEL"), 1);
    // Checked before the loop, because operator[] below adds a 0 for a pid that was never
    // reported.
    ASSERT_EQ(m_stopped.stopped.size(), static_cast<std::size_t>(kCount));
    for (const StandIn& standIn : standIns) {
        EXPECT_EQ(m_stopped.stopped[standIn.pid], 1);
    }
    EXPECT_FALSE(m_monitor->IsMonitoringAnyProcess());
}

using RuntimeMonitorMacDeathTest = RuntimeMonitorMacTest;

TEST_F(RuntimeMonitorMacDeathTest, ACallFromAnotherThreadIsCaught)
{
    if (!Threading::kLogicThreadChecksEnabled) {
        GTEST_SKIP() << "logic-thread checks are compiled out";
    }
    // The same call passes on the logic thread, so what is caught next is down to the thread
    // alone.
    EXPECT_FALSE(m_monitor->IsMonitoringAnyProcess());
    TestSupport::ExpectCaughtOffLogicThread(
        [this] { m_monitor->IsMonitoringAnyProcess(); }, "QEL::RuntimeMonitorMac::IsMonitoringAnyProcess");
}

}  // namespace
}  // namespace QEL
