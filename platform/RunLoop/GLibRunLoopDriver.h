#pragma once

// Makes GLib's default main context the one loop of the calling thread (the
// thread that runs GTK): the thread's RunLoop becomes a source of that
// context, RunLoop::Run turns the context, and posts, timers and Stop from
// any thread wake it. The thread's RunLoop keeps every guarantee it states;
// its closures and timers are performed among the desktop's events and while
// GTK runs a nested loop of its own.

#include <memory>

#include "platform/RunLoop/RunLoop.h"

typedef struct _GMainContext GMainContext;
typedef struct _GSource GSource;

namespace Platform {

class GLibRunLoopDriver : public RunLoopDriver {
public:
    // Attaches the calling thread's loop to the default main context, once;
    // later calls do nothing. The calling thread must be the only one that
    // iterates the default context.
    static void AttachCurrentThread();

    ~GLibRunLoopDriver() override;

    void WakeUp() override;
    void Iterate() override;

private:
    GLibRunLoopDriver(GMainContext* context, GSource* source);

    GMainContext* m_context;
    GSource* m_source;
};

}  // namespace Platform
