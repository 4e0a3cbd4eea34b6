#pragma once

// The self-update asset URLs under one base URL (whose path is made to end
// in "/") for one platform and flavour. Immutable; usable from any thread.
//
//   version list     base + "meta/" + flavour + "versions"
//   latest version   base + flavour + platform/arch + "latestVersion" or "betaVersion"
//   latest package   base + flavour + platform/arch + "latest"
//   package          base + flavour + platform/arch + version
//
// flavour is "qel/" or "qel-alpha/"; platform/arch is "mac/" (Mac only)
// followed by "x64/" or "arm64-x64/" (nothing for x86). A value outside its
// enumeration is reported and leaves its segment out.

#include "Assets/QelAssetUrlBuilder.h"
#include "Utils/Base/OsTypes.h"

namespace Assets {

class QelAssetUrlBuilderImpl : public QelAssetUrlBuilder {
public:
    QelAssetUrlBuilderImpl(const GURL& assetsBaseUrl, Base::OsPlatform osPlatform, QelFlavour flavour);

    GURL GetRemoteVersionListEndpoint() const override;
    GURL GetLatestVersionEndpoint(Base::CpuArchitecture arch, QelChannel channel) const override;
    GURL GetLatestZipEndpoint(Base::CpuArchitecture arch) const override;
    GURL GetZipEndpoint(Base::CpuArchitecture arch, const Base::FixedVersion& version) const override;

private:
    // base + flavour + platform/arch: the folder of the packages and latest-version files.
    GURL GetPackageFolderUrl(Base::CpuArchitecture arch) const;
    std::string GetQelFlavourPath() const;
    std::string GetPlatformArchitecturePath(Base::CpuArchitecture arch) const;
    static std::string GetLatestVersionPath(QelChannel channel);

    GURL assets_base_url_;
    Base::OsPlatform os_platform_;
    QelFlavour flavour_;
};

}  // namespace Assets
