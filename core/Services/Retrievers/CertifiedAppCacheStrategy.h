#pragma once

// The cache policy of app-directory answers: the local copy is kept where
// the caller's identifier says, and the time of the last successful fetch
// of each application lies in the state cache ("appDirectoryInfoLastAccessed"
// by application key), written to disk at once. Without a state cache no
// time is kept, so no copy is ever served.

#include <cstdint>
#include <memory>
#include <string>

#include "Utils/Network/ConfigCacheStrategy.h"

namespace QEL::Models {
class IQELCache;
}

class CertifiedAppCacheStrategy : public Utils::Network::ConfigCacheStrategy {
public:
    // Without a file system the fetch runs but nothing is cached.
    CertifiedAppCacheStrategy(std::wstring manifestUrl, std::int32_t maxDays, std::shared_ptr<IFileSystem> fileSystem,
        std::shared_ptr<QEL::Models::IQELCache> cache);

    void CacheLastTimeAccessed() const override;
    std::int64_t GetCachedTimeLastAccessed() const override;

private:
    std::wstring m_manifestUrl;
    std::shared_ptr<QEL::Models::IQELCache> m_cache;
};
