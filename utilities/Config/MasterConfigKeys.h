#pragma once

// The names of the global configuration's items, shared by the store, the
// registry overrides and the desktop-owner settings reader. Names are
// case-sensitive.

namespace MasterConfigKeys {

inline constexpr wchar_t kReadTimeout[] = L"readTimeout";
inline constexpr wchar_t kSendTimeout[] = L"sendTimeout";
inline constexpr wchar_t kReceiveTimeout[] = L"receiveTimeout";
inline constexpr wchar_t kConnectTimeout[] = L"connectTimeout";
inline constexpr wchar_t kAllowInvalidNetworkCertificates[] = L"allowInvalidNetworkCertificates";
inline constexpr wchar_t kAllowHttpToHttpsNetworkRedirects[] = L"allowHttpToHttpsNetworkRedirects";
inline constexpr wchar_t kAllowHttpsToHttpNetworkRedirects[] = L"allowHttpsToHttpNetworkRedirects";
inline constexpr wchar_t kUnusedRuntimeExpirationInMinutes[] = L"unusedRuntimeExpirationInMinutes";
inline constexpr wchar_t kMaxAppLogFiles[] = L"maxAppLogFiles";
inline constexpr wchar_t kMaxAppLogFileSizeMB[] = L"maxAppLogFileSizeMB";
inline constexpr wchar_t kEnableDesktopShortcut[] = L"EnableDesktopShortcut";
inline constexpr wchar_t kEnableStartMenuShortcut[] = L"EnableStartMenuShortcut";
inline constexpr wchar_t kEnableStartupShortcut[] = L"EnableStartupShortcut";
inline constexpr wchar_t kDisableShortcutCreation[] = L"disableShortcutCreation";
inline constexpr wchar_t kStartMenuRootFolder[] = L"startMenuRootFolder";
inline constexpr wchar_t kShortcutPointsToOriginalInstall[] = L"shortcutPointsToOriginalInstall";
inline constexpr wchar_t kCreateShortcutsForAllUsers[] = L"createShortcutsForAllUsers";
inline constexpr wchar_t kCleanUnusedRuntimes[] = L"cleanUnusedRuntimes";
inline constexpr wchar_t kDisableAutoUpdates[] = L"disableAutoUpdates";
inline constexpr wchar_t kEnableQelStaggeredRelease[] = L"enableQelStaggeredRelease";
inline constexpr wchar_t kForce32BitRuntimes[] = L"force32BitRuntimes";
inline constexpr wchar_t kTrackBetaAutoUpdates[] = L"trackBetaAutoUpdates";
inline constexpr wchar_t kCorvaneProtocols[] = L"corvaneProtocols";
inline constexpr wchar_t kRemoteConfigUrl[] = L"remoteConfigUrl";
inline constexpr wchar_t kQelInstallDirectory[] = L"qelInstallDirectory";
inline constexpr wchar_t kRuntimeDirectory[] = L"runtimeDirectory";
inline constexpr wchar_t kUseLocalAPILanguage[] = L"useLocalAPILanguage";
inline constexpr wchar_t kAnalyticsUrl[] = L"analyticsUrl";
inline constexpr wchar_t kAssetsUrl[] = L"assetsUrl";
inline constexpr wchar_t kRuntimeCache[] = L"runtimeCache";
inline constexpr wchar_t kAppDirectoryUrl[] = L"appDirectoryUrl";
inline constexpr wchar_t kEnableRuntimeDiagnostics[] = L"enableRuntimeDiagnostics";
inline constexpr wchar_t kRuntimeDiagnosticsUrl[] = L"runtimeDiagnosticsUrl";
inline constexpr wchar_t kCertificationRetentionDays[] = L"certificationRetentionDays";
inline constexpr wchar_t kDesktopOwnerSettings[] = L"DesktopOwnerSettings";
inline constexpr wchar_t kCorvaneSystemApplications[] = L"corvaneSystemApplications";
inline constexpr wchar_t kSecureByDefault[] = L"secureByDefault";
inline constexpr wchar_t kOverrideEnvUrl[] = L"overrideEnvUrl";
inline constexpr wchar_t kSystemAppsEnvironment[] = L"systemAppsEnvironment";
inline constexpr wchar_t kSecureAPIDefaultPermission[] = L"secureAPIDefaultPermission";
inline constexpr wchar_t kUserPromptPhaseTwo[] = L"userPromptPhaseTwo";
inline constexpr wchar_t kEnableUnsafeBrowserProcessDebugging[] = L"enableUnsafeBrowserProcessDebugging";
inline constexpr wchar_t kNumberOfDelegationRetries[] = L"numberOfDelegationRetries";
inline constexpr wchar_t kVerifyBinaryFetchedFromLocalhost[] = L"verifyBinaryFetchedFromLocalhost";
inline constexpr wchar_t kVerifyApplicationSignature[] = L"verifyApplicationSignature";
inline constexpr wchar_t kDisableGAL[] = L"disableGAL";
inline constexpr wchar_t kExtensionServerURLs[] = L"extensionServerURLs";
inline constexpr wchar_t kTakeoverMessagesTimeoutInMs[] = L"takeoverMessagesTimeoutInMs";
inline constexpr wchar_t kDisableCandidateEval[] = L"disableCandidateEval";
inline constexpr wchar_t kRuntimeVersion[] = L"runtimeVersion";
inline constexpr wchar_t kEnableQelFallbackUrl[] = L"enableQelFallbackUrl";
inline constexpr wchar_t kTakeoverManagerExperimental[] = L"takeoverManagerExperimental";
inline constexpr wchar_t kEnableTrayIconShortcuts[] = L"enableTrayIconShortcuts";
inline constexpr wchar_t kEnableSBDLocalhostTrusted[] = L"enableSBDLocalhostTrusted";
inline constexpr wchar_t kProtocolHandlerLocation[] = L"protocolHandlerLocation";
inline constexpr wchar_t kRuntimeDiagnosticsOffsetZero[] = L"runtimeDiagnosticsOffsetZero";
inline constexpr wchar_t kRuntimeDiagnosticsMinuteInterval[] = L"runtimeDiagnosticsMinuteInterval";
inline constexpr wchar_t kEnableInstallationDetection[] = L"enableInstallationDetection";
inline constexpr wchar_t kCrashReporterUrl[] = L"crashReporterUrl";
inline constexpr wchar_t kReportErrorUrl[] = L"reportErrorUrl";
inline constexpr wchar_t kDisableErrorReporting[] = L"disableErrorReporting";
inline constexpr wchar_t kSystemApps[] = L"systemApps";
inline constexpr wchar_t kSecuredAPIDefaultPermission[] = L"securedAPIDefaultPermission";
inline constexpr wchar_t kFallbackManifestAppLoadTimeoutSeconds[] = L"fallbackManifestAppLoadTimeoutSeconds";
inline constexpr wchar_t kFallbackManifestRuntimeTerminateTimeoutSeconds[] = L"fallbackManifestRuntimeTerminateTimeoutSeconds";
inline constexpr wchar_t kFallbackManifestRuntimeStopTimeoutSeconds[] = L"fallbackManifestRuntimeStopTimeoutSeconds";
inline constexpr wchar_t kFallbackManifestRuntimeRemoveRetryDelayMs[] = L"fallbackManifestRuntimeRemoveRetryDelayMs";
inline constexpr wchar_t kFallbackManifestRuntimeRemoveRetryLimit[] = L"fallbackManifestRuntimeRemoveRetryLimit";

// The registry value under which the desktop-owner settings retrieval keeps
// its verification text; the store itself never uses it.
inline constexpr char kDosRegistryVerification[] = "dosRegistryVerification";

}  // namespace MasterConfigKeys
