#pragma once

// URLs of the program's own self-update assets on the release endpoint: the
// list of published versions, the latest-version file of a channel, the
// latest package and the package of a version. Composing a URL makes no
// request.

#include <cstdint>
#include <memory>
#include <string>

#include "Utils/Base/CpuTypes.h"
#include "Utils/Base/FixedVersion.h"
#include "Utils/MatchPattern/url/GURL.h"

namespace Assets {

enum class QelFlavour : std::int32_t { Release = 0, Alpha = 1 };
enum class QelChannel : std::int32_t { Stable = 0, Beta = 1 };

class QelAssetUrlBuilder {
public:
    virtual ~QelAssetUrlBuilder() = default;

    virtual GURL GetRemoteVersionListEndpoint() const = 0;
    virtual GURL GetLatestVersionEndpoint(Base::CpuArchitecture arch, QelChannel channel) const = 0;
    virtual GURL GetLatestZipEndpoint(Base::CpuArchitecture arch) const = 0;
    virtual GURL GetZipEndpoint(Base::CpuArchitecture arch, const Base::FixedVersion& version) const = 0;
};

// A builder for the running platform and flavour; no builder, and *error
// set, when the base URL is not valid.
std::unique_ptr<QelAssetUrlBuilder> CreateQelAssetUrlBuilder(const GURL& assetsBaseUrl, std::string* error);

// The architecture of the program's package of a version: x64 before
// 14.0.0.0, arm64 (the universal package) from it on.
Base::CpuArchitecture GetQelPackageArchitecture(const Base::FixedVersion& version);

// Release: this build is never an alpha.
QelFlavour GetCurrentQelFlavour();

}  // namespace Assets
