#include "CorvaneQEL.h"

void CorvaneQEL::SendAnalyticsStartedEvent() { }

bool CorvaneQEL::StartPeriodicActions()
{
    return false;
}

void CorvaneQEL::SendAnalyticsHeartbeat(Timers::Timer*) { }

Base::FilePath CorvaneQEL::GetCachePath()
{
    return {};
}

std::wstring CorvaneQEL::PathToWideString(const Base::FilePath&)
{
    return {};
}
