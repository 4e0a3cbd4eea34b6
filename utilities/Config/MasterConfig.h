#pragma once

// The process-wide configuration store: one item per key, each holding a
// value of one type, with the defaults living in the getters. Items are only
// added or replaced, never removed. Every store and every lookup writes a
// VERBOSE record. Reads share a lock and writes take it alone, so any thread
// may use the store at any time.

#include <any>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "Config/IMasterConfig.h"

class MasterConfig : public IMasterConfig {
public:
    MasterConfig() = default;
    MasterConfig(const MasterConfig&) = delete;
    MasterConfig& operator=(const MasterConfig&) = delete;

    void Init() override;
    bool HasItem(const std::wstring& key) const override;

    bool SetReadTimeout(int value) override;
    int GetReadTimeout() const override;
    bool SetSendTimeout(int value) override;
    int GetSendTimeout() const override;
    bool SetReceiveTimeout(int value) override;
    int GetReceiveTimeout() const override;
    bool SetConnectTimeout(int value) override;
    int GetConnectTimeout() const override;
    bool SetAllowInvalidNetworkCertificates(bool value) override;
    bool GetAllowInvalidNetworkCertificates() const override;
    bool SetAllowHttpToHttpsNetworkRedirects(bool value) override;
    bool GetAllowHttpToHttpsNetworkRedirects() const override;
    bool SetAllowHttpsToHttpNetworkRedirects(bool value) override;
    bool GetAllowHttpsToHttpNetworkRedirects() const override;
    bool SetUnusedRuntimeExpirationInMinutes(unsigned long value) override;
    unsigned long GetUnusedRuntimeExpirationInMinutes() const override;
    bool SetMaxAppLogFiles(int value) override;
    int GetMaxAppLogFiles() const override;
    bool SetMaxAppLogFileSizeMB(unsigned long value) override;
    unsigned long GetMaxAppLogFileSizeMB() const override;
    bool SetEnableDesktopShortcut(bool value) override;
    bool GetEnableDesktopShortcut() const override;
    bool SetEnableStartMenuShortcut(bool value) override;
    bool GetEnableStartMenuShortcut() const override;
    bool SetEnableStartupShortcut(bool value) override;
    bool GetEnableStartupShortcut() const override;
    bool SetDisableShortcutCreation(bool value) override;
    bool GetDisableShortcutCreation() const override;
    bool SetStartMenuRootFolder(const std::wstring& value) override;
    std::wstring GetStartMenuRootFolder() const override;
    bool SetShortcutPointsToOriginalInstall(bool value) override;
    bool GetShortcutPointsToOriginalInstall() const override;
    bool SetCreateShortcutsForAllUsers(bool value) override;
    bool GetCreateShortcutsForAllUsers() const override;
    bool SetCleanUnusedRuntimes(bool value) override;
    bool GetCleanUnusedRuntimes() const override;
    bool SetDisableAutoUpdates(bool value) override;
    bool GetDisableAutoUpdates() const override;
    bool SetEnableQelStaggeredRelease(bool value) override;
    bool GetEnableQelStaggeredRelease() const override;
    bool SetForce32BitRuntimes(bool value) override;
    bool GetForce32BitRuntimes() const override;
    bool SetTrackBetaAutoUpdates(bool value) override;
    bool GetTrackBetaAutoUpdates() const override;
    bool SetCorvaneProtocols(const std::wstring& value) override;
    std::wstring GetCorvaneProtocols() const override;
    bool SetRemoteConfigUrl(const std::wstring& value) override;
    std::wstring GetRemoteConfigUrl() const override;
    bool SetQelInstallDirectory(const std::wstring& value) override;
    std::wstring GetQelInstallDirectory() const override;
    bool SetRuntimeDirectory(const std::wstring& value) override;
    std::wstring GetRuntimeDirectory() const override;
    bool SetUseLocalAPILanguage(bool value) override;
    bool GetUseLocalAPILanguage() const override;
    bool SetAnalyticsUrl(const std::wstring& value) override;
    std::wstring GetAnalyticsUrl() const override;
    std::wstring GetDefaultAnalyticsUrl() const override;
    bool SetAssetsUrl(const std::wstring& value) override;
    std::wstring GetAssetsUrl() const override;
    std::wstring GetDefaultAssetsUrl() const override;
    std::wstring GetDefaultWorkspaceAssetsUrl() const override;
    bool SetRuntimeCache(const std::wstring& value) override;
    std::wstring GetRuntimeCache() const override;
    bool SetAppDirectoryUrl(const std::wstring& value) override;
    std::wstring GetAppDirectoryUrl() const override;
    bool SetEnableRuntimeDiagnostics(bool value) override;
    bool GetEnableRuntimeDiagnostics() const override;
    bool SetRuntimeDiagnosticsUrl(const std::wstring& value) override;
    std::wstring GetRuntimeDiagnosticsUrl() const override;
    bool SetCertificationRetentionDays(int value) override;
    int GetCertificationRetentionDays() const override;
    bool SetDesktopOwnerSettings(const std::wstring& value) override;
    std::wstring GetDesktopOwnerSettings() const override;
    bool SetSystemAppInfoItem(const SystemAppInfoMap& value) override;
    SystemAppInfoMap GetSystemAppInfoItem() const override;
    bool SetSecureByDefault(bool value) override;
    bool GetSecureByDefault() const override;
    std::wstring GetOverrideEnvUrl() const override;
    bool SetOverrideEnvUrl(const std::wstring& value) override;
    std::wstring GetSystemAppsEnvironment() const override;
    bool SetSystemAppsEnvironment(const std::wstring& value) override;
    std::wstring GetSecureAPIDefaultPermission() const override;
    bool SetSecureAPIDefaultPermission(const std::wstring& value) override;
    bool SetUserPromptPhaseTwo(bool value) override;
    bool GetUserPromptPhaseTwo() const override;
    bool SetEnableUnsafeBrowserProcessDebugging(bool value) override;
    bool GetEnableUnsafeBrowserProcessDebugging() const override;
    bool SetNumberOfDelegationRetries(unsigned int value) override;
    unsigned int GetNumberOfDelegationRetries() const override;
    bool SetVerifyBinaryFetchedFromLocalhost(bool value) override;
    bool GetVerifyBinaryFetchedFromLocalhost() const override;
    bool GetVerifyApplicationSignature() const override;
    bool SetVerifyApplicationSignature(bool value) override;
    bool SetDisableGAL(bool value) override;
    bool GetDisableGAL() const override;
    Base::QelValue::List GetExtensionServerURLs() const override;
    bool SetTakeoverMessagesTimeoutInMs(int value) override;
    int GetTakeoverMessagesTimeoutInMs() const override;

