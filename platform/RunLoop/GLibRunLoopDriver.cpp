#include "platform/RunLoop/GLibRunLoopDriver.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <climits>

namespace Platform {

namespace {

// A GLib source over a RunLoop. It holds the loop weakly: the loop owns the
// driver, which owns the source.
struct LoopSource {
    GSource base;
    std::weak_ptr<RunLoop>* loop;
};

std::shared_ptr<RunLoop> LoopOf(GSource* source)
{
    return reinterpret_cast<LoopSource*>(source)->loop->lock();
}

gboolean Prepare(GSource* source, gint* timeout)
{
    *timeout = -1;
    const std::shared_ptr<RunLoop> loop = LoopOf(source);
    if (!loop) {
        return FALSE;
    }
    const std::optional<RunLoop::Clock::duration> untilReady = loop->TimeUntilReady();
    if (!untilReady) {
        return FALSE;
    }
    // Rounded up: waking before the due time would only spin.
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(*untilReady).count();
    *timeout = static_cast<gint>(std::min<decltype(milliseconds)>(milliseconds, INT_MAX));
    return *timeout == 0;
}

gboolean Check(GSource* source)
{
    const std::shared_ptr<RunLoop> loop = LoopOf(source);
    return loop && loop->TimeUntilReady() == RunLoop::Clock::duration::zero();
}

gboolean Dispatch(GSource* source, GSourceFunc, gpointer)
{
    if (const std::shared_ptr<RunLoop> loop = LoopOf(source)) {
        loop->PerformReady();
    }
    return G_SOURCE_CONTINUE;
}

void Finalize(GSource* source)
{
    delete reinterpret_cast<LoopSource*>(source)->loop;
}

GSourceFuncs g_loopSourceFuncs = {Prepare, Check, Dispatch, Finalize, nullptr, nullptr};

}  // namespace

void GLibRunLoopDriver::AttachCurrentThread()
{
    thread_local bool attached = false;
    if (attached) {
        return;
    }
    attached = true;
    const std::shared_ptr<RunLoop> loop = RunLoop::Current();
    GMainContext* context = g_main_context_default();
    GSource* source = g_source_new(&g_loopSourceFuncs, sizeof(LoopSource));
    reinterpret_cast<LoopSource*>(source)->loop = new std::weak_ptr<RunLoop>(loop);
    g_source_set_name(source, "RunLoop");
    // A closure may run a nested loop (RunLoop::Run or a modal dialog) that
    // must go on performing the loop's items.
    g_source_set_can_recurse(source, TRUE);
    g_source_attach(source, context);
    loop->SetDriver(std::shared_ptr<GLibRunLoopDriver>(new GLibRunLoopDriver(context, source)));
}

GLibRunLoopDriver::GLibRunLoopDriver(GMainContext* context, GSource* source) : m_context(context), m_source(source) { }

GLibRunLoopDriver::~GLibRunLoopDriver()
{
    g_source_destroy(m_source);
    g_source_unref(m_source);
}

void GLibRunLoopDriver::WakeUp()
{
    g_main_context_wakeup(m_context);
}

void GLibRunLoopDriver::Iterate()
{
    g_main_context_iteration(m_context, TRUE);
}

}  // namespace Platform
