#pragma once

// The version-list fetcher over HTTP: a GET of the builder's version-list
// endpoint with a fresh client from the factory, the body read as a JSON
// array of RemoteVersion objects.

#include <memory>
#include <set>

#include "AutoUpdate/AutoupdateEndpointFetcher.h"
#include "Utils/Network/HttpRequest.h"

namespace AutoUpdate {

class AutoupdateEndpointFetcherImpl : public AutoupdateEndpointFetcher {
public:
    AutoupdateEndpointFetcherImpl(
        Utils::Network::HttpRequestFactory adapterFactory, std::unique_ptr<Assets::QelAssetUrlBuilder> urlBuilder);

    const Assets::QelAssetUrlBuilder* GetAssetUrlBuilder() const override;
    // Errors: "HTTP request error: <reason>", "Unknown request error", "HTTP
    // response status is <status>", the JSON reader's error and "JSON is not
    // an array".
    util::ValueOrError<std::set<RemoteVersion>> GetRemoteVersions() const override;

private:
    Utils::Network::HttpRequestFactory adapter_factory_;
    std::unique_ptr<Assets::QelAssetUrlBuilder> url_builder_;
};

}  // namespace AutoUpdate
