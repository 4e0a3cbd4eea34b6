#pragma once

// The runtime asset URLs under one base URL (whose path is made to end in
// "/") for one platform. Immutable; usable from any thread.
//
// Archives: base + "runtime/" + platform and architecture segments + version:
// Mac x64 "mac/x64/", Mac arm64 "mac/arm64/" for versions published for
// Apple silicon and "mac/x64/" before them, Win x64 "x64/", Win x86 none;
// Mac x86 and Win arm64 are errors.

#include "Assets/RuntimeAssetUrlBuilder.h"
#include "Utils/Base/OsTypes.h"

namespace Assets {

class RuntimeAssetUrlBuilderImpl : public RuntimeAssetUrlBuilder {
public:
    RuntimeAssetUrlBuilderImpl(const GURL& assetsBaseUrl, Base::OsPlatform osPlatform);

    util::ValueOrError<GURL> GetChannelToVersionEndpoint(const std::string& channel) const override;
    util::ValueOrError<GURL> GetZipEndpointForArchitecture(
        const Base::FixedVersion& version, Base::CpuArchitecture arch) const override;

    // Published as a Mac/arm64 archive: from 36.122.80.10 in major 36, from
    // 37.121.80.40 in 37 and later, never before 36.
    bool IsArm64RuntimeAvailable(const Base::FixedVersion& version) const;

private:
    GURL assets_base_url_;
    Base::OsPlatform os_platform_;
};

}  // namespace Assets
