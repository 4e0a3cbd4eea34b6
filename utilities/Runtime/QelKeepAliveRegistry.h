#pragma once

// The "QelKeepAliveRegistry" service: a count of keep-alives that components
// take and give back. While it is above zero the runtime monitor does not
// quit the program. Safe from any thread.

#include <cstdint>
#include <memory>
#include <mutex>

#include "Service/QelService.h"
#include "Service/ServiceFactory.h"
#include "Utils/Base/Singleton.h"

namespace Runtime {

class QelKeepAliveRegistry : public QelService {
public:
    virtual void AddKeepAlive() = 0;
    // Never below zero: a release without a keep-alive is reported as an
    // assertion and changes nothing.
    virtual void RemoveKeepAlive() = 0;
    virtual bool HasKeepAlive() = 0;
};

class QelKeepAliveRegistryImpl : public QelKeepAliveRegistry {
public:
    void AddKeepAlive() override;
    void RemoveKeepAlive() override;
    bool HasKeepAlive() override;

private:
    // Guards keep_alive_count_.
    std::mutex mutex_;
    std::uint64_t keep_alive_count_ = 0;
};

class QelKeepAliveRegistryFactory : public ServiceFactory {
public:
    static QelKeepAliveRegistryFactory* GetInstance();
    static QelKeepAliveRegistry* GetForContext();

private:
    friend class Singleton<QelKeepAliveRegistryFactory>;
    QelKeepAliveRegistryFactory();

    std::unique_ptr<QelService> BuildServiceInstanceFor() const override;
};

}  // namespace Runtime
