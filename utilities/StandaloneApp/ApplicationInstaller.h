#pragma once

// The installer of standalone applications. Not part of the program yet:
// every operation writes the line "Not available:
// StandaloneApp::ApplicationInstaller" and fails.

#include <memory>
#include <optional>
#include <string>

#include "Utils/Base/FilePath.h"
#include "Utils/Base/value_or_error.h"
#include "Utils/Log/QelLog.h"

class GURL;
class IMasterConfig;
class IRegistry;

namespace StandaloneApp {

class ApplicationInstaller {
public:
    // The store and the registry outlive the installer.
    static std::unique_ptr<ApplicationInstaller> Create(IMasterConfig*, IRegistry*)
    {
        return std::make_unique<ApplicationInstaller>();
    }

    virtual ~ApplicationInstaller() = default;

    // Downloads and installs the package; the installed executable.
    virtual util::ValueOrError<Base::FilePath> InstallApplicationFromPackage(
        const GURL&, const std::string&, bool) const
    {
        return NotAvailable();
    }
    // Installs the bundle at the path; the installed executable, or none when
    // the same or a newer version is in place.
    virtual util::ValueOrError<std::optional<Base::FilePath>> MaybeInstallApplication(const Base::FilePath&) const
    {
        return NotAvailable();
    }
    // The new executable after an update, or none when up to date.
    virtual util::ValueOrError<std::optional<Base::FilePath>> MaybeUpdateApplication(
        const Base::FilePath&, const GURL&, const GURL&, bool) const
    {
        return NotAvailable();
    }

private:
    static util::ErrorValue<std::string> NotAvailable()
    {
        Log::NotAvailable("StandaloneApp::ApplicationInstaller");
        return util::MakeError("Not available");
    }
};

}  // namespace StandaloneApp
