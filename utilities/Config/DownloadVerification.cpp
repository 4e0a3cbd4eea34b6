/*
 * Asks for verification without looking at the URL when the configuration is null or does not
 * exempt local downloads.
 */
#include "Config/DownloadVerification.h"

#include "Config/IMasterConfig.h"
#include "OsProtocols/OsProtocolsTypes.h"
#include "Utils/Assert/QelAsserts.h"

bool ShouldVerifyDownloadedBinary(GURL url, const IMasterConfig* config)
{
    QEL_ASSERT(config);
    if (!config || config->GetVerifyBinaryFetchedFromLocalhost()) {
        return true;
    }
    return !IsLocalhost(url);
}
