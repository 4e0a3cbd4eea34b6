/*
 * Gives the inline accessors one common path: each names a row of the key table, and the row
 * supplies the key text, the C++ type and the default. A setter goes through Set, SetGlobalItem
 * and Store to the map; a getter goes through Get and GetGlobalItemValue and returns a copy. The
 * accessors declared without a body differ from that path: they check the command line, return a
 * fixed address or log in their own way. Some items can be reached only through MasterConfig
 * itself, not through the interface.
 */
#pragma once

// The process-wide configuration store: one item per key, each holding a
// value of one type; the table of MasterConfigKeys.h gives each item's type
// and the default its getter answers. Items are only added or replaced, never
// removed. Every store and every lookup writes a VERBOSE record. Reads share
// a lock and writes take it alone, so any thread may use the store at any
// time.

#include <any>
#include <shared_mutex>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "Config/IMasterConfig.h"

// Items are keyed by text at run time but typed by the table at compile time. Going through a row
// keeps writer and reader on the same type; the generic calls with a bare key leave that to the
// caller, and a mismatch shows up only as a log record and the default being returned.
class MasterConfig : public IMasterConfig {
public:
    // Starts empty: until something is stored, HasItem is false for each key and the inline
    // getters answer the table's defaults.
    MasterConfig() = default;
    // A copy would hold its own items and miss later stores to the original; the mutex member
    // cannot be copied in any case.
    MasterConfig(const MasterConfig&) = delete;
    MasterConfig& operator=(const MasterConfig&) = delete;

    // Afterwards HasItem is true for the three items and their getters answer 0 instead of the
    // table's defaults. A second call resets them to 0 again, so it belongs before any code that
    // sets these items.
    void Init() override;
    bool HasItem(const std::wstring& key) const override;

