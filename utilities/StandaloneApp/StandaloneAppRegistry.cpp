/*
 * Links manifest URLs to installed bundles through a single registry key. Registration writes an
 * executable's path under the URL's canonical text, lookup reads it back, and removal runs the
 * lookup, the folder check, the recursive delete and the removal of the entry, in that order.
 * Writers and readers use the same key function and the same spec() text, which is what lets them
 * meet on one entry. The update URL is worked out apart from the registry.
 */
#include "StandaloneApp/StandaloneAppRegistry.h"

#include "Utils/Base/FileUtil.h"
#include "Utils/Base/OsArchitecture.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Paths/PlatformPaths.h"

namespace StandaloneApp {

namespace {

const std::string kReadError = "Failed to read from the registry: ";

}  // namespace

util::ValueOrError<std::optional<Base::FilePath>> CheckedBundleFolder(const Base::FilePath& executable)
{
    // Three steps up from /Applications/Viewer.app/Contents/MacOS/Viewer give
    // /Applications/Viewer.app.
    const Base::FilePath folder = executable.DirName().DirName().DirName();
    // Has to come before the resolving: below, an empty resolved path is an error, whereas a
    // missing folder is a normal answer.
    if (!Base::PathExists(folder)) {
        return std::optional<Base::FilePath>();
    }
    // Both sides are resolved so that real locations are compared. A link beside the program that
    // leads elsewhere takes on its target's parent folder and fails the test.
    const Base::FilePath resolved = Base::GetRealPath(folder);
    const Base::FilePath programFolder = Base::GetRealPath(Paths::GetBundleDirectoryPath());
    const std::string name = resolved.BaseName().value();
    // The length test turns away a folder named just ".app".
    const bool isBundle = name.size() > 4 && name.ends_with(".app");
    if (resolved.empty() || programFolder.empty() || !isBundle || resolved.DirName() != programFolder) {
        return util::MakeError("Unexpected application path: " + folder.value());
    }
    return std::optional<Base::FilePath>(resolved);
}

util::VoidOrError RegisterApplication(const Base::FilePath& bundle, const GURL& manifestUrl, IRegistry& registry)
{
    const Base::FilePath name = bundle.BaseName();
    // Only the last extension counts and case matters, so "Viewer.app.zip" and "Viewer.APP" both
    // fail.
    if (name.Extension() != ".app") {
        return util::MakeError(bundle.value() + " is not a valid bundle");
    }
    const Base::FilePath executable = bundle.Append("Contents").Append("MacOS").Append(name.Stem());
    const util::VoidOrError stored =
        registry.SetWStringValue(GetInstalledStandaloneAppsKey(), manifestUrl.spec(), executable.AsWString());
    if (stored.has_error()) {
        return util::MakeError("Failed to register application in the registry: " + stored.get_error());
    }
    return util::Success();
}

GURL GetAutoupdateUrl(const GURL& packageUrl)
{
    const std::string architecture = CpuArchitectureToString(Base::GetOsArchitecture());
    GURL base = packageUrl;
    if (!base.path().ends_with('/')) {
        base = GURL(base.spec() + "/");
    }
    return base.Resolve("mac/").Resolve(architecture + "/");
}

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
    // No entry is a success with an empty optional, kept apart from a failed read so that a
    // removal can treat it as nothing to do.
    if (!exists.get_value()) {
        return std::optional<Base::FilePath>();
    }
    const auto path = registry.GetWStringValue(GetInstalledStandaloneAppsKey(), name);
    if (path.has_error()) {
        return util::MakeError(kReadError + path.get_error());
    }
    return std::optional<Base::FilePath>(Base::FilePath::FromWString(path.get_value()));
}

util::VoidOrError MaybeRemoveStandaloneApplication(GURL manifestUrl, const IRegistry& registry)
{
    const auto path = GetInstalledApplicationPath(manifestUrl, registry);
    if (path.has_error()) {
        return util::MakeError("Failed to remove standalone app: " + path.get_error());
    }
    if (!path.get_value()) {
        QEL_LOG(INFO, "STANDALONE_APP") << "Manifest url '" << manifestUrl.spec()
                                        << " ' does not correspond to any installed standalone application";
        return util::Success();
    }
    const auto folder = CheckedBundleFolder(*path.get_value());
    if (folder.has_error()) {
        return util::MakeError(folder.get_error());
    }
    // Empty means that the bundle is already gone, and only the entry is left to drop.
    if (folder.get_value()) {
        const util::VoidOrError removed = Base::DeletePathRecursively(*folder.get_value());
        if (removed.has_error()) {
            return util::MakeError(
                "Failed to remove application dir '" + folder.get_value()->value() + "': " + removed.get_error());
        }
    }
    // The entry goes last. A failed check or delete has returned by now with the entry still in
    // place, so a later call can find the bundle and try again.
    const util::VoidOrError forgotten = registry.RemoveValue(GetInstalledStandaloneAppsKey(), manifestUrl.spec());
    if (forgotten.has_error()) {
        return util::MakeError("Failed to remove registry entry. Error: " + forgotten.get_error());
    }
    return util::Success();
}

}  // namespace StandaloneApp
