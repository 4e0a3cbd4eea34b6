/*
 * Asks the server first and turns to the strategy's local copy only when the GET fails. Failures
 * come back as error texts in the result.
 */
#include "Utils/Network/CachingURLFetcherImpl.h"

#include "Utils/Log/QelLog.h"
#include "Utils/Network/HttpRequest.h"

namespace Utils::Network {

namespace {

constexpr int kTimeoutSeconds = 10;

}  // namespace

util::ValueOrError<CachingURLFetcher::Result> CachingURLFetcherImpl::FetchData(
    const std::wstring& url, const std::wstring& cacheId, std::unique_ptr<ConfigCacheStrategy> strategy) const
{
    // Both argument checks come before the client is made, so a bad call sends no request.
    if (!strategy) {
        return util::MakeError("cache strategy is nullptr");
    }
    if (cacheId.empty()) {
        return util::MakeError("cache identifier is not set");
    }
    std::unique_ptr<HttpRequest> client = CreateHttpRequest();
    client->SetTimeout(kTimeoutSeconds);
    std::wstring body;
    if (client->Get(url, body)) {
        // The time is recorded only once the copy is written; otherwise an older copy left on disk
        // would pass as fresh. This must also precede the move of body below.
        if (strategy->CacheConfig(cacheId, body)) {
            strategy->CacheLastTimeAccessed();
        }
        return Result{std::move(body), false};
    }
    QEL_LOG(INFO, "NETWORK") << "CachingURLFetcherImpl::RequestConfig: failed to reach config url. Trying local file.";
    if (strategy->GetCachedConfig(cacheId, body)) {
        QEL_LOG(INFO, "NETWORK") << "CachingURLFetcherImpl::RequestConfig: config is using local cache: " << cacheId;
        return Result{std::move(body), true};
    }
    return util::MakeError("could not retrieve data either from remote location or from local storage");
}

}  // namespace Utils::Network
