/*
 * Loads a manifest in up to two attempts and labels the text with the kind of connection that
 * brought it. Load sends an HTTPS URL to LoadSecurely first, whose answer is either final or
 * empty; an empty one, like any other scheme, leads on to LoadInsecurely. The attempts share the
 * request data and the log prefix, but each takes its own client from the factory, so rules
 * tightened for the first are not set on the second. Failures come back as error values and are
 * logged on the way.
 */
#include "App/AppManifestLoaderImpl.h"

#include "App/AppUniqueLogIdProvider.h"
#include "Utils/Base/FileUtil.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Network/HttpRequestData.h"
#include "Utils/Network/PlatformUrl.h"

namespace App {

namespace {

// Set on the client of both attempts, so an HTTPS load that falls back can use it twice.
constexpr int kTimeout = 10;

// The status of the response that came back, -1 for one without a status;
// nothing when no response came back. The client answers an error for every
// status other than 200, so a status it recorded counts as a response.
std::optional<int> ResponseStatus(
    const util::ValueOrError<Utils::Network::HttpResponseData>& response, const Utils::Network::HttpRequest& request)
{
    // -1 can never equal 200, so a response without a status takes the callers' bad-status path,
    // with "status is -1" in the message.
    if (response.has_value()) {
        return response.get_value().statusCode.value_or(-1);
    }
    return request.GetHttpStatusCode();
}

// The bytes of a file:// manifest, decoded as UTF-8 with U+FFFD for what is
// not.
util::ValueOrError<std::wstring> ReadLocalManifest(const GURL& url)
{
    const std::optional<Utils::Network::PlatformUrl> parts = Utils::Network::StringToPlatformUrl(url.spec());
    if (!parts || !parts->path) {
        return util::MakeError("Unable to read the manifest file of '" + url.spec() + "'");
    }
    util::ValueOrError<std::wstring> bytes = Base::ReadFileToString(Base::FilePath(*parts->path));
    if (bytes.has_error()) {
        return util::MakeError(bytes.get_error());
    }
    const std::wstring& text = bytes.get_value();
    // Each wide character is narrowed to one byte to regain the file's bytes, which are then
    // decoded as UTF-8. This relies on ReadFileToString giving one character per byte.
    return base::UTF8ToWide(std::string(text.begin(), text.end()));
}

}  // namespace

std::unique_ptr<AppManifestLoaderImpl> AppManifestLoaderImpl::Create()
{
    return std::make_unique<AppManifestLoaderImpl>(Utils::Network::CreateHttpRequest);
}

AppManifestLoaderImpl::AppManifestLoaderImpl(Utils::Network::HttpRequestFactory http_request_factory)
    : http_request_factory_(std::move(http_request_factory))
{
    QEL_ASSERT(http_request_factory_);
}

util::ValueOrError<AppManifestLoader::Data> AppManifestLoaderImpl::Load(const GURL& url)
{
    const std::wstring prefix = GetAppLogPrefix(base::UTF8ToWide(url.spec()));
    QEL_LOG(INFO, "MANIFEST") << prefix << "Load - app manifest url: '" << url.spec() << "'";
    if (!url.is_valid()) {
        const std::string error = "The app manifest url is invalid: '" + url.possibly_invalid_spec() + "'";
        QEL_LOG(ERROR, "MANIFEST") << prefix << error;
        return util::MakeError(error);
    }
    const Utils::Network::HttpRequestData request = Utils::Network::MakeGetRequestData(url);
    if (url.SchemeIs("https")) {
        // A filled optional ends the load even when it holds an error; only an empty one falls
        // through to the ordinary request below.
        if (std::optional<util::ValueOrError<Data>> result = LoadSecurely(request, prefix)) {
            return std::move(*result);
        }
    } else {
        QEL_LOG(INFO, "MANIFEST") << prefix
                                  << "App manifest url scheme is not HTTPS. Fallback into insecure connection.";
    }
    return LoadInsecurely(request, prefix);
}

std::optional<util::ValueOrError<AppManifestLoader::Data>> AppManifestLoaderImpl::LoadSecurely(
    const Utils::Network::HttpRequestData& request, const std::wstring& prefix)
{
    const std::string url = request.url.spec();
    QEL_LOG(INFO, "MANIFEST") << prefix << "Fetching app manifest from '" << url << "' by secure connection";
    const std::unique_ptr<Utils::Network::HttpRequest> client = http_request_factory_();
    // Both settings have to be read before the Disallow calls below change them, because they
    // decide at the end whether the ordinary rules would have accepted what the strict ones
    // refused.
    const bool invalidCertificatesAllowed = client->AreInvalidCertificatesAllowed();
    const bool httpsToHttpAllowed = client->IsHttpsToHttpRedirectAllowed();
    if (invalidCertificatesAllowed || httpsToHttpAllowed) {
        QEL_LOG(INFO, "MANIFEST") << prefix
                                  << "Security requirements are disabled by the policy; enabling them for the secure "
                                     "connection";
        client->DisallowInvalidCertificates();
        client->DisallowHttpToHttpsRedirects();
        client->DisallowHttpsToHttpRedirects();
        const util::VoidOrError applied = client->ApplySecuritySettings();
        if (applied.has_error()) {
            QEL_LOG(WARNING, "MANIFEST") << prefix
                                         << "Failed to force secure connection due to: " << applied.get_error();
            // No request has been sent yet at this point; the load goes straight to the ordinary
            // attempt.
            return std::nullopt;
        }
    } else {
        QEL_LOG(INFO, "MANIFEST") << prefix << "Security requirements are enabled by the policy";
    }
    client->SetTimeout(kTimeout);
    util::ValueOrError<Utils::Network::HttpResponseData> response = client->MakeRequest(request);
    // For a 404 the client answers an error but has recorded the status, so the message below
    // names the status and not the client's error.
    const std::optional<int> status = ResponseStatus(response, *client);
    std::string pendingError;
    if (!status) {
        pendingError = response.get_error();
        QEL_LOG(WARNING, "MANIFEST") << prefix << "Failed to get app manifest from '" << url
                                     << "' by secure connection: " << pendingError;
    } else if (*status != 200) {
        pendingError = "Unable to get app manifest from '" + url + "' by secure connection. HTTPS response status is " +
            std::to_string(*status);
        QEL_LOG(WARNING, "MANIFEST") << prefix << pendingError;
    } else {
        QEL_LOG(INFO, "MANIFEST") << prefix << "The app manifest fetched by secure connection successfully";
        // The one place where a result is marked Secure. An HTTPS manifest that arrives through
        // the fallback is marked Insecure.
        return util::ValueOrError<Data>(Data{std::move(response.get_value().body), Secure});
    }

    // Without a security failure, a bad status or a lost connection is final: the ordinary rules
    // would not have helped, so there is no second request.
    const std::optional<Utils::Network::SecurityFailure> failure = client->GetSecurityFailure();
    if (!failure) {
        QEL_LOG(WARNING, "MANIFEST") << prefix << "Fallback to insecure connection forbidden for '" << url << "'";
        return util::ValueOrError<Data>(util::MakeError(pendingError));
    }
    // Each kind of refusal is matched with its own relaxation. If the policy allows HTTPS to HTTP
    // redirects but not invalid certificates, a refused redirect leads to the second attempt,
    // while a certificate failure returns pendingError. When the policy allows neither, both flags
    // are false and no refusal can lead to a fallback.
    bool fallBack = false;
    if (*failure == Utils::Network::SecurityFailure::Redirect) {
        QEL_LOG(WARNING, "MANIFEST") << prefix << "Redirect forbidden for '" << url << "'";
        fallBack = httpsToHttpAllowed;
    } else {
        QEL_LOG(WARNING, "MANIFEST") << prefix << "SSL or certificate failure for '" << url << "'";
        fallBack = invalidCertificatesAllowed;
    }
    if (fallBack) {
        return std::nullopt;
    }
    return util::ValueOrError<Data>(util::MakeError(pendingError));
}

util::ValueOrError<AppManifestLoader::Data> AppManifestLoaderImpl::LoadInsecurely(
    const Utils::Network::HttpRequestData& request, const std::wstring& prefix)
{
    const std::string url = request.url.spec();
    QEL_LOG(INFO, "MANIFEST") << prefix << "Fetching app manifest from '" << url << "' by insecure connection";
    // Files are handled before a client is created, so reading one involves no request, timeout or
    // status.
    if (request.url.SchemeIsFile()) {
        util::ValueOrError<std::wstring> content = ReadLocalManifest(request.url);
        if (content.has_error()) {
            QEL_LOG(ERROR, "MANIFEST") << prefix << "Failed to get app manifest from '" << url
                                       << "' by insecure connection: " << content.get_error();
            return util::MakeError(content.get_error());
        }
        QEL_LOG(INFO, "MANIFEST") << prefix << "The app manifest fetched by insecure connection successfully";
        return Data{std::move(content.get_value()), Insecure};
    }
    // A new client with nothing tightened, so whatever the policy allows applies to this attempt.
    const std::unique_ptr<Utils::Network::HttpRequest> client = http_request_factory_();
    client->SetTimeout(kTimeout);
    util::ValueOrError<Utils::Network::HttpResponseData> response = client->MakeRequest(request);
    const std::optional<int> status = ResponseStatus(response, *client);
    // No status means that no response came back, so the client's own error is all there is to
    // report. From here on failures are logged as errors, not warnings, since no further attempt
    // follows.
    if (!status) {
        QEL_LOG(ERROR, "MANIFEST") << prefix << "Failed to get app manifest from '" << url
                                   << "' by insecure connection: " << response.get_error();
        return util::MakeError(response.get_error());
    }
    if (*status != 200) {
        const std::string error = "Unable to get app manifest from '" + url +
            "' by insecure connection. HTTP response status is " + std::to_string(*status);
        QEL_LOG(ERROR, "MANIFEST") << prefix << error;
        return util::MakeError(error);
    }
    QEL_LOG(INFO, "MANIFEST") << prefix << "The app manifest fetched by insecure connection successfully";
    return Data{std::move(response.get_value().body), Insecure};
}

}  // namespace App
