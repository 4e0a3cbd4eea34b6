/*
 * Works out the paths the program needs at start-up and stores each under its key in the path
 * provider. Two helpers choose the runtimes and profiles folders from the settings or the
 * platform's defaults; the other values come straight from platform lookups. Each value is stored
 * as soon as it is known, before the next lookup can fail.
 */
#include "StartUp/SetUpPathProvider.h"

#include "Config/IMasterConfig.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/CommandLine/ICommandLineInfo.h"
#include "Utils/Paths/PathProvider.h"
#include "Utils/Paths/PlatformPaths.h"

namespace {

// The optional decides whether the switch was given, while the setting counts as unset when it is
// an empty string.
util::ValueOrError<Base::FilePath> RuntimeInstallationsDirectory(
    const ICommandLineInfo& commandLine, const IMasterConfig& config)
{
    if (const auto switchFolder = commandLine.GetRuntimesDir()) {
        return *switchFolder;
    }
    const std::wstring configured = config.GetRuntimeDirectory();
    if (!configured.empty()) {
        return Base::FilePath::FromWide(configured);
    }
    // Looked up only when nothing else names a folder, so a failure here cannot stop a run that
    // has a switch or a setting.
    const auto defaultFolder = Paths::GetDefaultRuntimesInstallationPath();
    if (defaultFolder.has_error()) {
        return util::MakeError("Unable to obtain default runtimes installation path: " + defaultFolder.get_error());
    }
    return defaultFolder.get_value();
}

// No command-line switch takes part here, so the configured cache folder comes first.
util::ValueOrError<Base::FilePath> RuntimeProfilesDirectory(const IMasterConfig& config)
{
    const Base::FilePath configured = Base::FilePath::FromWide(config.GetRuntimeCache());
    if (!configured.empty()) {
        return configured;
    }
    const auto defaultFolder = Paths::GetDefaultRuntimesProfilePath();
    if (defaultFolder.has_error()) {
        return util::MakeError("Unable to obtain default runtimes profile path: " + defaultFolder.get_error());
    }
    return defaultFolder.get_value();
}

}  // namespace

util::VoidOrError SetUpPathProvider(
    Paths::PathProvider* path_provider, const ICommandLineInfo& commandLine, const IMasterConfig& config)
{
    QEL_ASSERT(path_provider);
    // Repeats the assertion's condition so that, where the assertion lets the program go on, a
    // null pointer becomes an error and is not dereferenced by the first Set.
    if (!path_provider) {
        return util::MakeError("No path provider");
    }

    const auto binary = Paths::GetBinaryDirectory();
    if (binary.has_error()) {
        return util::MakeError("Unable to obtain QEL binary path: " + binary.get_error());
    }
    path_provider->Set(Paths::Path::THIS_QEL_BINARY_DIR, binary.get_value());

    const auto installations = RuntimeInstallationsDirectory(commandLine, config);
    if (installations.has_error()) {
        // Passed on without a prefix, because the helper's message already says which lookup
        // failed.
        return util::MakeError(installations.get_error());
    }
    path_provider->Set(Paths::Path::RUNTIME_INSTALLATIONS_DIR, installations.get_value());

    const auto profiles = RuntimeProfilesDirectory(config);
    if (profiles.has_error()) {
        return util::MakeError(profiles.get_error());
    }
    path_provider->Set(Paths::Path::RUNTIME_PROFILES_DIR, profiles.get_value());

    // This path and the install folder below have no switch or setting to override them.
    const auto application = Paths::GetCurrentRunningApplicationPath();
    if (application.has_error()) {
        return util::MakeError("GetCurrentRunningApplicationPath failed with error: " + application.get_error());
    }
    path_provider->Set(Paths::Path::THIS_QEL_APPLICATION_PATH, application.get_value());

    const auto install = Paths::GetDefaultInstallDirectory();
    if (install.has_error()) {
        return util::MakeError("GetDefaultInstallDirectory failed with error: " + install.get_error());
    }
    path_provider->Set(Paths::Path::DEFAULT_QEL_INSTALL_DIR, install.get_value());

    return util::Success();
}
