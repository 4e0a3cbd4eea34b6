#pragma once

// Fetches a document by GET and keeps a local copy of it; when the server
// cannot give it, serves the copy instead, provided the strategy finds it
// recent enough. The strategy handed to each fetch decides where the copy
// lies and how old it may be; it is destroyed when the fetch returns.

#include <memory>
#include <string>

#include "Utils/Base/value_or_error.h"
#include "Utils/Network/ConfigCacheStrategy.h"

namespace Utils::Network {

class CachingURLFetcher {
public:
    struct Result {
        std::wstring data;
        // True when data came from the local copy.
        bool fromLocalCache = false;
    };

    virtual ~CachingURLFetcher() = default;

    // cacheId is the path of the local copy.
    virtual util::ValueOrError<Result> FetchData(
        const std::wstring& url, const std::wstring& cacheId, std::unique_ptr<ConfigCacheStrategy> strategy) const = 0;
};

}  // namespace Utils::Network
