#include "StandaloneApp/StandaloneAppRegistry.h"

namespace StandaloneApp {

namespace {

const std::string kReadError = "Failed to read from the registry: ";

}  // namespace

const Registry::KeyPath& GetInstalledStandaloneAppsKey()
{
    static const Registry::KeyPath key(Registry::HKCU, Base::FilePath("Software/Corvane/QEL/InstalledStandaloneApps"));
    return key;
}

util::ValueOrError<std::optional<Base::FilePath>> GetInstalledApplicationPath(
    const GURL& manifestUrl, const IRegistry& registry)
{
    const std::string name = manifestUrl.spec();
    const auto exists = registry.ValueExists(GetInstalledStandaloneAppsKey(), name);
    if (exists.has_error()) {
        return util::MakeError(kReadError + exists.get_error());
    }
    if (!exists.get_value()) {
        return std::optional<Base::FilePath>();
    }
    const auto path = registry.GetWStringValue(GetInstalledStandaloneAppsKey(), name);
    if (path.has_error()) {
        return util::MakeError(kReadError + path.get_error());
    }
    return std::optional<Base::FilePath>(Base::FilePath::FromWString(path.get_value()));
}

}  // namespace StandaloneApp
