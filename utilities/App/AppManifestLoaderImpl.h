#pragma once

#include <memory>

#include "App/AppManifestLoader.h"
#include "Utils/Network/HttpRequest.h"

namespace App {

class AppManifestLoaderImpl : public AppManifestLoader {
public:
    // A loader whose requests come from Utils::Network::CreateHttpRequest.
    static std::unique_ptr<AppManifestLoaderImpl> Create();

    // Each attempt takes a new request from the factory, which must be set.
    explicit AppManifestLoaderImpl(Utils::Network::HttpRequestFactory http_request_factory);

    util::ValueOrError<Data> Load(const GURL& url) override;

private:
    // Answers a result, or nothing when the ordinary attempt is to follow.
    std::optional<util::ValueOrError<Data>> LoadSecurely(
        const Utils::Network::HttpRequestData& request, const std::wstring& prefix);
    util::ValueOrError<Data> LoadInsecurely(const Utils::Network::HttpRequestData& request, const std::wstring& prefix);

    Utils::Network::HttpRequestFactory http_request_factory_;
};

}  // namespace App
