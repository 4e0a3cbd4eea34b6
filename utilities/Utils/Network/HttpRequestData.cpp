/*
 * Builds request descriptions and turns requests and responses into dictionaries. A POST with
 * parameters gets its body and matching Content-Type together: URL-encoded when there are only
 * fields, multipart as soon as there is a file. Multipart parts that cannot be written or read are
 * left out with a warning, and the rest of the body is still built.
 */
#include "Utils/Network/HttpRequestData.h"

#include <utility>
#include <vector>

#include "Utils/Base/FileUtil.h"
#include "Utils/Base/Guid.h"
#include "Utils/Base/StringUtil.h"
#include "Utils/Base/WideFileText.h"
#include "Utils/Log/QelLog.h"
#include "Utils/MatchPattern/base/strings/UtfConversions.h"
#include "Utils/Network/UrlHelpers.h"

namespace Utils::Network {

namespace {

constexpr char kCrLf[] = "\r\n";

HttpRequestData MakeRequestData(HttpMethod method, const GURL& url)
{
    HttpRequestData data;
    data.method = method;
    data.url = url;
    return data;
}

// Names are placed between double quotes in a part's header line. A quote would end the name
// early, and CR or LF would start a new line there.
bool IsSafePartName(const std::string& text)
{
    return text.find_first_of("\r\n\"") == std::string::npos;
}

// Joins the encoded pairs in the order of params: a=1 and b=2 become "a=1&b=2".
std::string FormUrlEncodedBody(const RequestBodyParams& params)
{
    // Encoded first, so that the body is sized once and each part copied
    // into it once.
    std::vector<std::pair<std::string, std::string>> encoded;
    encoded.reserve(params.size());
    std::size_t size = 0;
    for (const auto& [name, value] : params) {
        encoded.emplace_back(UrlEncode(name), UrlEncode(value));
        // The 2 covers "=" and "&". The first pair has no "&", so the reserved size is one byte
        // more than needed.
        size += encoded.back().first.size() + encoded.back().second.size() + 2;
    }
    std::string body;
    body.reserve(size);
    for (const auto& [name, value] : encoded) {
        // Every pair writes at least its "=", so a non-empty body means that a pair came before,
        // even one with an empty name and value.
        if (!body.empty()) {
            body += '&';
        }
        body.append(name).append(1, '=').append(value);
    }
    return body;
}

// The bytes of a file part, or nothing (after a WARNING) when the file
// cannot be read. A file is sent byte for byte, whatever it holds.
std::optional<std::string> FilePartContent(const RequestBodyFileParam& file)
{
    // Content given in memory wins over the file at path. Empty content means the file is read.
    if (!file.content.empty()) {
        return file.content;
    }
    const util::ValueOrError<std::wstring> text = Base::ReadFileToString(Base::FilePath::FromUTF8(file.path));
    if (text.has_error()) {
        QEL_LOG(WARNING, "NETWORK") << "Failed to get file content: " << text.get_error();
        return std::nullopt;
    }
    // The wide text is turned back into the file's original bytes, so no character conversion
    // alters what is sent.
    return Base::WideToFileBytes(text.get_value()).get_value();
}

// The empty line after the header separates it from the value, and the closing CRLF puts the next
// delimiter on a line of its own.
std::string FieldPart(const std::string& delimiter, const std::string& name, const std::string& value)
{
    return delimiter + kCrLf + "Content-Disposition: form-data; name=\"" + name + "\"" + kCrLf + kCrLf + value + kCrLf;
}

std::string FilePart(
    const std::string& delimiter, const std::string& name, const std::string& fileName, const std::string& content)
{
    return delimiter + kCrLf + "Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + fileName + "\"" +
        kCrLf + "Content-Type: text/plain" + kCrLf + kCrLf + content + kCrLf;
}

// Fields come first, then files, each part opening with the delimiter. If every part is left out,
// the body is just the closing delimiter.
std::string MultipartBody(
    const std::string& boundary, const RequestBodyParams& params, const RequestBodyFileParams& files)
{
    const std::string delimiter = "--" + boundary;
    std::string body;
    for (const auto& [name, value] : params) {
        if (!IsSafePartName(name)) {
            QEL_LOG(WARNING, "NETWORK") << "Leaving out a form field whose name holds CR, LF or a double quote";
            continue;
        }
        body += FieldPart(delimiter, name, value);
    }
    for (const RequestBodyFileParam& file : files) {
        const std::string name = file.name.empty() ? "logs" : file.name;
        // Only the last component is sent: /tmp/a/app.log gives "app.log". The path is used for
        // this even when the content was given in memory.
        const std::string fileName = Base::FilePath::FromUTF8(file.path).BaseName().AsUTF8();
        if (!IsSafePartName(name) || !IsSafePartName(fileName)) {
            QEL_LOG(WARNING, "NETWORK")
                << "Leaving out a file part whose field name or file name holds CR, LF or a double quote";
            continue;
        }
        // An unreadable file adds nothing, not even an empty part; FilePartContent has already
        // logged why.
        if (const std::optional<std::string> content = FilePartContent(file)) {
            body += FilePart(delimiter, name, fileName, *content);
        }
    }
    // Two more dashes after the delimiter mark the end of the multipart body.
    return body + delimiter + "--";
}

}  // namespace

RequestBodyFileParam::RequestBodyFileParam(
    ContentType contentType, std::string path, std::string name, std::string content)
    : contentType(contentType), path(std::move(path)), content(std::move(content)), name(std::move(name))
{
}

HttpRequestData::HttpRequestData(const GURL& url, HttpProgressCallback progress)
    : url(url), progressCallback(std::move(progress))
{
}

HttpRequestData::HttpRequestData(HttpProgressCallback progress) : progressCallback(std::move(progress)) { }

void HttpRequestData::AddHeader(const std::wstring& name, const std::wstring& value)
{
    headers.Add(name, value);
}

// Body and progress callback take no part in the comparison, so requests that differ only in those
// are equal.
bool HttpRequestData::operator==(const HttpRequestData& other) const
{
    return method == other.method && url == other.url && headers == other.headers;
}

HttpRequestData MakeGetRequestData(const GURL& url)
{
    return MakeRequestData(HttpMethod::GET, url);
}

HttpRequestData MakeHeadRequestData(const GURL& url)
{
    return MakeRequestData(HttpMethod::HEAD, url);
}

HttpRequestData MakePostRequestData(const GURL& url)
{
    return MakeRequestData(HttpMethod::POST, url);
}

HttpRequestData MakePostRequestData(
    const GURL& url, const RequestBodyParams& params, const RequestBodyFileParams& files)
{
    HttpRequestData data = MakePostRequestData(url);
    // With nothing to send, the request keeps no body and gets no Content-Type.
    if (files.empty() && params.empty()) {
        return data;
    }
    std::string contentType;
    if (files.empty()) {
        data.body = FormUrlEncodedBody(params);
        contentType = ContentTypeToString(ContentType::FormUrlEncoded);
    } else {
        // The body and the Content-Type header must carry the same boundary. A new GUID for each
        // request makes it very unlikely that the text occurs within a part.
        const std::string boundary = GenerateGuid();
        data.body = MultipartBody(boundary, params, files);
        contentType = ContentTypeToString(ContentType::MultipartFormData) + "; boundary=" + boundary;
    }
    // The headers are still empty here, so the value stands alone. A second Content-Type added
    // later would be joined to it with a comma, not replace it.
    data.AddHeader(L"Content-Type", UTF8ToWide(contentType));
    return data;
}

Base::QelValue::Dict RequestDataToDict(const HttpRequestData& data)
{
    Base::QelValue::Dict dict;
    dict.Set(L"method", UTF8ToWide(HttpMethodToString(data.method)));
    dict.Set(L"url", UTF8ToWide(data.url.spec()));
    dict.Set(L"headers", HeadersToDict(data.headers));
    // A request without a body gives a null entry, which keeps it distinct from one with an empty
    // body.
    dict.Set(L"request_body", data.body ? Base::QelValue(base::UTF8ToWide(*data.body)) : Base::QelValue());
    return dict;
}

Base::QelValue::Dict ResponseDataToDict(const HttpResponseData& data)
{
    Base::QelValue::Dict dict;
    // The status entry is always present, and null when the response has no status code.
    dict.Set(L"http_status_code", data.statusCode ? Base::QelValue(*data.statusCode) : Base::QelValue());
    dict.Set(L"body", data.body);
    dict.Set(L"headers", HeadersToDict(data.headers));
    return dict;
}

}  // namespace Utils::Network
