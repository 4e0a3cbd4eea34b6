/*
 * Records when one application's manifest URL was last fetched and reads that time back, using the
 * state cache; the day limit and the file system go to the base class.
 */
#include "Services/Retrievers/CertifiedAppCacheStrategy.h"

#include "Models/IQELCache.h"
#include "Utils/Common/TimeUtils.h"
#include "Utils/Log/QelLog.h"

CertifiedAppCacheStrategy::CertifiedAppCacheStrategy(std::wstring manifestUrl, std::int32_t maxDays,
    std::shared_ptr<IFileSystem> fileSystem, std::shared_ptr<QEL::Models::IQELCache> cache)
    : ConfigCacheStrategy(maxDays, std::move(fileSystem)),
      m_manifestUrl(std::move(manifestUrl)),
      m_cache(std::move(cache))
{
}

void CertifiedAppCacheStrategy::CacheLastTimeAccessed() const
{
    if (!m_cache) {
        QEL_LOG(ERROR, "VERBOSE") << "Cache ptr is null.";
        return;
    }
    // Stored as decimal text in milliseconds under the manifest URL; Save follows so that the time
    // outlives the process.
    m_cache->SetAppDirectoryInfoLastAccessed(
        m_manifestUrl, std::to_wstring(Utils::Common::TimeUtils::GetCurrentTimeInMilliseconds()));
    m_cache->Save();
}

std::int64_t CertifiedAppCacheStrategy::GetCachedTimeLastAccessed() const
{
    if (!m_cache) {
        QEL_LOG(ERROR, "VERBOSE") << "Cache ptr is null.";
        // Zero means that no time is known.
        return 0;
    }
    return m_cache->GetAppDirectoryInfoLastAccessed(m_manifestUrl);
}
