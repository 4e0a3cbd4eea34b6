/*
 * Composes each URL by resolving one relative segment after another against the base. Resolving
 * replaces whatever follows the last slash, so folder segments end in "/" and the final name, such
 * as "latest", does not. Platform and flavour are fixed at construction, while architecture,
 * channel and version come with each call. The factory turns an invalid base into an error text
 * before the constructor, which only asserts validity, can see it.
 */
#include "Assets/QelAssetUrlBuilderImpl.h"

#include "Utils/Assert/QelAsserts.h"
#include "Utils/Network/UrlHelpers.h"

namespace Assets {

namespace {

const Base::FixedVersion kFirstArm64PackageVersion(14, 0, 0, 0);

}  // namespace

std::unique_ptr<QelAssetUrlBuilder> CreateQelAssetUrlBuilder(const GURL& assetsBaseUrl, std::string* error)
{
    // error is written only on this path: it must not be null here, and after a success it still
    // holds what the caller had in it.
    if (!assetsBaseUrl.is_valid()) {
        *error = "Assets base URL is not valid: '" + assetsBaseUrl.possibly_invalid_spec() + "'";
        return nullptr;
    }
    return std::make_unique<QelAssetUrlBuilderImpl>(
        assetsBaseUrl, Base::GetCurrentOsPlatform(), GetCurrentQelFlavour());
}

Base::CpuArchitecture GetQelPackageArchitecture(const Base::FixedVersion& version)
{
    return version < kFirstArm64PackageVersion ? Base::CpuArchitecture::x64 : Base::CpuArchitecture::arm64;
}

QelFlavour GetCurrentQelFlavour()
{
    return QelFlavour::Release;
}

QelAssetUrlBuilderImpl::QelAssetUrlBuilderImpl(
    const GURL& assetsBaseUrl, Base::OsPlatform osPlatform, QelFlavour flavour)
    : assets_base_url_(Utils::Network::EnsureUrlPathEndsWithSlash(assetsBaseUrl)),
      os_platform_(osPlatform),
      flavour_(flavour)
{
    QEL_ASSERT(assets_base_url_.is_valid());
}

GURL QelAssetUrlBuilderImpl::GetRemoteVersionListEndpoint() const
{
    const GURL result = assets_base_url_.Resolve("meta/").Resolve(GetQelFlavourPath()).Resolve("versions");
    QEL_ASSERT(result.is_valid());
    return result;
}

GURL QelAssetUrlBuilderImpl::GetLatestVersionEndpoint(Base::CpuArchitecture arch, QelChannel channel) const
{
    const GURL result = GetPackageFolderUrl(arch).Resolve(GetLatestVersionPath(channel));
    QEL_ASSERT(result.is_valid());
    return result;
}

GURL QelAssetUrlBuilderImpl::GetLatestZipEndpoint(Base::CpuArchitecture arch) const
{
    const GURL result = GetPackageFolderUrl(arch).Resolve("latest");
    QEL_ASSERT(result.is_valid());
    return result;
}

GURL QelAssetUrlBuilderImpl::GetZipEndpoint(Base::CpuArchitecture arch, const Base::FixedVersion& version) const
{
    const GURL result = GetPackageFolderUrl(arch).Resolve(version.ToString());
    QEL_ASSERT(result.is_valid());
    return result;
}

// An empty segment resolves to the URL it is applied to, which is how a part drops out: x86 gives
// "qel/mac/" on Mac and just "qel/" elsewhere.
GURL QelAssetUrlBuilderImpl::GetPackageFolderUrl(Base::CpuArchitecture arch) const
{
    return assets_base_url_.Resolve(GetQelFlavourPath()).Resolve(GetPlatformArchitecturePath(arch));
}

std::string QelAssetUrlBuilderImpl::GetQelFlavourPath() const
{
    switch (flavour_) {
    case QelFlavour::Release:
        return "qel/";
    case QelFlavour::Alpha:
        return "qel-alpha/";
    }
    // Reached only by a value cast from outside the enumeration, as both enumerators return above.
    QEL_ASSERT_MSG(false, "Unknown QEL flavour");
    return std::string();
}

std::string QelAssetUrlBuilderImpl::GetPlatformArchitecturePath(Base::CpuArchitecture arch) const
{
    std::string path = os_platform_ == Base::OsPlatform::Mac ? "mac/" : "";
    if (arch == Base::CpuArchitecture::x64) {
        path += "x64/";
    } else if (arch == Base::CpuArchitecture::arm64) {
        path += "arm64-x64/";
    }
    return path;
}

std::string QelAssetUrlBuilderImpl::GetLatestVersionPath(QelChannel channel)
{
    switch (channel) {
    case QelChannel::Stable:
        return "latestVersion";
    case QelChannel::Beta:
        return "betaVersion";
    }
    // The empty name that follows leaves the caller with the package folder's URL, which is still
    // valid and so passes the caller's own assertion.
    QEL_ASSERT_MSG(false, "Unknown QEL channel");
    return std::string();
}

}  // namespace Assets
