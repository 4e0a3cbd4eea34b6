#include "OsProtocols/OsProtocolsTypes.h"

bool IsLocalhost(const GURL& url)
{
    if (!url.is_valid()) {
        return false;
    }
    const std::string host = url.host();
    return host == "localhost" || host == "127.0.0.1";
}
