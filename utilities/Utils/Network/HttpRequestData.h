#pragma once

// The description of one HTTP request, its makers, and the response of a
// request that succeeded. Descriptions own their members and copy freely.
//
// A POST body is built by MakePostRequestData: URL-encoded form fields, or a
// multipart body with a fresh UUID boundary when file parts are given. A
// part whose field name or file name holds CR, LF or a double quote could
// forge part headers, so it is left out with a WARNING; so is a file part
// whose file cannot be read. Either way the request is still built.

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Utils/Base/FilePath.h"
#include "Utils/Base/QelValue.h"
#include "Utils/MatchPattern/url/GURL.h"
#include "Utils/Network/HttpHeadersMap.h"
#include "Utils/Network/HttpTypes.h"

namespace Utils::Network {

using RequestBodyParams = std::unordered_map<std::string, std::string>;

// One file part of a multipart POST.
struct RequestBodyFileParam {
    RequestBodyFileParam() = default;
    RequestBodyFileParam(ContentType contentType, std::string path, std::string name, std::string content);

    // Kept with the part; the body always declares "text/plain".
    ContentType contentType = ContentType::TextPlain;
    // UTF-8 path; read when content is empty; its last component is the
    // part's file name.
    std::string path;
    // The part's bytes when not empty.
    std::string content;
    // The form field name; empty is sent as "logs".
    std::string name;
};

using RequestBodyFileParams = std::vector<RequestBodyFileParam>;

// Called with the bytes received so far and the total, when known. No maker
// sets one, and the client refuses a request that carries one.
using HttpProgressCallback = std::function<void(std::uint64_t received, std::uint64_t total)>;

struct HttpRequestData {
    HttpRequestData() = default;
    HttpRequestData(const GURL& url, HttpProgressCallback progress);
    explicit HttpRequestData(HttpProgressCallback progress);

    HttpMethod method = HttpMethod::GET;
    GURL url;
    Base::FilePath filePath;
    HttpProgressCallback progressCallback;
    std::optional<std::string> body;
    HttpHeadersMap headers;

    void AddHeader(const std::wstring& name, const std::wstring& value);

    // Method, URL and headers; body, file path and callback are not compared.
    bool operator==(const HttpRequestData& other) const;
};

struct HttpResponseData {
    std::optional<int> statusCode;
    HttpHeadersMap headers;
    std::wstring body;
};

HttpRequestData MakeGetRequestData(const GURL& url);
HttpRequestData MakeHeadRequestData(const GURL& url);
HttpRequestData MakePostRequestData(const GURL& url);
HttpRequestData MakePostRequestData(
    const GURL& url, const RequestBodyParams& params, const RequestBodyFileParams& files);

// The body is decoded as UTF-8, undecodable bytes (a binary file part)
// becoming U+FFFD.
Base::QelValue::Dict RequestDataToDict(const HttpRequestData& data);
Base::QelValue::Dict ResponseDataToDict(const HttpResponseData& data);

}  // namespace Utils::Network
