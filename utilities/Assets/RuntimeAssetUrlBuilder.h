#pragma once

// URLs of runtime assets on the release endpoint: the version file of a
// release channel and the archive of a runtime version for a platform and
// processor architecture. Composing a URL makes no request.

#include <memory>
#include <string>

#include "Utils/Base/CpuTypes.h"
#include "Utils/Base/FixedVersion.h"
#include "Utils/Base/value_or_error.h"
#include "Utils/MatchPattern/url/GURL.h"

namespace Assets {

class RuntimeAssetUrlBuilder {
public:
    virtual ~RuntimeAssetUrlBuilder() = default;

    // base + "runtime/" + channel. The channel (UTF-8) must be one path
    // segment of letters, digits, ".", "-" and "_", and neither "." nor "..",
    // so that it never leads elsewhere on the endpoint or off it.
    virtual util::ValueOrError<GURL> GetChannelToVersionEndpoint(const std::string& channel) const = 0;
    virtual util::ValueOrError<GURL> GetZipEndpointForArchitecture(
        const Base::FixedVersion& version, Base::CpuArchitecture arch) const = 0;
};

// A builder for the running platform; no builder, and *error set, when the
// base URL is not valid.
std::unique_ptr<RuntimeAssetUrlBuilder> CreateRuntimeAssetUrlBuilder(const GURL& assetsBaseUrl, std::string* error);

}  // namespace Assets
