#pragma once

// The small value types that name what happens to an application, with the
// text forms that appear in log lines. The text functions never fail: a value
// outside its enumeration is logged and reported as an assertion, and gives
// "<Unknown>". Plain values; the text functions may be called from any thread.

#include <cstdint>
#include <string>

namespace App {

enum class Type : int32_t {
    Application = 0,
    // Started because another application's manifest lists it as a service.
    Service = 1,
};

enum class ApplicationState : int32_t {
    Created = 0,
    Loading = 1,
    Loaded = 2,
    Ready = 3,
    Started = 4,
    Closed = 5,
    Unloaded = 6,
    Failed = 7,
    Uninstalling = 8,
};

enum class FailureReason : int32_t {
    Crashed = 0,
    Error = 1,
    NotResponding = 2,
    CoreLoadError = 3,
    OutOfMemory = 4,
    // This program failed to load the application.
    QelLoadError = 5,
};

// What started the current load of an application.
enum class LoadOrigin : int32_t {
    AppRelaunch = 0,
    DelegatedLaunch = 1,
    FallbackResolverManifestAssesment = 2,
    FallbackResolverResult = 3,
    LaunchAppApiCall = 4,
    LaunchAppsApiCall = 5,
    RuntimeHealthCheckFromCommandLine = 6,
    ServiceLaunch = 7,
    TrayIconClick = 8,
    ConfigSwitchOnCommandLine = 9,
    UserRequestedRetryAfterLoadError = 10,
    OrphanedAppAdopted = 11,
};

// The error with which an application left the app registry.
struct AppError {
    FailureReason reason;
    // UTF-8.
    std::string message;
};

// The names of the values as written above.
const char* ApplicationStateToString(const ApplicationState& state);
const char* FailureReasonToString(const FailureReason& reason);
const char* LoadOriginToString(const LoadOrigin& origin);

// "[" + the reason's name + "] " + the message.
std::string AppErrorToString(const AppError& error);

}  // namespace App
