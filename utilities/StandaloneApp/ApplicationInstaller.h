#pragma once

// The installer of standalone applications: it puts a bundle from disk or
// from an application's package server beside the program's bundle, records
// it in the registry under its manifest URL and replaces it when the server
// offers a newer version. What it installs is the signed bundle it checked;
// a bundle in place is replaced in one step, and any failure leaves the
// previous bundle and its entry as they were.

#include <memory>
#include <optional>
#include <string>

#include "Utils/Base/FilePath.h"
#include "Utils/Base/value_or_error.h"
#include "Utils/MatchPattern/url/GURL.h"

class IMasterConfig;
class IRegistry;

namespace StandaloneApp {

class ApplicationInstaller {
public:
    // The store and the registry outlive the installer.
    static std::unique_ptr<ApplicationInstaller> Create(IMasterConfig* config, IRegistry* registry);

    virtual ~ApplicationInstaller() = default;

    // Downloads the newest package offered at the package URL and installs
    // its application; the installed executable (also when the same or a
    // newer version was in place already). The progress dialog shows the
    // name when show is true.
    virtual util::ValueOrError<Base::FilePath> InstallApplicationFromPackage(
        const GURL& packageUrl, const std::string& name, bool show) const = 0;
    // Installs the bundle at the path; the installed executable, or none when
    // the same or a newer version is in place.
    virtual util::ValueOrError<std::optional<Base::FilePath>> MaybeInstallApplication(
        const Base::FilePath& bundle) const = 0;
    // Replaces the application installed at the executable when the package
    // URL offers a newer version; the new executable, or none when up to
    // date.
    virtual util::ValueOrError<std::optional<Base::FilePath>> MaybeUpdateApplication(
        const Base::FilePath& executable, const GURL& manifestUrl, const GURL& packageUrl, bool show) const = 0;
};

}  // namespace StandaloneApp
