#pragma once

// The application shell: the process entry, the launch of the desktop
// application on the UI thread, the logic thread that runs the program, the
// exit code, and links handed to the program.
//
// Guarantees:
// - One shell object per process; a second one is reported as an assertion
//   ("s_instance == nullptr") and then becomes the instance.
// - When launching has finished, the logic thread runs InitInstance, then,
//   unless start-up failed or an exit was asked for meanwhile, its run loop
//   until Quit, then ExitInstance, and ends the process. The exit code is the
//   non-zero result of InitInstance unless Quit gave a non-zero code first,
//   else the code given to Quit. The program log and the standard streams are
//   flushed and the process ends through std::quick_exit: no static
//   destructor runs under the threads still working.
// - A terminate request (SIGTERM, SIGINT, SIGHUP) logs "Terminating QEL.",
//   removes the files of the process's message bus sockets and ends the
//   process with code 0 the same way; ExitInstance does not run.
// - A link that arrives after launching reaches HandleCvnLinkLaunch on the UI
//   thread. A link that started the program starts it again with
//   "--config=<link>" (unless "--config" already has a value), and with
//   "--wait-for-parent=<this process id>" when this process holds the
//   single-instance lock; this process then terminates without starting the
//   logic thread.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "Utils/Base/CommandLine.h"

class GURL;

namespace Platform {
class RunLoop;
}

namespace Utils::Application {

class MacApplication {
public:
    MacApplication();
    virtual ~MacApplication();

    MacApplication(const MacApplication&) = delete;
    MacApplication& operator=(const MacApplication&) = delete;

    static MacApplication* GetInstance();
    // The process entry, called by main on the process's first thread, which
    // becomes the UI thread. Never returns.
    static int Main(MacApplication* app, int argc, char** argv);

    // The logic thread's body. Never returns: it ends the process.
    virtual void Run();
    // 0 when start-up succeeded and the program keeps running. Logic thread.
    virtual int InitInstance() = 0;
    // Logic thread.
    virtual void ExitInstance() = 0;
    // A link that arrived after launching. UI thread.
    virtual void HandleCvnLinkLaunch(const GURL& url) = 0;
    // Whether this process holds the single-instance lock. UI thread.
    virtual bool HoldsSingleInstanceLock() const = 0;

    // Ends the logic thread's run loop with the exit code; any thread, does
    // not wait.
    void Quit(int exitCode);
    // A link handed to the program. UI thread.
    void HandleCustomProtocolRequest(const std::string& url);
    // Makes the process-wide parsed command line from the shell's own.
    void InitCommandLineInfo();

protected:
    // The code the process will end with, as far as it is known.
    int GetExitCode() const { return m_exitCode; }

private:
    friend class AppDelegate;

    [[noreturn]] void EndProcess();

    static MacApplication* s_instance;

    // The program's arguments from main, without the links. UI thread until
    // the logic thread starts, then the logic thread.
    Base::CommandLine m_cmd;
    std::atomic<int> m_exitCode{0};
    bool m_isLaunched = false;
    // Guards m_logicLoop, set by the logic thread and read by Quit on any thread.
    std::mutex m_logicLoopMutex;
    std::shared_ptr<Platform::RunLoop> m_logicLoop;
};

}  // namespace Utils::Application
