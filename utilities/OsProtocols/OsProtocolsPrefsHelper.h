#pragma once

// The record of protocol registrations in the state cache's preferences. Not
// part of the program yet: nothing is recorded.

#include <memory>

#include "Models/IQELCache.h"
#include "Utils/Assert/QelAsserts.h"

namespace OsProtocols {

class OsProtocolsPrefsHelper {
public:
    virtual ~OsProtocolsPrefsHelper() = default;
};

class OsProtocolsPrefsHelperImpl : public OsProtocolsPrefsHelper {
public:
    explicit OsProtocolsPrefsHelperImpl(std::shared_ptr<QEL::Models::IQELCache> cache) : m_cache(std::move(cache))
    {
        QEL_ASSERT(m_cache);
    }

private:
    std::shared_ptr<QEL::Models::IQELCache> m_cache;
};

}  // namespace OsProtocols
