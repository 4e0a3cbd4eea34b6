/*
 * Builds the program's folders from the home folder, the Applications folder, Application Support
 * and the bundle path. The data folders form a chain: apps lies in the data folder, which lies in
 * the Corvane folder, which lies in Application Support, so a failed lookup at the bottom fails
 * each of them. Failure shows as an error value, false or an empty path, depending on the
 * function. Only the bundle's folder is kept between calls.
 */
#include "Utils/Paths/PlatformPaths.h"

#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/BundleInfo.h"
#include "Utils/Base/FileUtil.h"
#include "Utils/Base/SpecialDirectory.h"
#include "Utils/Log/QelLog.h"
#include "platform/Bundle/Bundle.h"
#include "platform/Folders/Folders.h"

namespace Paths {

namespace {

// Empty means not found yet, so a failed lookup is tried again on the next call.
Base::FilePath g_bundleDirectory;

}  // namespace

const char* PlatformPathToString(PlatformPath path)
{
    switch (path) {
    case PlatformPath::Desktop:
        return "Desktop";
    case PlatformPath::StartMenuPrograms:
        return "StartMenuPrograms";
    case PlatformPath::AutoStart:
        return "AutoStart";
    }
    // Reached only by a value outside the enum, such as a number cast to it.
    QEL_ASSERT_MSG(false, "Unknown enum value");
    return "<UNKNOWN>";
}

const char* PlatformPathTypeToString(PlatformPathType type)
{
    switch (type) {
    case PlatformPathType::CurrentUser:
        return "CurrentUser";
    case PlatformPathType::AllUsers:
        return "AllUsers";
    }
    QEL_ASSERT_MSG(false, "Unknown enum value");
    return "<UNKNOWN>";
}

// The answer follows the process: it changes with the working folder and need not be where the
// executable lies.
util::ValueOrError<Base::FilePath> GetBinaryDirectory()
{
    Base::FilePath current;
    if (!Base::GetCurrentDirectory(&current)) {
        return util::MakeError("Error fetching current path");
    }
    return current;
}

util::ValueOrError<Base::FilePath> GetDefaultRuntimesInstallationPath()
{
    const auto home = Platform::Folders::Home();
    if (!home) {
        return util::MakeError("Unable to obtain the home folder");
    }
    // Home "/home/u" gives "/home/u/Corvane/runtime", outside Application Support.
    return Base::FilePath::FromUTF8(*home).Append("Corvane").Append("runtime");
}

util::ValueOrError<Base::FilePath> GetDefaultRuntimesProfilePath()
{
    Base::FilePath applicationSupport;
    if (!GetApplicationSupportDirectoryPath(&applicationSupport)) {
        return util::MakeError("Unable to obtain Application Support path");
    }
    // Directly in Application Support and not below "Corvane", so "/home/u/data" gives
    // "/home/u/data/cache".
    return applicationSupport.Append("cache");
}

util::ValueOrError<Base::FilePath> GetCurrentRunningApplicationPath()
{
    const auto bundle = Platform::Bundle::ProgramBundlePath();
    if (!bundle) {
        // One text for both the report and the returned error, so the two cannot drift apart.
        static constexpr const char* kOutsideBundle = "QEL was probably started outside the bundle";
        QEL_ASSERT_REPORT_IF_FALSE(false, "bundlePath != nil", kOutsideBundle);
        return util::MakeError(kOutsideBundle);
    }
    return Base::FilePath::FromUTF8(*bundle);
}

util::ValueOrError<Base::FilePath> GetDefaultInstallDirectory()
{
    const auto applications = Platform::Folders::UserApplications();
    if (!applications) {
        return util::MakeError("NSSearchPathForDirectoriesInDomains didn't return anything for NSApplicationDirectory");
    }
    return Base::FilePath::FromUTF8(*applications);
}

Base::FilePath GetBundleDirectoryPath()
{
    if (g_bundleDirectory.empty()) {
        const Base::FilePath bundle = GetQELBundlePath();
        if (!bundle.empty()) {
            // "/opt/x/CorvaneQEL.app" gives "/opt/x". Later calls return this even if the bundle
            // is moved meanwhile.
            g_bundleDirectory = bundle.DirName();
        }
    }
    return g_bundleDirectory;
}

void ResetBundleDirectoryPathForTesting()
{
    g_bundleDirectory = Base::FilePath();
}

bool GetApplicationSupportDirectoryPath(Base::FilePath* out)
{
    // True selects the user's folder; false would give the machine-wide one.
    return GetSpecialDirectory(out, true);
}

bool GetQelDataDirectoryPath(Base::FilePath* out)
{
    // A local takes the intermediate path, so *out is written only after the lookup has succeeded.
    Base::FilePath corvane;
    if (!GetCorvaneDirectoryPath(&corvane)) {
        return false;
    }
    *out = corvane.Append("qel");
    return true;
}

bool GetCorvaneDirectoryPath(Base::FilePath* out)
{
    Base::FilePath applicationSupport;
    if (!GetApplicationSupportDirectoryPath(&applicationSupport)) {
        return false;
    }
    *out = applicationSupport.Append("Corvane");
    return true;
}

Base::FilePath GetAppsDirectoryPath()
{
    Base::FilePath data;
    if (!GetQelDataDirectoryPath(&data)) {
        QEL_LOG(ERROR, "PATHS") << "Failed to get QEL's data dir";
        return Base::FilePath();
    }
    return data.Append("apps");
}

std::string GetQelBundleFileName()
{
    // A fixed name, whereas GetBundleName reads the name from the running bundle; the two differ
    // when the bundle has been renamed.
    return "CorvaneQEL.app";
}

Base::FilePath GetBundleName()
{
    const auto bundle = Platform::Bundle::ProgramBundlePath();
    if (!bundle) {
        return Base::FilePath();
    }
    // Separators at the end go first, so the path gives "CorvaneQEL.app" with or without a closing
    // slash.
    return Base::FilePath::FromUTF8(*bundle).StripTrailingSeparators().BaseName();
}

}  // namespace Paths
