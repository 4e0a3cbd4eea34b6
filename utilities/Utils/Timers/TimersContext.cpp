/*
 * Keeps a mutex-guarded map from id to running timer, plus a state that moves one way from
 * BeforeShutdown through ShuttingDown to AfterShutdown. Timers register in the first state only,
 * but may unregister or be looked up in the second too, which lets Shutdown stop those still
 * listed. The map holds plain pointers and never deletes a timer.
 */
#include "Utils/Timers/TimersContext.h"

#include "Service/DependencyManager.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Timers/Timer.h"

namespace Timers {

void TimersContextImpl::Shutdown()
{
    std::map<std::uint64_t, Timer*> lateTimers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QEL_ASSERT(m_timerContextState == TimerContextState::BeforeShutdown);
        m_timerContextState = TimerContextState::ShuttingDown;
        // The loop walks a copy, since each Stop erases an entry from m_runningTimers.
        lateTimers = m_runningTimers;
    }
    // Without the lock: Stop unregisters the timer.
    for (const auto& [id, timer] : lateTimers) {
        QEL_LOG(WARNING, "TIMERS") << "[" << id << "] Late timer stopped";
        timer->Stop();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Set only after the loop, because UnregisterRunningTimer asserts that this state is not yet
    // reached.
    m_timerContextState = TimerContextState::AfterShutdown;
}

void TimersContextImpl::RegisterRunningTimer(std::uint64_t id, Timer* timer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An id must be unregistered before it can be listed again.
    QEL_ASSERT(m_runningTimers.count(id) == 0);
    QEL_ASSERT(timer);
    QEL_ASSERT(m_timerContextState == TimerContextState::BeforeShutdown);
    m_runningTimers[id] = timer;
}

void TimersContextImpl::UnregisterRunningTimer(std::uint64_t id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QEL_ASSERT(m_runningTimers.count(id) == 1);
    QEL_ASSERT(m_timerContextState != TimerContextState::AfterShutdown);
    m_runningTimers.erase(id);
}

Timer* TimersContextImpl::GetRunningTimer(std::uint64_t id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QEL_ASSERT(m_runningTimers.count(id) == 1);
    QEL_ASSERT(m_timerContextState != TimerContextState::AfterShutdown);
    // Unlike operator[], find adds no null entry for an unlisted id.
    auto found = m_runningTimers.find(id);
    return found == m_runningTimers.end() ? nullptr : found->second;
}

TimerContextState TimersContextImpl::GetTimerContextState()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A snapshot: the state may move on once the lock is released.
    return m_timerContextState;
}

TimersContextFactory* TimersContextFactory::GetInstance()
{
    return Singleton<TimersContextFactory>::Get();
}

TimersContext* TimersContextFactory::GetForContext()
{
    // The unchecked cast relies on BuildServiceInstanceFor creating a TimersContextImpl.
    return static_cast<TimersContext*>(GetInstance()->GetServiceForContext(true));
}

TimersContextFactory::TimersContextFactory() : ServiceFactory("TimersContext", DependencyManager::GetInstance()) { }

std::unique_ptr<QelService> TimersContextFactory::BuildServiceInstanceFor() const
{
    return std::make_unique<TimersContextImpl>();
}

}  // namespace Timers
