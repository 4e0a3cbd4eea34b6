#include "OsProtocols/OsProtocolsTypes.h"

#include "Utils/Base/TextConversions.h"
#include "Utils/MatchPattern/url/UrlEscape.h"

bool IsLocalhost(const GURL& url)
{
    if (!url.is_valid()) {
        return false;
    }
    const std::string host = url.host();
    return host == "localhost" || host == "127.0.0.1";
}

std::string ReencodeUriComponent(const std::string& text)
{
    url::RawCanonOutputW<1024> decoded;
    url::DecodeURLEscapeSequences(text.data(), static_cast<int>(text.size()), url::DecodeURLMode::Utf8, &decoded);
    // The decoded text holds characters above U+FFFF as surrogate pairs, which
    // only the pair-aware conversion reads as one character.
    const std::string utf8 = base::WideToUTF8(std::wstring_view(decoded.data(), decoded.length()));
    url::RawCanonOutput<1024> encoded;
    url::EncodeURIComponent(utf8.data(), static_cast<int>(utf8.size()), &encoded);
    return std::string(encoded.data(), encoded.length());
}
