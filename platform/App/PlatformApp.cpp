/*
 * Runs the UI thread's loop and brings quit requests, tasks and links from other threads onto it.
 * Run publishes the loop and the delegate, starts the signal watch, makes the launch callbacks and
 * then stays in the loop. The other entry points fetch the loop through UiLoop, where null means
 * that Run has not begun; Terminate and PerformOnUiThread act directly on the UI thread and post
 * from elsewhere. A signal travels from the handler through a pipe to a watching thread, which
 * calls Terminate.
 */
#include "platform/App/PlatformApp.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/RunLoop/RunLoop.h"

namespace Platform {

namespace {

constexpr int kTerminateSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Guards g_uiLoop and g_delegate.
std::mutex g_mutex;
// Set once by Run; the loop is never destroyed, as the process never ends
// through exit.
std::shared_ptr<RunLoop> g_uiLoop;
// Not owned. The tasks that use it run on the UI thread, the same thread that set it in Run, and
// so take no lock.
AppDelegate* g_delegate = nullptr;

// Written by the signal handler, read by the thread that watches for
// terminate signals.
int g_signalPipe[2] = {-1, -1};

// Hands out a shared pointer of its own, so the caller can post to the loop after the lock is
// released.
std::shared_ptr<RunLoop> UiLoop()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_uiLoop;
}

// The prefix is in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    // The size comes first, since std::equal reads as many characters of the text as the prefix
    // has.
    return text.size() >= prefix.size() &&
        std::equal(prefix.begin(), prefix.end(), text.begin(),
            [](char lower, char c) { return std::tolower(static_cast<unsigned char>(c)) == lower; });
}

bool IsLink(std::string_view argument)
{
    return StartsWithNoCase(argument, "cvn://") || StartsWithNoCase(argument, "cvns://");
}

[[noreturn]] void TerminateNow()
{
    g_delegate->ShouldTerminate();
    PlatformApp::Exit(0);
}

void OnTerminateSignal(int)
{
    // The handler can interrupt code that is about to read errno, and write may change it.
    const int savedErrno = errno;
    const char byte = 0;
    // A full pipe already holds a request.
    (void)!write(g_signalPipe[1], &byte, 1);
    errno = savedErrno;
}

// Turns the terminate signals into terminate requests on the UI thread. The
// handler only writes to a pipe; a thread of its own reads it.
void WatchTerminateSignals()
{
    if (pipe2(g_signalPipe, O_CLOEXEC) != 0) {
        std::perror("pipe2");
        return;
    }
    // Only the writing end: the handler must not block on a full pipe, while the reader should
    // sleep until a byte comes.
    fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);
    std::thread([] {
        char byte;
        for (;;) {
            const ssize_t count = read(g_signalPipe[0], &byte, 1);
            if (count == 1) {
                PlatformApp::Terminate();
            } else if (count < 0 && errno != EINTR) {
                return;
            }
        }
    }).detach();
    // The handlers go in last, when the pipe and its reader exist. If the pipe cannot be made, the
    // signals keep the handling they had.
    struct sigaction action { };
    action.sa_handler = OnTerminateSignal;
    sigemptyset(&action.sa_mask);
    // Lets system calls that a signal interrupts resume where the system supports it, instead of
    // failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int signalNumber : kTerminateSignals) {
        sigaction(signalNumber, &action, nullptr);
    }
}

}  // namespace

LaunchArguments SplitLaunchArguments(int argc, const char* const* argv)
{
    LaunchArguments result;
    for (int index = 0; index < argc; ++index) {
        const std::string argument = argv[index];
        (index > 0 && IsLink(argument) ? result.links : result.arguments).push_back(argument);
    }
    return result;
}

void PlatformApp::Run(AppDelegate& delegate, const std::vector<std::string>& launchLinks)
{
    const std::shared_ptr<RunLoop> loop = RunLoop::Current();
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_uiLoop = loop;
        g_delegate = &delegate;
    }
    // A signal during the launch callbacks is thus already caught; its request is posted and waits
    // until the loop runs.
    WatchTerminateSignals();
    delegate.WillFinishLaunching();
    for (const std::string& link : launchLinks) {
        delegate.OpenLink(link);
    }
    delegate.DidFinishLaunching();
    // Enters the loop again whenever it returns, as this method must not return.
    for (;;) {
        loop->Run();
    }
}

void PlatformApp::Terminate()
{
    const std::shared_ptr<RunLoop> loop = UiLoop();
    if (!loop) {
        return;
    }
    // TerminateNow does not return, so the post below is reached from other threads only.
    if (loop->IsOnLoopThread()) {
        TerminateNow();
    }
    loop->Post(TerminateNow);
}

void PlatformApp::Exit(int code)
{
    // quick_exit does not flush the C streams itself.
    std::fflush(nullptr);
    std::quick_exit(code);
}

bool PlatformApp::PerformOnUiThread(const std::function<void()>& task)
{
    const std::shared_ptr<RunLoop> loop = UiLoop();
    if (!loop) {
        return false;
    }
    // Posting and then waiting on the loop's own thread would block for ever.
    if (loop->IsOnLoopThread()) {
        task();
        return true;
    }
    // The task and the promise are captured by reference; get() keeps this frame alive until the
    // task has run. It also throws the task's exception here, in the caller, rather than in the
    // loop.
    std::promise<void> done;
    loop->Post([&task, &done] {
        try {
            task();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    done.get_future().get();
    return true;
}

void PlatformApp::DeliverLinkForTesting(const std::string& link)
{
    if (const std::shared_ptr<RunLoop> loop = UiLoop()) {
        // The link is copied, as this call returns before the task runs.
        loop->Post([link] { g_delegate->OpenLink(link); });
    }
}

void WriteSystemLog(const std::string& text)
{
    const std::string line =
        std::string(program_invocation_short_name) + "[" + std::to_string(getpid()) + "] " + text + "\n";
    (void)!write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace Platform
