/*
 * Judges a URL from the status and headers of one HEAD response, so the archive itself is not
 * downloaded. A failed request or a status other than 200 ends in an error. After that a
 * sufficient length decides alone, and the content type is consulted when the length is too small
 * or absent. Log lines and errors quote the text that UrlForLog returns for the URL.
 */
#include "Assets/RuntimeZipAsset.h"

#include <array>

#include "Utils/Log/QelLog.h"
#include "Utils/MatchPattern/base/strings/StringUtil.h"
#include "Utils/MatchPattern/base/strings/UtfConversions.h"
#include "Utils/Network/HttpRequest.h"
#include "Utils/Network/HttpRequestData.h"
#include "Utils/Network/LoggedUrl.h"

namespace Assets {

namespace {

// In bytes: 40 * 1024 * 1024 = 41943040.
constexpr int kMinimumZipSize = 41943040;
constexpr int kTimeoutSeconds = 10;

// Compared as case-sensitive prefixes, so "application/zip; charset=utf-8" is accepted and
// "Application/Zip" is not.
const std::array<std::wstring, 8> kZipContentTypes = {L"application/zip", L"application/x-zip",
    L"application/x-zip-compressed", L"application/octet-stream", L"application/x-compress",
    L"application/x-compressed", L"multipart/x-zip", L"text/plain"};

}  // namespace

util::ValueOrError<bool> IsRuntimeZipAsset(const GURL& url)
{
    std::unique_ptr<Utils::Network::HttpRequest> client = Utils::Network::CreateHttpRequest();
    client->SetTimeout(kTimeoutSeconds);
    const util::ValueOrError<Utils::Network::HttpResponseData> response =
        client->MakeRequest(Utils::Network::MakeHeadRequestData(GURL(url)));
    const std::string urlText = Utils::Network::UrlForLog(url.spec());
    if (response.has_error()) {
        return util::MakeError("Unable to find the asset at '" + urlText + "': " + response.get_error());
    }
    const std::optional<int> status = response->statusCode;
    // A missing status also compares unequal to 200; the message then shows it as -1.
    if (status != 200) {
        return util::MakeError("Unable to find asset at '" + urlText + "'. HTTP response status is " +
            std::to_string(status.value_or(-1)));
    }
    const std::optional<int> length = response->headers.GetAsInt(L"content-length");
    // The bound is inclusive and the type is not looked at: 41943040 bytes announced as text/html
    // still give true.
    if (length && *length >= kMinimumZipSize) {
        QEL_LOG(INFO, "VERBOSE") << "Content at '" << urlText
                                 << "' is at least the expected size of a ZIP archive; assuming it's a valid ZIP "
                                    "archive";
        return true;
    }
    // Reached for an absent or unreadable length as well as for a small one.
    QEL_LOG(INFO, "VERBOSE") << "Content at '" << urlText << "' is smaller than expected; checking content type";
    const std::optional<std::wstring> type = response->headers.Get(L"content-type");
    if (!type) {
        QEL_LOG(INFO, "VERBOSE") << "Content type unknown for '" << urlText << "'";
        return false;
    }
    for (const std::wstring& accepted : kZipContentTypes) {
        if (base::StartsWith(base::StringPiece16(*type), base::StringPiece16(accepted), base::CompareCase::SENSITIVE)) {
            QEL_LOG(INFO, "VERBOSE") << "Content at '" << urlText << "' is of type " << base::WideToUTF8(*type)
                                     << "; assuming it's a valid ZIP archive";
            return true;
        }
    }
    return false;
}

}  // namespace Assets
