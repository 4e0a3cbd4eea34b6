#pragma once

// The record of the standalone applications this program installed: one
// text value per application under one registry key of the user's registry,
// named by the canonical text of its manifest URL and holding the path of
// the application's executable inside its bundle. Manifest URLs that
// canonicalise to the same text share one entry. A removal deletes only a
// bundle beside the program's own, and never forgets a bundle it leaves on
// disk.

#include <optional>

#include "Utils/Base/FilePath.h"
#include "Utils/Base/value_or_error.h"
#include "Utils/MatchPattern/url/GURL.h"
#include "Utils/Registry/IRegistry.h"
#include "Utils/Registry/RegistryTypes.h"

namespace StandaloneApp {

// HKCU "Software/Corvane/QEL/InstalledStandaloneApps".
const Registry::KeyPath& GetInstalledStandaloneAppsKey();

// Records the bundle's executable (bundle/Contents/MacOS/<bundle name without
// ".app">) under the manifest URL, replacing an earlier entry. The bundle's
// name must end in ".app" (lower case), else the error "<bundle> is not a
// valid bundle"; the bundle itself is not looked at. A registry failure is
// "Failed to register application in the registry: " and its reason.
util::VoidOrError RegisterApplication(const Base::FilePath& bundle, const GURL& manifestUrl, IRegistry& registry);

// The executable path recorded for the manifest URL; empty when none is
// recorded. An error "Failed to read from the registry: " and the registry's
// reason when the registry cannot be read.
util::ValueOrError<std::optional<Base::FilePath>> GetInstalledApplicationPath(
    const GURL& manifestUrl, const IRegistry& registry);

// Removes the application recorded for the manifest URL: its bundle folder
// (the recorded executable path less three components), then its entry. The
// folder, once links and ".." are resolved, must end in ".app" and lie
// directly in the folder that holds the program's bundle; else the error
// "Unexpected application path: " and the folder, and nothing changes. A
// folder that no longer exists is nothing to delete. Success when nothing is
// recorded for the URL.
util::VoidOrError MaybeRemoveStandaloneApplication(GURL manifestUrl, const IRegistry& registry);

// The bundle folder of a recorded executable, checked as the removal checks
// it before deleting anything: resolved, or empty when it no longer exists.
util::ValueOrError<std::optional<Base::FilePath>> CheckedBundleFolder(const Base::FilePath& executable);

// The update folder of a package URL: its path made to end in "/", then
// "mac/" and the machine's architecture ("x64", "arm64") with a "/".
GURL GetAutoupdateUrl(const GURL& packageUrl);

}  // namespace StandaloneApp
