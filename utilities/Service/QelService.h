#pragma once

// The base class of every service that a ServiceFactory builds. Shutdown runs
// for every live service before any service is destroyed, so a service stops
// its timers, observers and threads there while the services it depends on
// still exist.
class QelService {
public:
    virtual ~QelService() = default;
    virtual void Shutdown() { }
};
