#pragma once

// One verified trusted-app configuration: the features it grants to the app
// manifest URLs its trusted sources name. A lookup answers the feature only
// for a trusted URL; for any other URL it logs a warning ("TRUSTED_APP") and
// answers null. Results point into the configuration and live as long as it.
// Immutable; any thread may read.

#include "TrustedApp/AllowedApis.h"
#include "TrustedApp/Codecs.h"
#include "TrustedApp/ExtensionServers.h"
#include "Utils/MatchPattern/url/GURL.h"

namespace TrustedApp {

class TrustedAppConfig {
public:
    virtual ~TrustedAppConfig() = default;

    virtual const AllowedApis* GetAllowedApis(const GURL& url) const = 0;
    virtual const Codecs* GetCodecs(const GURL& url) const = 0;
    virtual const ExtensionServers* GetExtensionServers(const GURL& url) const = 0;
};

}  // namespace TrustedApp
