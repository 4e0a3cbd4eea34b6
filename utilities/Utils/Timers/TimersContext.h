#pragma once

// The service that lists every running timer. Its Shutdown (in the teardown
// of the services) stops the timers still running, so that no timer fires
// into services that are being destroyed. The only service built with the
// context. Safe to use from any thread.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "Service/QelService.h"
#include "Service/ServiceFactory.h"
#include "Utils/Base/Singleton.h"

namespace Timers {

class Timer;

enum class TimerContextState { BeforeShutdown, ShuttingDown, AfterShutdown };

class TimersContext : public QelService {
public:
    void Shutdown() override = 0;
    virtual void RegisterRunningTimer(std::uint64_t id, Timer* timer) = 0;
    virtual void UnregisterRunningTimer(std::uint64_t id) = 0;
    // Only for a listed id.
    virtual Timer* GetRunningTimer(std::uint64_t id) = 0;
    virtual TimerContextState GetTimerContextState() = 0;
};

class TimersContextImpl : public TimersContext {
public:
    void Shutdown() override;
    void RegisterRunningTimer(std::uint64_t id, Timer* timer) override;
    void UnregisterRunningTimer(std::uint64_t id) override;
    Timer* GetRunningTimer(std::uint64_t id) override;
    TimerContextState GetTimerContextState() override;

private:
    // Guards the context's state and m_runningTimers.
    std::mutex m_mutex;
    TimerContextState m_timerContextState = TimerContextState::BeforeShutdown;
    std::map<std::uint64_t, Timer*> m_runningTimers;
};

class TimersContextFactory : public ServiceFactory {
public:
    static TimersContextFactory* GetInstance();
    static TimersContext* GetForContext();

private:
    friend class Singleton<TimersContextFactory>;
    TimersContextFactory();

    std::unique_ptr<QelService> BuildServiceInstanceFor() const override;
    bool ServiceIsCreatedWithContext() const override { return true; }
};

}  // namespace Timers
