#pragma once

// The small enumerations of one HTTP exchange and their texts. A value
// outside its enumeration is reported as a failed assertion and gives the
// empty text; nothing here throws.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace Utils::Network {

enum class HttpMethod : std::int32_t { GET = 0, POST = 1, HEAD = 2 };

enum class ContentType : std::int32_t { TextPlain = 0, FormUrlEncoded = 1, MultipartFormData = 2 };

// Why a request was refused for security.
enum class SecurityFailure : std::int32_t {
    SSL = 0,  // the secure connection or a certificate was refused
    Redirect = 1,  // a redirect between "http" and "https" was refused
};

std::string HttpMethodToString(HttpMethod method);
// Exact, whole-text match of "GET", "POST" or "HEAD".
std::optional<HttpMethod> HttpMethodFromString(const std::string& text);
std::ostream& operator<<(std::ostream& stream, HttpMethod method);

std::string ContentTypeToString(ContentType type);

std::string SecurityFailureToString(SecurityFailure failure);
std::ostream& operator<<(std::ostream& stream, SecurityFailure failure);

}  // namespace Utils::Network
