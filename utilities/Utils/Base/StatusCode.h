#pragma once

// The outcome of a run or of an application load. 0-7 are kinds of success,
// 100-131 general failures of a run, 200-201 failures of an application
// removal, 300-323 failures of an application load. The numbers are stored
// and reported, so they never change; values not listed are not codes.

#include <cstdint>
#include <string>

enum class StatusCode : std::int32_t {
    Success = 0,
    Delegated = 1,
    AutoUpdated = 2,
    SelfInstalled = 3,
    Takeover = 4,
    StartedAsChildProcess = 5,
    ConfigurationComplete = 6,
    ApplicationInstalled = 7,

    InternalError = 100,
    NoWriteAccess = 101,
    InvalidArguments = 102,
    FailedToInitQELConfig = 103,
    BadAppConfigURI = 104,
    NoInternetConnection = 105,
    SelfInstallFailed = 106,
    ForcefullyAcquiredPrimaryOwnership = 107,
    UnableToResolveAppDirectoryName = 108,
    FailedToInitDesktopOwnerSettings = 109,
    ChildProcessStartFailure = 110,
    FailedToReadInstallModePayload = 111,
    FailedToFindInstallModePayload = 112,
    FailedToLaunchChildProcessInInstallMode = 113,
    FailedToAutoUpdate = 114,
    FailedToGETLatestQELVersion = 115,
    FailedToInstallQEL = 116,
    FailedToLaunchQEL = 117,
    HealthCheckTimedOut = 118,
    FailedToGETAnalyticsUrl = 119,
    FailedToGETAppDirectoryUrl = 121,
    InsufficientWriteAccessToLogDirectory = 122,
    CvnProtocolNotRegistered = 123,
    CvnsProtocolNotRegistered = 124,
    FailedToHEADDesktopOwnerSettingsUrl = 125,
    FailedToHEADLatestQELUrl = 126,
    HealthCheckSuccess = 127,
    HealthCheckPartialSuccess = 128,
    HealthCheckFailure = 129,
    RuntimeHealthCheckError = 130,
    ApplicationInstallationFailed = 131,

    FailedToRemoveApp = 200,
    FailedToClearUserChoice = 201,

    UnknownAppLoadFailure = 300,
    MissingRuntime = 301,
    FailedToCreateAppInstallDir = 302,
    FailedToReadAppConfig = 303,
    FailedToResolveRuntimeVersion = 304,
    FailedToInstallRuntime = 305,
    FailedToInstallRuntimeAssets = 306,
    FailedToInstallAppAssets = 307,
    FailedToLaunchApp = 308,
    FailedToInitRegistryConfig = 309,
    FailedToInitWinINet = 310,
    FailedToInstallPlugins = 311,
    FailedToResolvePluginInformation = 312,
    FailedToMatchFuzzyVersion = 313,
    AppIsNotOnWhiteList = 314,
    RuntimeIsNotOnWhiteList = 315,
    QelIsNotOnWhiteList = 316,
    MinimumQelVersionNotSatisfied = 317,
    UserCanceledInstall = 318,
    DownloadError = 319,
    ServicesAreDisabled = 320,
    CorvaneProtocolDisabled = 321,
    FailedToCertifyApp = 322,
    RuntimeVersionNotAllowed = 323,
};

// The enumerator's name; for a value that is not a code, an assertion report
// (message: the value in decimal) and the empty text.
std::string StatusCodeToString(StatusCode code);
