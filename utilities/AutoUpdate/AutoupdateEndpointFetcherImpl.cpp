#include "AutoUpdate/AutoupdateEndpointFetcherImpl.h"

#include "Utils/Log/QelLog.h"

namespace AutoUpdate {

std::unique_ptr<AutoupdateEndpointFetcher> AutoupdateEndpointFetcher::Create(
    std::unique_ptr<Assets::QelAssetUrlBuilder> urlBuilder)
{
    return std::make_unique<AutoupdateEndpointFetcherImpl>(&Utils::Network::CreateHttpRequest, std::move(urlBuilder));
}

AutoupdateEndpointFetcherImpl::AutoupdateEndpointFetcherImpl(
    Utils::Network::HttpRequestFactory adapterFactory, std::unique_ptr<Assets::QelAssetUrlBuilder> urlBuilder)
    : adapter_factory_(std::move(adapterFactory)), url_builder_(std::move(urlBuilder))
{
}

const Assets::QelAssetUrlBuilder* AutoupdateEndpointFetcherImpl::GetAssetUrlBuilder() const
{
    return url_builder_.get();
}

util::ValueOrError<std::set<RemoteVersion>> AutoupdateEndpointFetcherImpl::GetRemoteVersions() const
{
    Log::NotAvailable("AutoUpdate::AutoupdateEndpointFetcherImpl::GetRemoteVersions");
    return util::MakeError("Not available");
}

}  // namespace AutoUpdate
