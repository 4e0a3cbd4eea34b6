#pragma once

// The frame of the small programs that show one kind of dialog through the
// GTK presenter (tests/support/gtk_*.cpp): the presenter is started on the
// main thread, which then turns its loop (GLib's) while the dialog's work
// runs, on a thread of its own or on the main thread itself.

#include <functional>
#include <iostream>
#include <thread>

#include "platform/Dialog/GtkDialogPresenter.h"
#include "platform/RunLoop/RunLoop.h"

#if defined(__SANITIZE_ADDRESS__)
// GTK keeps what it allocates until the process ends.
extern "C" const char* __lsan_default_options()
{
    return "detect_leaks=0";
}
#endif

namespace TestSupport {

enum class DialogThread { Worker, Main };

// The program's exit code: the work's, or 2 when GTK does not start.
inline int RunWithGtkPresenter(const std::function<int()>& work, DialogThread thread = DialogThread::Worker)
{
    const auto presenter = Platform::GtkDialogPresenter::Start();
    if (!presenter) {
        std::cerr << "GTK did not start" << std::endl;
        return 2;
    }
    Platform::DialogPresenter::Install(presenter);
    const auto loop = Platform::RunLoop::Current();
    int code = 0;
    auto runWork = [&] {
        code = work();
        std::cout << std::flush;
        loop->Stop();
    };
    std::thread worker;
    if (thread == DialogThread::Main) {
        loop->Post(runWork);
    } else {
        worker = std::thread(runWork);
    }
    loop->Run();
    if (worker.joinable()) {
        worker.join();
    }
    Platform::DialogPresenter::Install(nullptr);
    return code;
}

}  // namespace TestSupport
