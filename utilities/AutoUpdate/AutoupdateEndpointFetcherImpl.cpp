/*
 * Fetches the published version list and turns it into an ordered set of records. Each call gets a
 * client from the factory, requests the builder's list endpoint, and checks in turn the request,
 * the status, the JSON syntax and that the top level is an array. A failure at one of these stages
 * ends the call with an error, whereas a bad element inside the array is logged and skipped. Calls
 * leave no result behind in the fetcher.
 */
#include "AutoUpdate/AutoupdateEndpointFetcherImpl.h"

#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/QelValue.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Network/HttpRequestData.h"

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
    // GetRemoteVersions tests the factory again and returns an error instead of calling an empty
    // one.
    QEL_ASSERT(adapter_factory_);
}

const Assets::QelAssetUrlBuilder* AutoupdateEndpointFetcherImpl::GetAssetUrlBuilder() const
{
    return url_builder_.get();
}

util::ValueOrError<std::set<RemoteVersion>> AutoupdateEndpointFetcherImpl::GetRemoteVersions() const
{
    std::unique_ptr<Utils::Network::HttpRequest> adapter = adapter_factory_ ? adapter_factory_() : nullptr;
    // Covers both an empty factory and a factory that returned no client.
    if (!adapter) {
        QEL_ASSERT(adapter);
        return util::MakeError("Unknown request error");
    }
    util::ValueOrError<Utils::Network::HttpResponseData> response =
        adapter->MakeRequest(Utils::Network::MakeGetRequestData(url_builder_->GetRemoteVersionListEndpoint()));
    if (response.has_error()) {
        // The client answers a response of any status but 200 as an error.
        const std::optional<int> status = adapter->GetHttpStatusCode();
        // With status 200, or with none, the status does not explain the failure, so the client's
        // own reason is reported instead.
        if (status && *status != 200)
            return util::MakeError("HTTP response status is " + std::to_string(*status));
        return util::MakeError("HTTP request error: " + response.get_error());
    }
    const std::optional<int> status = response.get_value().statusCode;
    if (!status)
        return util::MakeError("Unknown request error");
    // Checked on the success side too, so the body is parsed for status 200 alone.
    if (*status != 200)
        return util::MakeError("HTTP response status is " + std::to_string(*status));

    util::ValueOrError<Base::QelValue> json = Base::ParseJson(response.get_value().body);
    if (json.has_error())
        return util::MakeError(json.get_error());
    if (!json.get_value().is_list())
        return util::MakeError("JSON is not an array");

    std::set<RemoteVersion> versions;
    // Bad elements cost only themselves. If all are bad the result is an empty set, not an error,
    // which PinnedVersionSelector reports as EmptyList.
    for (const Base::QelValue& item : json.get_value().GetList()) {
        if (!item.is_dict()) {
            QEL_LOG(WARNING, "FETCHER") << "Item is not a dict";
            continue;
        }
        util::ValueOrError<RemoteVersion> version = RemoteVersion::FromJson(item.GetDict());
        if (version.has_error()) {
            QEL_LOG(WARNING, "FETCHER") << "Unable to parse remote version JSON: " << version.get_error() << ": "
                                        << item;
            continue;
        }
        // The set drops an exact repeat but keeps a beta and a non-beta record of the same version
        // apart.
        versions.insert(version.get_value());
    }
    return versions;
}

}  // namespace AutoUpdate