    // If the parameter type and the row's type ever differed, the value would be converted to the
    // row's type here and the getter's answer converted back, without a type mismatch in the
    // store.
    bool SetReadTimeout(int value) override { return Set(MasterConfigKeys::kReadTimeout, value); }
    int GetReadTimeout() const override { return Get(MasterConfigKeys::kReadTimeout); }
    bool SetSendTimeout(int value) override { return Set(MasterConfigKeys::kSendTimeout, value); }
    int GetSendTimeout() const override { return Get(MasterConfigKeys::kSendTimeout); }
    bool SetReceiveTimeout(int value) override { return Set(MasterConfigKeys::kReceiveTimeout, value); }
    int GetReceiveTimeout() const override { return Get(MasterConfigKeys::kReceiveTimeout); }
    bool SetConnectTimeout(int value) override { return Set(MasterConfigKeys::kConnectTimeout, value); }
    int GetConnectTimeout() const override { return Get(MasterConfigKeys::kConnectTimeout); }
    // Stores the value even when --enable-ssl-validation is present, and answers whether the key
    // was new; only the getter applies the switch.
    bool SetAllowInvalidNetworkCertificates(bool value) override
    {
        return Set(MasterConfigKeys::kAllowInvalidNetworkCertificates, value);
    }
    // Has its own body because it looks at the command line before the item, so a stored true does
    // not settle the answer.
    bool GetAllowInvalidNetworkCertificates() const override;
    bool SetAllowHttpToHttpsNetworkRedirects(bool value) override
    {
        return Set(MasterConfigKeys::kAllowHttpToHttpsNetworkRedirects, value);
    }
    // Reads the item alone: this redirect leads to the encrypted scheme, and the command line
    // switch does not touch it.
    bool GetAllowHttpToHttpsNetworkRedirects() const override
    {
        return Get(MasterConfigKeys::kAllowHttpToHttpsNetworkRedirects);
    }
    bool SetAllowHttpsToHttpNetworkRedirects(bool value) override
    {
        return Set(MasterConfigKeys::kAllowHttpsToHttpNetworkRedirects, value);
    }
    bool GetAllowHttpsToHttpNetworkRedirects() const override;
    bool SetUnusedRuntimeExpirationInMinutes(unsigned long value) override
    {
        return Set(MasterConfigKeys::kUnusedRuntimeExpirationInMinutes, value);
    }
    // Answers 0 after Init until another value is stored; before Init, the table's default.
    unsigned long GetUnusedRuntimeExpirationInMinutes() const override
    {
        return Get(MasterConfigKeys::kUnusedRuntimeExpirationInMinutes);
    }
    bool SetMaxAppLogFiles(int value) override { return Set(MasterConfigKeys::kMaxAppLogFiles, value); }
    int GetMaxAppLogFiles() const override { return Get(MasterConfigKeys::kMaxAppLogFiles); }
    bool SetMaxAppLogFileSizeMB(unsigned long value) override
    {
        return Set(MasterConfigKeys::kMaxAppLogFileSizeMB, value);
    }
    unsigned long GetMaxAppLogFileSizeMB() const override { return Get(MasterConfigKeys::kMaxAppLogFileSizeMB); }
    bool SetEnableDesktopShortcut(bool value) override { return Set(MasterConfigKeys::kEnableDesktopShortcut, value); }
    bool GetEnableDesktopShortcut() const override { return Get(MasterConfigKeys::kEnableDesktopShortcut); }
    bool SetEnableStartMenuShortcut(bool value) override
    {
        return Set(MasterConfigKeys::kEnableStartMenuShortcut, value);
    }
    bool GetEnableStartMenuShortcut() const override { return Get(MasterConfigKeys::kEnableStartMenuShortcut); }
    bool SetEnableStartupShortcut(bool value) override { return Set(MasterConfigKeys::kEnableStartupShortcut, value); }
    bool GetEnableStartupShortcut() const override { return Get(MasterConfigKeys::kEnableStartupShortcut); }
    // An item of its own: storing it leaves the desktop, Start menu and startup shortcut items as
    // they are, and combining the four is left to the caller.
    bool SetDisableShortcutCreation(bool value) override
    {
        return Set(MasterConfigKeys::kDisableShortcutCreation, value);
    }
    bool GetDisableShortcutCreation() const override { return Get(MasterConfigKeys::kDisableShortcutCreation); }
    // Stores its own copy of the string, so the caller's may change or go away afterwards. An
    // empty string is a stored value too and does not bring the default back.
    bool SetStartMenuRootFolder(const std::wstring& value) override
    {
        return Set(MasterConfigKeys::kStartMenuRootFolder, value);
    }
    // Returned by value: the copy is taken under the lock and stays valid when another thread
    // replaces the item.
    std::wstring GetStartMenuRootFolder() const override { return Get(MasterConfigKeys::kStartMenuRootFolder); }
    bool SetShortcutPointsToOriginalInstall(bool value) override
    {
        return Set(MasterConfigKeys::kShortcutPointsToOriginalInstall, value);
    }
    bool GetShortcutPointsToOriginalInstall() const override
    {
        return Get(MasterConfigKeys::kShortcutPointsToOriginalInstall);
    }
    bool SetCreateShortcutsForAllUsers(bool value) override
    {
        return Set(MasterConfigKeys::kCreateShortcutsForAllUsers, value);
    }
    bool GetCreateShortcutsForAllUsers() const override { return Get(MasterConfigKeys::kCreateShortcutsForAllUsers); }
    bool SetCleanUnusedRuntimes(bool value) override { return Set(MasterConfigKeys::kCleanUnusedRuntimes, value); }
    bool GetCleanUnusedRuntimes() const override { return Get(MasterConfigKeys::kCleanUnusedRuntimes); }
    bool SetDisableAutoUpdates(bool value) override { return Set(MasterConfigKeys::kDisableAutoUpdates, value); }
    bool GetDisableAutoUpdates() const override { return Get(MasterConfigKeys::kDisableAutoUpdates); }
    bool SetEnableQelStaggeredRelease(bool value) override
    {
        return Set(MasterConfigKeys::kEnableQelStaggeredRelease, value);
    }
    bool GetEnableQelStaggeredRelease() const override { return Get(MasterConfigKeys::kEnableQelStaggeredRelease); }
    bool SetForce32BitRuntimes(bool value) override { return Set(MasterConfigKeys::kForce32BitRuntimes, value); }
    bool GetForce32BitRuntimes() const override { return Get(MasterConfigKeys::kForce32BitRuntimes); }
    bool SetTrackBetaAutoUpdates(bool value) override { return Set(MasterConfigKeys::kTrackBetaAutoUpdates, value); }
    bool GetTrackBetaAutoUpdates() const override { return Get(MasterConfigKeys::kTrackBetaAutoUpdates); }
    bool GetEnableQelFallbackUrl() const override { return Get(MasterConfigKeys::kEnableQelFallbackUrl); }
    bool SetCorvaneProtocols(const std::wstring& value) override
    {
        return Set(MasterConfigKeys::kCorvaneProtocols, value);
    }
    std::wstring GetCorvaneProtocols() const override { return Get(MasterConfigKeys::kCorvaneProtocols); }
    bool SetRemoteConfigUrl(const std::wstring& value) override
    {
        return Set(MasterConfigKeys::kRemoteConfigUrl, value);
    }
    std::wstring GetRemoteConfigUrl() const override { return Get(MasterConfigKeys::kRemoteConfigUrl); }
    bool SetQelInstallDirectory(const std::wstring& value) override
    {
        return Set(MasterConfigKeys::kQelInstallDirectory, value);
    }
    std::wstring GetQelInstallDirectory() const override { return Get(MasterConfigKeys::kQelInstallDirectory); }
    bool SetRuntimeDirectory(const std::wstring& value) override
    {
        return Set(MasterConfigKeys::kRuntimeDirectory, value);
    }
    std::wstring GetRuntimeDirectory() const override { return Get(MasterConfigKeys::kRuntimeDirectory); }
    bool SetUseLocalAPILanguage(bool value) override { return Set(MasterConfigKeys::kUseLocalAPILanguage, value); }
    bool GetUseLocalAPILanguage() const override { return Get(MasterConfigKeys::kUseLocalAPILanguage); }
    bool SetAnalyticsUrl(const std::wstring& value) override { return Set(MasterConfigKeys::kAnalyticsUrl, value); }
    std::wstring GetAnalyticsUrl() const override { return Get(MasterConfigKeys::kAnalyticsUrl); }
    // Returns a constant without touching the map, so it takes no lock and writes no record.
    std::wstring GetDefaultAnalyticsUrl() const override;
    bool SetAssetsUrl(const std::wstring& value) override { return Set(MasterConfigKeys::kAssetsUrl, value); }
    std::wstring GetAssetsUrl() const override { return Get(MasterConfigKeys::kAssetsUrl); }
    std::wstring GetDefaultAssetsUrl() const override;
    std::wstring GetDefaultWorkspaceAssetsUrl() const override;
    bool SetRuntimeCache(const std::wstring& value) override { return Set(MasterConfigKeys::kRuntimeCache, value); }
    std::wstring GetRuntimeCache() const override { return Get(MasterConfigKeys::kRuntimeCache); }
    bool SetAppDirectoryUrl(const std::wstring& value) override
    {
        return Set(MasterConfigKeys::kAppDirectoryUrl, value);
    }
    std::wstring GetAppDirectoryUrl() const override { return Get(MasterConfigKeys::kAppDirectoryUrl); }
    bool SetEnableRuntimeDiagnostics(bool value) override
    {
        return Set(MasterConfigKeys::kEnableRuntimeDiagnostics, value);
    }
    bool GetEnableRuntimeDiagnostics() const override { return Get(MasterConfigKeys::kEnableRuntimeDiagnostics); }
    bool SetRuntimeDiagnosticsUrl(const std::wstring& value) override
    {
        return Set(MasterConfigKeys::kRuntimeDiagnosticsUrl, value);
    }
    std::wstring GetRuntimeDiagnosticsUrl() const override { return Get(MasterConfigKeys::kRuntimeDiagnosticsUrl); }
    bool SetCertificationRetentionDays(int value) override
    {
        return Set(MasterConfigKeys::kCertificationRetentionDays, value);
    }
    int GetCertificationRetentionDays() const override { return Get(MasterConfigKeys::kCertificationRetentionDays); }
    bool SetDesktopOwnerSettings(const std::wstring& value) override
    {
        return Set(MasterConfigKeys::kDesktopOwnerSettings, value);
    }
    std::wstring GetDesktopOwnerSettings() const override { return Get(MasterConfigKeys::kDesktopOwnerSettings); }
    // Has its own body because SetGlobalItem is not instantiated for SystemAppInfoMap; Set with
    // this row would compile and then fail to link.
    bool SetSystemAppInfoItem(const SystemAppInfoMap& value) override;
    // Copies the whole map on each call, so code that needs several entries should keep the result
    // rather than call again; it then also works on one consistent state.
    SystemAppInfoMap GetSystemAppInfoItem() const override { return Get(MasterConfigKeys::kCorvaneSystemApplications); }
    bool SetSecureByDefault(bool value) override { return Set(MasterConfigKeys::kSecureByDefault, value); }
    bool GetSecureByDefault() const override { return Get(MasterConfigKeys::kSecureByDefault); }
    std::wstring GetOverrideEnvUrl() const override { return Get(MasterConfigKeys::kOverrideEnvUrl); }
    bool SetOverrideEnvUrl(const std::wstring& value) override { return Set(MasterConfigKeys::kOverrideEnvUrl, value); }
    std::wstring GetSystemAppsEnvironment() const override { return Get(MasterConfigKeys::kSystemAppsEnvironment); }
    bool SetSystemAppsEnvironment(const std::wstring& value) override
    {
        return Set(MasterConfigKeys::kSystemAppsEnvironment, value);
    }
    std::wstring GetSecureAPIDefaultPermission() const override
    {
        return Get(MasterConfigKeys::kSecureAPIDefaultPermission);
    }
    bool SetSecureAPIDefaultPermission(const std::wstring& value) override
    {
        return Set(MasterConfigKeys::kSecureAPIDefaultPermission, value);
    }
    bool SetUserPromptPhaseTwo(bool value) override { return Set(MasterConfigKeys::kUserPromptPhaseTwo, value); }
    bool GetUserPromptPhaseTwo() const override { return Get(MasterConfigKeys::kUserPromptPhaseTwo); }
    bool SetEnableUnsafeBrowserProcessDebugging(bool value) override
    {
        return Set(MasterConfigKeys::kEnableUnsafeBrowserProcessDebugging, value);
    }
    bool GetEnableUnsafeBrowserProcessDebugging() const override
    {
        return Get(MasterConfigKeys::kEnableUnsafeBrowserProcessDebugging);
    }
    // Takes an unsigned int, so a negative argument would wrap to a large number of retries: -1
    // becomes 4294967295 where unsigned int has 32 bits.
    bool SetNumberOfDelegationRetries(unsigned int value) override
    {
        return Set(MasterConfigKeys::kNumberOfDelegationRetries, value);
    }
    unsigned int GetNumberOfDelegationRetries() const override
    {
        return Get(MasterConfigKeys::kNumberOfDelegationRetries);
    }
    bool SetVerifyBinaryFetchedFromLocalhost(bool value) override
    {
        return Set(MasterConfigKeys::kVerifyBinaryFetchedFromLocalhost, value);
    }
    bool GetVerifyBinaryFetchedFromLocalhost() const override
    {
        return Get(MasterConfigKeys::kVerifyBinaryFetchedFromLocalhost);
    }
    // A separate item from the localhost check: ShouldVerifyDownloadedBinary does not consult it.
    bool GetVerifyApplicationSignature() const override { return Get(MasterConfigKeys::kVerifyApplicationSignature); }
    bool SetVerifyApplicationSignature(bool value) override
    {
        return Set(MasterConfigKeys::kVerifyApplicationSignature, value);
    }
    bool SetDisableGAL(bool value) override { return Set(MasterConfigKeys::kDisableGAL, value); }
    bool GetDisableGAL() const override { return Get(MasterConfigKeys::kDisableGAL); }
    // A missing item and a type other than Base::QelValue::List both give the row's default. Code
    // that fills this key must store exactly that type, for example through Set with this row.
    Base::QelValue::List GetExtensionServerURLs() const override { return Get(MasterConfigKeys::kExtensionServerURLs); }
    bool SetTakeoverMessagesTimeoutInMs(int value) override
    {
        return Set(MasterConfigKeys::kTakeoverMessagesTimeoutInMs, value);
    }
    int GetTakeoverMessagesTimeoutInMs() const override { return Get(MasterConfigKeys::kTakeoverMessagesTimeoutInMs); }

