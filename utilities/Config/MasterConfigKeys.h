#pragma once

// The items of the global configuration as one table, shared by the store,
// the registry overrides and the desktop-owner settings reader. A row gives
// the item's constant, its key name (case-sensitive), the type of its value,
// the default its getter answers while nothing of that type is stored, and
// the integer values the registry overrides accept for it (the store itself
// takes any value). Every constant is built at compile time, so the names are
// ready before any code runs.
//
// Adding an item is one row here plus its accessor in MasterConfig (and in
// IMasterConfig when callers reach it through the interface).

#include <climits>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "Config/SystemAppInfo.h"
#include "Utils/Base/QelValue.h"

using SystemAppInfoMap = std::unordered_map<std::wstring, App::SystemAppInfo>;

namespace MasterConfigKeys {

// Integer values an item accepts, both ends included.
struct Range {
    long long low;
    long long high;

    constexpr bool Contains(long long value) const { return low <= value && value <= high; }
    constexpr bool operator==(const Range&) const = default;
};

inline constexpr Range kAnyValue{LLONG_MIN, LLONG_MAX};

constexpr Range Between(long long low, long long high)
{
    return {low, high};
}

// The default of a list or a map is always the empty one.
struct Empty { };

// How a row writes the default of a value type: texts as literals.
template <typename T>
struct TableDefault {
    using Type = T;
};
template <>
struct TableDefault<std::wstring> {
    using Type = const wchar_t*;
};
template <>
struct TableDefault<Base::QelValue::List> {
    using Type = Empty;
};
template <>
struct TableDefault<SystemAppInfoMap> {
    using Type = Empty;
};

// One row of the table: an item whose value is a T.
template <typename T>
struct Key {
    using Value = T;

    const wchar_t* name;
    typename TableDefault<T>::Type defaultValue;
    Range range;