    // Items without an accessor on the interface.
    bool SetDisableCandidateEval(bool value);
    bool GetDisableCandidateEval() const;
    bool SetRuntimeVersion(const std::wstring& value);
    std::wstring GetRuntimeVersion() const;
    bool SetEnableQelFallbackUrl(bool value);
    bool GetEnableQelFallbackUrl() const;
    bool SetTakeoverManagerExperimental(bool value);
    bool GetTakeoverManagerExperimental() const;
    bool SetEnableTrayIconShortcuts(bool value);
    bool GetEnableTrayIconShortcuts() const;
    bool GetEnableSBDLocalhostTrusted() const;
    bool SetEnableSBDLocalhostTrusted(bool value);
    std::wstring GetProtocolHandlerLocation() const;
    bool SetProtocolHandlerLocation(const std::wstring& value);
    bool SetRuntimeDiagnosticsOffsetZero(bool value);
    bool GetRuntimeDiagnosticsOffsetZero() const;
    bool SetRuntimeDiagnosticsMinuteInterval(int value);
    int GetRuntimeDiagnosticsMinuteInterval() const;
    bool GetEnableInstallationDetection() const;
    bool SetCrashReporterUrl(const std::wstring& value);
    std::wstring GetCrashReporterUrl() const;
    bool SetReportErrorUrl(const std::wstring& value);
    std::wstring GetReportErrorUrl() const;
    bool GetDisableErrorReporting() const;
    bool SetDisableErrorReporting(bool value);

    // Stores a copy of the value under the key, replacing any item there
    // (whatever its type); true when the key was new.
    template <typename T>
    bool SetGlobalItem(const std::wstring& key, const T& value);

    // The item under the key when it holds exactly a T, otherwise the
    // default.
    template <typename T>
    T GetGlobalItemValue(const std::wstring& key, const T& defaultValue) const;

private:
    bool Store(const std::wstring& key, std::any value);

    mutable std::shared_mutex m_mutex;
    std::unordered_map<std::wstring, std::any> m_items;
};