    // Items without an accessor on the interface.
    bool SetDisableCandidateEval(bool value) { return Set(MasterConfigKeys::kDisableCandidateEval, value); }
    bool GetDisableCandidateEval() const { return Get(MasterConfigKeys::kDisableCandidateEval); }
    bool SetRuntimeVersion(const std::wstring& value) { return Set(MasterConfigKeys::kRuntimeVersion, value); }
    std::wstring GetRuntimeVersion() const { return Get(MasterConfigKeys::kRuntimeVersion); }
    bool SetEnableQelFallbackUrl(bool value) { return Set(MasterConfigKeys::kEnableQelFallbackUrl, value); }
    bool SetTakeoverManagerExperimental(bool value)
    {
        return Set(MasterConfigKeys::kTakeoverManagerExperimental, value);
    }
    bool GetTakeoverManagerExperimental() const { return Get(MasterConfigKeys::kTakeoverManagerExperimental); }
    bool SetEnableTrayIconShortcuts(bool value) { return Set(MasterConfigKeys::kEnableTrayIconShortcuts, value); }
    bool GetEnableTrayIconShortcuts() const { return Get(MasterConfigKeys::kEnableTrayIconShortcuts); }
    bool GetEnableSBDLocalhostTrusted() const override { return Get(MasterConfigKeys::kEnableSBDLocalhostTrusted); }
    bool SetEnableSBDLocalhostTrusted(bool value) { return Set(MasterConfigKeys::kEnableSBDLocalhostTrusted, value); }
    std::wstring GetProtocolHandlerLocation() const { return Get(MasterConfigKeys::kProtocolHandlerLocation); }
    bool SetProtocolHandlerLocation(const std::wstring& value)
    {
        return Set(MasterConfigKeys::kProtocolHandlerLocation, value);
    }
    bool SetRuntimeDiagnosticsOffsetZero(bool value)
    {
        return Set(MasterConfigKeys::kRuntimeDiagnosticsOffsetZero, value);
    }
    bool GetRuntimeDiagnosticsOffsetZero() const { return Get(MasterConfigKeys::kRuntimeDiagnosticsOffsetZero); }
    bool SetRuntimeDiagnosticsMinuteInterval(int value)
    {
        return Set(MasterConfigKeys::kRuntimeDiagnosticsMinuteInterval, value);
    }
    int GetRuntimeDiagnosticsMinuteInterval() const { return Get(MasterConfigKeys::kRuntimeDiagnosticsMinuteInterval); }
    // Has no named setter; a value gets here through Set or SetGlobalItem with a bool, and
    // otherwise the default stands.
    bool GetEnableInstallationDetection() const { return Get(MasterConfigKeys::kEnableInstallationDetection); }
    bool SetCrashReporterUrl(const std::wstring& value) { return Set(MasterConfigKeys::kCrashReporterUrl, value); }
    std::wstring GetCrashReporterUrl() const { return Get(MasterConfigKeys::kCrashReporterUrl); }
    bool SetReportErrorUrl(const std::wstring& value) { return Set(MasterConfigKeys::kReportErrorUrl, value); }
    std::wstring GetReportErrorUrl() const { return Get(MasterConfigKeys::kReportErrorUrl); }
    bool GetDisableErrorReporting() const { return Get(MasterConfigKeys::kDisableErrorReporting); }
    bool SetDisableErrorReporting(bool value) { return Set(MasterConfigKeys::kDisableErrorReporting, value); }

