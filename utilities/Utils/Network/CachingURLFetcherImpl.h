#pragma once

// The caching URL fetcher over the program's HTTP client. Stateless: each
// fetch makes its own client and blocks the calling thread for the GET. A
// successful fetch replaces the local copy and, only when the copy was
// stored, records the fetch time; a failed fetch changes neither.

#include "Utils/Network/CachingURLFetcher.h"

namespace Utils::Network {

class CachingURLFetcherImpl : public CachingURLFetcher {
public:
    util::ValueOrError<Result> FetchData(const std::wstring& url, const std::wstring& cacheId,
        std::unique_ptr<ConfigCacheStrategy> strategy) const override;
};

}  // namespace Utils::Network
