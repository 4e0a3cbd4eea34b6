/*
 * Composes runtime asset URLs by resolving relative segments one after another against a base URL
 * that the constructor makes end in a slash. The factory turns an invalid base into an error text
 * and no builder, so the constructor merely asserts validity. A channel name is checked before it
 * is resolved, because resolution would interpret slashes, dots and schemes in it. Archive URLs
 * depend on the platform fixed at construction and the architecture given per call, with the
 * version as last segment.
 */
#include "Assets/RuntimeAssetUrlBuilderImpl.h"

#include <algorithm>

#include "Utils/Assert/QelAsserts.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Network/UrlHelpers.h"

namespace Assets {

namespace {

const Base::FixedVersion kFirstArm64Version36(36, 122, 80, 10);
const Base::FixedVersion kFirstArm64Version37(37, 121, 80, 40);

bool IsChannelNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
        c == '_';
}

// The dot is an allowed character, so "." and ".." need tests of their own; so does the empty
// name, since all_of is true for an empty range.
bool IsValidChannelName(const std::string& channel)
{
    return !channel.empty() && channel != "." && channel != ".." &&
        std::all_of(channel.begin(), channel.end(), IsChannelNameCharacter);
}

util::ErrorValue<std::string> UnsupportedPair(Base::OsPlatform platform, Base::CpuArchitecture arch)
{
    return util::MakeError(std::string("Unable to construct runtime ZIP endpoint for platform ") +
        Base::OsPlatformToString(platform) + " and architecture " + Base::CpuArchitectureToString(arch));
}

}  // namespace

std::unique_ptr<RuntimeAssetUrlBuilder> CreateRuntimeAssetUrlBuilder(const GURL& assetsBaseUrl, std::string* error)
{
    if (!assetsBaseUrl.is_valid()) {
        *error = "Assets base URL is not valid: '" + assetsBaseUrl.possibly_invalid_spec() + "'";
        return nullptr;
    }
    return std::make_unique<RuntimeAssetUrlBuilderImpl>(assetsBaseUrl, Base::GetCurrentOsPlatform());
}

RuntimeAssetUrlBuilderImpl::RuntimeAssetUrlBuilderImpl(const GURL& assetsBaseUrl, Base::OsPlatform osPlatform)
    : assets_base_url_(Utils::Network::EnsureUrlPathEndsWithSlash(assetsBaseUrl)), os_platform_(osPlatform)
{
    QEL_ASSERT(assets_base_url_.is_valid());
}

util::ValueOrError<GURL> RuntimeAssetUrlBuilderImpl::GetChannelToVersionEndpoint(const std::string& channel) const
{
    if (!IsValidChannelName(channel)) {
        return util::MakeError("GetChannelToVersionEndpoint: Invalid channel name: '" + channel + "'");
    }
    // The slash after "runtime" matters: resolution replaces whatever follows the last slash, so
    // without it "stable" would take the place of "runtime".
    const GURL url = assets_base_url_.Resolve("runtime/").Resolve(channel);
    if (!url.is_valid()) {
        return util::MakeError("GetChannelToVersionEndpoint: Invalid URL: '" + url.possibly_invalid_spec() + "'");
    }
    return url;
}

bool RuntimeAssetUrlBuilderImpl::IsArm64RuntimeAvailable(const Base::FixedVersion& version) const
{
    if (version.MajorDigit() == 36) {
        return version >= kFirstArm64Version36;
    }
    if (version.MajorDigit() >= 37) {
        return version >= kFirstArm64Version37;
    }
    return false;
}

util::ValueOrError<GURL> RuntimeAssetUrlBuilderImpl::GetZipEndpointForArchitecture(
    const Base::FixedVersion& version, Base::CpuArchitecture arch) const
{
    GURL url = assets_base_url_.Resolve("runtime/");
    if (os_platform_ == Base::OsPlatform::Mac) {
        if (arch == Base::CpuArchitecture::x86) {
            return UnsupportedPair(os_platform_, arch);
        }
        url = url.Resolve("mac/");
        // An architecture that matches neither branch adds no segment, which leaves "runtime/mac/"
        // + version.
        if (arch == Base::CpuArchitecture::x64) {
            url = url.Resolve("x64/");
        } else if (arch == Base::CpuArchitecture::arm64) {
            if (IsArm64RuntimeAvailable(version)) {
                url = url.Resolve("arm64/");
            } else {
                QEL_LOG(INFO, "ASSETS") << "Runtime version " << version.ToString()
                                        << " not available as Mac/arm64, falling back to x64";
                url = url.Resolve("x64/");
            }
        }
    } else if (os_platform_ == Base::OsPlatform::Win) {
        if (arch == Base::CpuArchitecture::arm64) {
            return UnsupportedPair(os_platform_, arch);
        }
        if (arch == Base::CpuArchitecture::x64) {
            url = url.Resolve("x64/");
        }
    }
    const GURL final_url = url.Resolve(version.ToString());
    QEL_ASSERT(final_url.is_valid());
    return final_url;
}

}  // namespace Assets
