// A program on the application shell for the shell's tests. What its
// start-up does is chosen by the environment:
//
//   QEL_SHELL_SCENARIO   report            InitInstance returns 102
//                        quit-then-fail    Quit(0), then InitInstance returns 1
//                        quit-during-start posts a closure to the logic thread,
//                                          Quit(5), then InitInstance returns 0
//                        run-till-quit     InitInstance returns 0; another
//                                          thread calls Quit(3) 200 ms later
//                        running-link      InitInstance hands a link to the
//                                          running program and returns 0; the
//                                          link calls Quit(0)
//                        wait              InitInstance returns 0
//   QEL_SHELL_HOLDS_LOCK "1": the program holds the single-instance lock
//   QEL_SHELL_OUTPUT     the folder whose "logs/qel.log" receives the log
//
// Every InitInstance first logs "init <pid> <shell command line>", then
// "started <arguments as read before main> should-acquire-mutex=<0|1>";
// ExitInstance logs "exit-instance", a link "link <url> ui-thread=<0|1>".
// The records have the category "SHELL_HELPER".

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <unistd.h>

#include "MacApplication.h"
#include "StartUp/StartUpUtil.h"
#include "Utils/Application/ApplicationCommandLine.h"
#include "Utils/Base/FilePath.h"
#include "Utils/CommandLine/CommandLineInfo.h"
#include "Utils/Log/LoggingManager.h"
#include "Utils/Log/QelLog.h"
#include "Utils/MatchPattern/url/GURL.h"
#include "platform/App/PlatformApp.h"
#include "platform/RunLoop/RunLoop.h"

namespace {

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

class ShellHelper : public Utils::Application::MacApplication {
public:
    // Read while the static objects are built, as the program's own lock
    // decision is.
    ShellHelper()
        : m_startArguments(Utils::Application::CommandLineFromProcessArguments()),
          m_shouldAcquireMutex(StartUp::ShouldAcquireMutex())
    {
    }

    int InitInstance() override
    {
        InitCommandLineInfo();
        QEL_LOG(INFO, "SHELL_HELPER") << "init " << getpid() << " " << CommandLineInfo::Get()->GetRawCommandLine();
        QEL_LOG(INFO, "SHELL_HELPER") << "started "
                                      << m_startArguments.AsString(Base::CommandLine::WithBinary::Yes, false)
                                      << " should-acquire-mutex=" << m_shouldAcquireMutex;
        const std::string scenario = Environment("QEL_SHELL_SCENARIO");
        if (scenario == "quit-then-fail") {
            Quit(0);
            return 1;
        }
        if (scenario == "quit-during-start") {
            Platform::RunLoop::Current()->Post([] { QEL_LOG(INFO, "SHELL_HELPER") << "logic loop ran"; });
            Quit(5);
            return 0;
        }
        if (scenario == "run-till-quit") {
            std::thread([this] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                QEL_LOG(INFO, "SHELL_HELPER") << "quit";
                Quit(3);
            }).detach();
            return 0;
        }
        if (scenario == "running-link") {
            Platform::PlatformApp::DeliverLinkForTesting("cvn://Host/app.json?x=1");
            return 0;
        }
        return scenario == "wait" ? 0 : 102;
    }

    void ExitInstance() override { QEL_LOG(INFO, "SHELL_HELPER") << "exit-instance"; }

    void HandleCvnLinkLaunch(const GURL& url) override
    {
        QEL_LOG(INFO, "SHELL_HELPER") << "link " << url.spec()
                                      << " ui-thread=" << (std::this_thread::get_id() == s_uiThread);
        Quit(0);
    }

    bool HoldsSingleInstanceLock() const override { return Environment("QEL_SHELL_HOLDS_LOCK") == "1"; }

    static inline std::thread::id s_uiThread;

private:
    const Base::CommandLine m_startArguments;
    const bool m_shouldAcquireMutex;
};

ShellHelper g_shell;

}  // namespace

int main(int argc, char** argv)
{
    ShellHelper::s_uiThread = std::this_thread::get_id();
    LoggingManager(Base::FilePath(Environment("QEL_SHELL_OUTPUT"))).Init(false, std::wstring(), true);
    return Utils::Application::MacApplication::Main(Utils::Application::MacApplication::GetInstance(), argc, argv);
}