    T Default() const
    {
        if constexpr (std::is_same_v<typename TableDefault<T>::Type, Empty>)
            return T();
        else
            return T(defaultValue);
    }
};

// ROW(constant, key name, value type, default, accepted range)
// The fallback-manifest limits have no getter: only the registry overrides
// store them, and nothing reads them back.
#define QEL_MASTER_CONFIG_TABLE(ROW)                                                                                   \
    ROW(kReadTimeout, L"readTimeout", int, 0, kAnyValue)                                                               \
    ROW(kSendTimeout, L"sendTimeout", int, 0, kAnyValue)                                                               \
    ROW(kReceiveTimeout, L"receiveTimeout", int, 0, kAnyValue)                                                         \
    ROW(kConnectTimeout, L"connectTimeout", int, 0, kAnyValue)                                                         \
    ROW(kAllowInvalidNetworkCertificates, L"allowInvalidNetworkCertificates", bool, true, kAnyValue)                   \
    ROW(kAllowHttpToHttpsNetworkRedirects, L"allowHttpToHttpsNetworkRedirects", bool, true, kAnyValue)                 \
    ROW(kAllowHttpsToHttpNetworkRedirects, L"allowHttpsToHttpNetworkRedirects", bool, true, kAnyValue)                 \
    ROW(kUnusedRuntimeExpirationInMinutes, L"unusedRuntimeExpirationInMinutes", unsigned long, 0, kAnyValue)           \
    ROW(kMaxAppLogFiles, L"maxAppLogFiles", int, 0, kAnyValue)                                                         \
    ROW(kMaxAppLogFileSizeMB, L"maxAppLogFileSizeMB", unsigned long, 0, kAnyValue)                                     \
    ROW(kEnableDesktopShortcut, L"EnableDesktopShortcut", bool, true, kAnyValue)                                       \
    ROW(kEnableStartMenuShortcut, L"EnableStartMenuShortcut", bool, true, kAnyValue)                                   \
    ROW(kEnableStartupShortcut, L"EnableStartupShortcut", bool, true, kAnyValue)                                       \
    ROW(kDisableShortcutCreation, L"disableShortcutCreation", bool, false, kAnyValue)                                  \
    ROW(kStartMenuRootFolder, L"startMenuRootFolder", std::wstring, L"", kAnyValue)                                    \
    ROW(kShortcutPointsToOriginalInstall, L"shortcutPointsToOriginalInstall", bool, false, kAnyValue)                  \
    ROW(kCreateShortcutsForAllUsers, L"createShortcutsForAllUsers", bool, false, kAnyValue)                            \
    ROW(kCleanUnusedRuntimes, L"cleanUnusedRuntimes", bool, true, kAnyValue)                                           \
    ROW(kDisableAutoUpdates, L"disableAutoUpdates", bool, false, kAnyValue)                                            \
    ROW(kEnableQelStaggeredRelease, L"enableQelStaggeredRelease", bool, false, kAnyValue)                              \
    ROW(kForce32BitRuntimes, L"force32BitRuntimes", bool, false, kAnyValue)                                            \
    ROW(kTrackBetaAutoUpdates, L"trackBetaAutoUpdates", bool, false, kAnyValue)                                        \
    ROW(kCorvaneProtocols, L"corvaneProtocols", std::wstring, L"", kAnyValue)                                          \
    ROW(kRemoteConfigUrl, L"remoteConfigUrl", std::wstring, L"https://cdn.corvane.com/release/qel/RemoteConfig",       \
        kAnyValue)                                                                                                     \
    ROW(kQelInstallDirectory, L"qelInstallDirectory", std::wstring, L"", kAnyValue)                                    \
    ROW(kRuntimeDirectory, L"runtimeDirectory", std::wstring, L"", kAnyValue)                                          \
    ROW(kUseLocalAPILanguage, L"useLocalAPILanguage", bool, false, kAnyValue)                                          \
    ROW(kAnalyticsUrl, L"analyticsUrl", std::wstring, L"", kAnyValue)                                                  \
    ROW(kAssetsUrl, L"assetsUrl", std::wstring, L"", kAnyValue)                                                        \
    ROW(kRuntimeCache, L"runtimeCache", std::wstring, L"", kAnyValue)                                                  \
    ROW(kAppDirectoryUrl, L"appDirectoryUrl", std::wstring, L"", kAnyValue)                                            \
    ROW(kEnableRuntimeDiagnostics, L"enableRuntimeDiagnostics", bool, true, kAnyValue)                                 \
    ROW(kRuntimeDiagnosticsUrl, L"runtimeDiagnosticsUrl", std::wstring,                                                \
        L"https://analytics.corvane.com/desktop-analytics/upload", kAnyValue)                                          \
    ROW(kCertificationRetentionDays, L"certificationRetentionDays", int, 7, kAnyValue)                                 \
    ROW(kDesktopOwnerSettings, L"DesktopOwnerSettings", std::wstring, L"https://dos.corvane.com/api/dos", kAnyValue)   \
    ROW(kCorvaneSystemApplications, L"corvaneSystemApplications", SystemAppInfoMap, {}, kAnyValue)                     \
    ROW(kSecureByDefault, L"secureByDefault", bool, true, kAnyValue)                                                   \
    ROW(kOverrideEnvUrl, L"overrideEnvUrl", std::wstring, L"", kAnyValue)                                              \
    ROW(kSystemAppsEnvironment, L"systemAppsEnvironment", std::wstring, L"", kAnyValue)                                \
    ROW(kSecureAPIDefaultPermission, L"secureAPIDefaultPermission", std::wstring, L"prompt", kAnyValue)                \
    ROW(kUserPromptPhaseTwo, L"userPromptPhaseTwo", bool, false, kAnyValue)                                            \
    ROW(kEnableUnsafeBrowserProcessDebugging, L"enableUnsafeBrowserProcessDebugging", bool, false, kAnyValue)          \
    ROW(kNumberOfDelegationRetries, L"numberOfDelegationRetries", unsigned int, 10, Between(0, INT_MAX))               \
    ROW(kVerifyBinaryFetchedFromLocalhost, L"verifyBinaryFetchedFromLocalhost", bool, true, kAnyValue)                 \
    ROW(kVerifyApplicationSignature, L"verifyApplicationSignature", bool, true, kAnyValue)                             \
    ROW(kDisableGAL, L"disableGAL", bool, false, kAnyValue)                                                            \
    ROW(kExtensionServerURLs, L"extensionServerURLs", Base::QelValue::List, {}, kAnyValue)                             \
    ROW(kTakeoverMessagesTimeoutInMs, L"takeoverMessagesTimeoutInMs", int, 5000, kAnyValue)                            \
    ROW(kDisableCandidateEval, L"disableCandidateEval", bool, false, kAnyValue)                                        \
    ROW(kRuntimeVersion, L"runtimeVersion", std::wstring, L"", kAnyValue)                                              \
    ROW(kEnableQelFallbackUrl, L"enableQelFallbackUrl", bool, true, kAnyValue)                                         \
    ROW(kTakeoverManagerExperimental, L"takeoverManagerExperimental", bool, false, kAnyValue)                          \
    ROW(kEnableTrayIconShortcuts, L"enableTrayIconShortcuts", bool, true, kAnyValue)                                   \
    ROW(kEnableSBDLocalhostTrusted, L"enableSBDLocalhostTrusted", bool, true, kAnyValue)                               \
    ROW(kProtocolHandlerLocation, L"protocolHandlerLocation", std::wstring, L"", kAnyValue)                            \
    ROW(kRuntimeDiagnosticsOffsetZero, L"runtimeDiagnosticsOffsetZero", bool, false, kAnyValue)                        \
    ROW(kRuntimeDiagnosticsMinuteInterval, L"runtimeDiagnosticsMinuteInterval", int, 1440, kAnyValue)                  \
    ROW(kEnableInstallationDetection, L"enableInstallationDetection", bool, true, kAnyValue)                           \
    ROW(kCrashReporterUrl, L"crashReporterUrl", std::wstring, L"", kAnyValue)                                          \
    ROW(kReportErrorUrl, L"reportErrorUrl", std::wstring, L"", kAnyValue)                                              \
    ROW(kDisableErrorReporting, L"disableErrorReporting", bool, false, kAnyValue)                                      \
    ROW(kFallbackManifestAppLoadTimeoutSeconds, L"fallbackManifestAppLoadTimeoutSeconds", int, 0, Between(15, 60))     \
    ROW(kFallbackManifestRuntimeTerminateTimeoutSeconds, L"fallbackManifestRuntimeTerminateTimeoutSeconds", int, 0,    \
        Between(5, 60))                                                                                                \
    ROW(kFallbackManifestRuntimeStopTimeoutSeconds, L"fallbackManifestRuntimeStopTimeoutSeconds", int, 0,              \
        Between(10, 60))                                                                                               \
    ROW(kFallbackManifestRuntimeRemoveRetryDelayMs, L"fallbackManifestRuntimeRemoveRetryDelayMs", int, 0,              \
        Between(500, 2000))                                                                                            \
    ROW(kFallbackManifestRuntimeRemoveRetryLimit, L"fallbackManifestRuntimeRemoveRetryLimit", int, 0, Between(10, 60))

#define QEL_MASTER_CONFIG_KEY(constant, name, type, defaultValue, range)                                               \
    inline constexpr Key<type> constant{name, defaultValue, range};
QEL_MASTER_CONFIG_TABLE(QEL_MASTER_CONFIG_KEY)
#undef QEL_MASTER_CONFIG_KEY

// Calls visit with every row, in table order.
template <typename Visit>
void ForEachKey(Visit&& visit)
{
#define QEL_MASTER_CONFIG_VISIT(constant, name, type, defaultValue, range) visit(constant);
    QEL_MASTER_CONFIG_TABLE(QEL_MASTER_CONFIG_VISIT)
#undef QEL_MASTER_CONFIG_VISIT
}

// Names that are read as input but are not items of their own: the
// desktop-owner settings' list of system applications, and the older
// spelling of "secureAPIDefaultPermission".
inline constexpr wchar_t kSystemApps[] = L"systemApps";
inline constexpr wchar_t kSecuredAPIDefaultPermission[] = L"securedAPIDefaultPermission";

// The registry value under which the desktop-owner settings retrieval keeps
// its verification text; the store itself never uses it.
inline constexpr char kDosRegistryVerification[] = "dosRegistryVerification";

}  // namespace MasterConfigKeys
