#pragma once

// Where the caching URL fetcher keeps its local copy of a document and how
// old that copy may be. The copy lies at the path named by the cache
// identifier and holds the document as UTF-8; it is replaced atomically, so
// a reader finds the old or the new copy, never a mixture. A copy is served
// while the last successful fetch is at most maxDays whole days old (a time
// in the future counts as valid). Subclasses keep the time of the last
// successful fetch somewhere that outlives the strategy.

#include <cstdint>
#include <memory>
#include <string>

#include "Utils/FileSystem/IFileSystem.h"

namespace Utils::Network {

class ConfigCacheStrategy {
public:
    // Without a file system no copy is written or served.
    ConfigCacheStrategy(std::int32_t maxDays, std::shared_ptr<IFileSystem> fileSystem);
    virtual ~ConfigCacheStrategy();

    // Writes the copy; true when written, or when there is no file system.
    virtual bool CacheConfig(const std::wstring& cacheId, const std::wstring& content) const;
    // Reads a copy that has not expired into content; false when there is none.
    virtual bool GetCachedConfig(const std::wstring& cacheId, std::wstring& content) const;
    // Records now (milliseconds since 1970 UTC) as the last successful fetch.
    virtual void CacheLastTimeAccessed() const = 0;
    virtual std::int64_t GetCachedTimeLastAccessed() const = 0;

    bool IsCachedCopyValid() const;

protected:
    std::int32_t maxDays;
    std::shared_ptr<IFileSystem> fileSystem;
};

}  // namespace Utils::Network
