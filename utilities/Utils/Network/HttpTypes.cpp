/*
 * Fixed texts for the HTTP enumerations, each spelled once in a switch. The stream operators print
 * through those switches, and the reverse lookup compares its input with their results, so
 * printing and parsing cannot drift apart.
 */
#include "Utils/Network/HttpTypes.h"

#include "Utils/Assert/QelAsserts.h"

namespace Utils::Network {

std::string HttpMethodToString(HttpMethod method)
{
    switch (method) {
    case HttpMethod::GET:
        return "GET";
    case HttpMethod::POST:
        return "POST";
    case HttpMethod::HEAD:
        return "HEAD";
    }
    // Reached only by a value cast from outside the enumeration; the return below still gives the
    // caller a defined result if the assertion lets execution go on.
    QEL_ASSERT(false);
    return std::string();
}

std::optional<HttpMethod> HttpMethodFromString(const std::string& text)
{
    // A new method needs an entry here as well as in the switch, or its text would print but not
    // parse back. Case counts: "get" gives nullopt.
    for (HttpMethod method : {HttpMethod::GET, HttpMethod::POST, HttpMethod::HEAD}) {
        if (text == HttpMethodToString(method)) {
            return method;
        }
    }
    return std::nullopt;
}

std::ostream& operator<<(std::ostream& stream, HttpMethod method)
{
    return stream << HttpMethodToString(method);
}

std::string ContentTypeToString(ContentType type)
{
    switch (type) {
    case ContentType::TextPlain:
        return "text/plain";
    case ContentType::FormUrlEncoded:
        return "application/x-www-form-urlencoded";
    case ContentType::MultipartFormData:
        return "multipart/form-data";
    }
    QEL_ASSERT_MSG(false, "Unknown content type");
    return std::string();
}

std::string SecurityFailureToString(SecurityFailure failure)
{
    switch (failure) {
    case SecurityFailure::SSL:
        return "SSL";
    case SecurityFailure::Redirect:
        return "Redirect";
    }
    QEL_ASSERT(false);
    return std::string();
}

std::ostream& operator<<(std::ostream& stream, SecurityFailure failure)
{
    return stream << SecurityFailureToString(failure);
}

}  // namespace Utils::Network