    // Stores a copy of the value under the key, replacing any item there
    // (whatever its type); true when the key was new.
    template <typename T>
    bool SetGlobalItem(const std::wstring& key, const T& value);

    // The item under the key when it holds exactly a T, otherwise the
    // default.
    template <typename T>
    T GetGlobalItemValue(const std::wstring& key, const T& defaultValue) const;

    // The same two for a row of the table, with the row's default.
    template <typename T>
    bool Set(const MasterConfigKeys::Key<T>& key, const std::type_identity_t<T>& value)
    {
        // T is deduced from the row alone, since type_identity_t keeps the value argument out of
        // deduction. With an unsigned long row and the literal 0, T stays unsigned long and 0 is
        // converted; without it the deduction would find int as well and fail.
        return SetGlobalItem<T>(key.name, value);
    }
    template <typename T>
    T Get(const MasterConfigKeys::Key<T>& key) const
    {
        // Default() is called on every lookup, also when the item is found. Its result may be a
        // temporary, which lives until this full expression ends, and GetGlobalItemValue returns a
        // copy, so no reference to it escapes.
        return GetGlobalItemValue<T>(key.name, key.Default());
    }

private:
    // The single place that writes to m_items, and so the one that must take m_mutex exclusively.
    // It accepts any copyable type, so replacing an item can change its type; from then on the
    // row's getter sees a mismatch and answers its default.
    bool Store(const std::wstring& key, std::any value);

    // Guards m_items: shared to read, alone to store.
    mutable std::shared_mutex m_mutex;
    // Holds each value with its exact type inside std::any. References to entries must not leave a
    // locked section, because a store may replace the value they point to; the mutex is mutable so
    // that const getters can lock it.
    std::unordered_map<std::wstring, std::any> m_items;
};
