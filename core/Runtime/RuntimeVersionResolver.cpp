/*
 * Resolves a runtime version text in two stages. The text is first parsed as an exact version, and
 * only when that fails is it treated as a channel name, put into an endpoint URL and asked of the
 * server with a GET request. Failures are logged where they occur and come back as an invalid
 * Version, so callers have to test IsValid() on the result.
 */
#include "Runtime/RuntimeVersionResolver.h"

#include <memory>
#include <optional>

#include "Assets/RuntimeAssetUrlBuilder.h"
#include "Utils/Base/FixedVersion.h"
#include "Utils/Log/QelLog.h"
#include "Utils/MatchPattern/base/strings/StringUtil.h"
#include "Utils/MatchPattern/base/strings/UtfConversions.h"
#include "Utils/Network/HttpRequest.h"
#include "Utils/Network/HttpRequestData.h"
#include "Utils/Network/LoggedUrl.h"

namespace {

constexpr int kChannelRequestTimeout = 10;

// The release endpoint's URL of the channel's current version, or the reason
// there is none.
util::ValueOrError<GURL> ChannelEndpoint(const std::wstring& assetsUrl, const std::wstring& channel)
{
    std::string error;
    const std::unique_ptr<Assets::RuntimeAssetUrlBuilder> builder =
        Assets::CreateRuntimeAssetUrlBuilder(GURL(base::StringPiece16(assetsUrl)), &error);
    // No builder means the assets URL was unusable. The text left in error travels up in the
    // result, and ResolveReleaseChannelVersion logs it.
    if (!builder) {
        return util::MakeError(error);
    }
    return builder->GetChannelToVersionEndpoint(base::WideToUTF8(channel));
}

}  // namespace

Version RuntimeVersionResolver::GetVersion(
    const std::wstring& assetsUrl, const std::wstring& runtimeVersion, bool) const
{
    const util::ValueOrError<Base::FixedVersion> exact =
        Base::FixedVersion::FromString(base::WideToUTF8(runtimeVersion));
    // An exact version returns here without any network traffic, so it works offline and the
    // assets URL is not even looked at.
    if (exact.has_value()) {
        return exact->ToVersion();
    }
    // A failed lookup has already logged its specific cause, so the error below is a second record
    // that adds the text the caller passed.
    const Version channelVersion = ResolveReleaseChannelVersion(assetsUrl, runtimeVersion, false);
    if (channelVersion.IsValid()) {
        return channelVersion;
    }
    QEL_LOG(ERROR, "GENERAL") << "The specified runtime version wasn't a release channel, or a valid version: "
                              << runtimeVersion;
    return Version();
}

Version RuntimeVersionResolver::ResolveReleaseChannelVersion(
    const std::wstring& assetsUrl, const std::wstring& channel, bool) const
{
    const util::ValueOrError<GURL> endpoint = ChannelEndpoint(assetsUrl, channel);
    if (endpoint.has_error()) {
        QEL_LOG(ERROR, "GENERAL")
            << "While trying to resolve a release channel version, we were unable to create the URL with the "
               "supplied assets URL: "
            << Utils::Network::UrlForLog(assetsUrl) << " and runtime version: " << channel << ": "
            << endpoint.get_error();
        return Version();
    }

    const std::unique_ptr<Utils::Network::HttpRequest> client = Utils::Network::CreateHttpRequest();
    client->SetTimeout(kChannelRequestTimeout);
    const util::ValueOrError<Utils::Network::HttpResponseData> response =
        client->MakeRequest(Utils::Network::MakeGetRequestData(endpoint.get_value()));
    // The client answers an error for every status but 200 and keeps the
    // status it received.
    const std::optional<int> status = response.has_value() ? response->statusCode : client->GetHttpStatusCode();
    // No status means no HTTP answer arrived, so the client's error is the only thing to report.
    // With a 404 the response is also an error, but the status is set and the next check reports
    // it.
    if (response.has_error() && !status) {
        QEL_LOG(ERROR, "GENERAL") << "Unable to resolve a release channel version: " << response.get_error();
        return Version();
    }
    // An empty optional compares unequal to 200 and so ends up here too, logged as -1.
    if (status != 200) {
        QEL_LOG(ERROR, "GENERAL") << "Unable to resolve a release channel version. HTTP response status is "
                                  << status.value_or(-1);
        return Version();
    }

    const std::wstring body(base::TrimWhitespace(base::StringPiece16(response->body), base::TRIM_ALL));
    const util::ValueOrError<Base::FixedVersion> version = Base::FixedVersion::FromString(base::WideToUTF8(body));
    if (version.has_error()) {
        QEL_LOG(ERROR, "GENERAL") << "Unable to parse the received runtime version: " << body << ": "
                                  << version.get_error();
        return Version();
    }
    QEL_LOG(INFO, "GENERAL") << "Resolved " << Utils::Network::UrlForLog(endpoint.get_value())
                             << " to the runtime version: " << version->ToString();
    return version->ToVersion();
}
