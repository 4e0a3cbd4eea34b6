/*
 * Turns application states, failure reasons, load origins and errors into text for log lines. Each
 * public function passes its own name table and message to one shared template, which uses the
 * numeric value as an index after a range check. A table must therefore list its names in the
 * order of the enumeration's values, without gaps.
 */
#include "App/AppTypes.h"

#include <iterator>

#include "Utils/Assert/QelAsserts.h"
#include "Utils/Log/QelLog.h"

namespace App {
namespace {

// Nine names for the values 0 to 8. A state added at the end of the enumeration but not here comes
// out as "<Unknown>".
constexpr const char* kApplicationStateNames[] = {
    "Created",
    "Loading",
    "Loaded",
    "Ready",
    "Started",
    "Closed",
    "Unloaded",
    "Failed",
    "Uninstalling",
};

constexpr const char* kFailureReasonNames[] = {
    "Crashed",
    "Error",
    "NotResponding",
    "CoreLoadError",
    "OutOfMemory",
    "QelLoadError",
};

constexpr const char* kLoadOriginNames[] = {
    "AppRelaunch",
    "DelegatedLaunch",
    "FallbackResolverManifestAssesment",
    "FallbackResolverResult",
    "LaunchAppApiCall",
    "LaunchAppsApiCall",
    "RuntimeHealthCheckFromCommandLine",
    "ServiceLaunch",
    "TrayIconClick",
    "ConfigSwitchOnCommandLine",
    "UserRequestedRetryAfterLoadError",
    "OrphanedAppAdopted",
};

// The name of the value, or "<Unknown>" after the value was logged and
// reported as an assertion of the calling function.
template <typename Enum, size_t N>
const char* NameOf(const char* const (&names)[N], Enum value, const char* unknownMessage, const char* function)
{
    const auto index = static_cast<int32_t>(value);
    // A negative value such as -1 fails the first test, before the cast to unsigned; 9 as a state
    // fails 9 < 9.
    if (index >= 0 && static_cast<size_t>(index) < std::size(names)) {
        return names[index];
    }
    QEL_LOG(ERROR, "VERBOSE") << unknownMessage;
    qel_assert::OnAssert(unknownMessage, "false", function, __FILE__, __LINE__);
    return "<Unknown>";
}

}  // namespace

const char* ApplicationStateToString(const ApplicationState& state)
{
    // __func__ is taken here and not in the template, so the assertion report names this function.
    return NameOf(kApplicationStateNames, state, "Unknown app state", __func__);
}

const char* FailureReasonToString(const FailureReason& reason)
{
    return NameOf(kFailureReasonNames, reason, "Unknown app failure reason", __func__);
}

const char* LoadOriginToString(const LoadOrigin& origin)
{
    return NameOf(kLoadOriginNames, origin, "Unknown load origin", __func__);
}

std::string AppErrorToString(const AppError& error)
{
    return std::string("[") + FailureReasonToString(error.reason) + "] " + error.message;
}

}  // namespace App
