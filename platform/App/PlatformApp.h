#pragma once

// The desktop application object of the process: it owns the UI thread (the
// thread that calls Run, normally the process's first thread), reports the
// launch to the program and turns system requests to quit into one
// terminate road.
//
// Guarantees:
// - Run calls, on the UI thread and in this order: WillFinishLaunching, then
//   OpenLink for each launch-time link, then DidFinishLaunching; then it
//   performs the UI thread's run loop for the life of the process.
// - Links delivered later (DeliverLinkForTesting) reach OpenLink on the UI
//   thread, after the launch callbacks.
// - A terminate request (SIGTERM, SIGINT or SIGHUP to the process, or
//   Terminate) runs ShouldTerminate on the UI thread, then ends the process
//   with exit code 0 through std::quick_exit: static destructors and exit
//   handlers do not run, whatever other threads are doing.
// - There is no menu and no window of the application itself.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Platform {

class RunLoop;

// What the program answers to the application object. Every call is made on
// the UI thread.
class AppDelegate {
public:
    virtual ~AppDelegate() = default;

    virtual void WillFinishLaunching() = 0;
    // A cvn:// or cvns:// link handed to the program.
    virtual void OpenLink(const std::string& link) = 0;
    virtual void DidFinishLaunching() = 0;
    // The process ends with code 0 when this returns.
    virtual void ShouldTerminate() = 0;
};

// The arguments a process was started with, its links apart: a bare
// argument that begins with "cvn://" or "cvns://" (the scheme in any letter
// case), as a desktop file's "%u" hands one over, is a link. The first
// argument, the program, is never one.
struct LaunchArguments {
    std::vector<std::string> arguments;
    std::vector<std::string> links;
};
LaunchArguments SplitLaunchArguments(int argc, const char* const* argv);

class PlatformApp {
public:
    // Never returns. Called once, from main.
    [[noreturn]] static void Run(AppDelegate& delegate, const std::vector<std::string>& launchLinks);

    // Asks for the terminate road; any thread. On the UI thread it is taken
    // at once and the call does not return; from another thread it is
    // posted to the UI thread. Before Run it does nothing.
    static void Terminate();

    // Ends the process with the code at once: the standard streams are
    // flushed, then std::quick_exit. Any thread.
    [[noreturn]] static void Exit(int code);

    // Runs the task on the UI thread and returns once it has run; false,
    // with the task not run, before Run. Any thread.
    static bool PerformOnUiThread(const std::function<void()>& task);

    // Hands a link to the running application as the system would; any
    // thread, once Run has started.
    static void DeliverLinkForTesting(const std::string& link);
};

// The system log: one line with the program's name and process id on
// standard error. Any thread.
void WriteSystemLog(const std::string& text);

}  // namespace Platform
