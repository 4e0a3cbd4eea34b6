/*
 * Lets callers read and change program settings through typed accessors without knowing how the
 * items are kept. The setters fix the C++ type of an item, and the getters hand back a value
 * rather than a reference, so later stores do not change what a caller already holds. Some values
 * can only be read here, because they are stored through the implementing class or are fixed
 * defaults. Init belongs before the setters of the three items it resets, since a later Init would
 * replace their values.
 */
#pragma once

// The process-wide typed configuration. Every item has a fixed key and type
// (the table in MasterConfigKeys.h); a getter of an item nobody stored, or
// stored with another type, answers the item's default. Implementations are
// safe to read and write from any thread.

#include <string>

#include "Config/MasterConfigKeys.h"

class IMasterConfig {
public:
    virtual ~IMasterConfig() = default;

    // Stores 0 for the unused-runtime expiry and the two application-log
    // limits, so those items exist from then on.
    virtual void Init() = 0;
    // Whether an item is stored under the key, whatever its type.
    virtual bool HasItem(const std::wstring& key) const = 0;

    // Each setter answers true when the key was new.
    virtual bool SetReadTimeout(int value) = 0;
    // A stored 0 is a value like any other and is returned as such; the default answers only for a
    // missing or mistyped item. HasItem tells a stored item from a missing one, but does not
    // reveal a mistyped one.
    virtual int GetReadTimeout() const = 0;
    // A false answer is no failure: a first SetSendTimeout(30) answers true, and a following
    // SetSendTimeout(60) answers false although 60 is now stored.
    virtual bool SetSendTimeout(int value) = 0;
    virtual int GetSendTimeout() const = 0;
    virtual bool SetReceiveTimeout(int value) = 0;
    virtual int GetReceiveTimeout() const = 0;
    virtual bool SetConnectTimeout(int value) = 0;
    virtual int GetConnectTimeout() const = 0;
    virtual bool SetAllowInvalidNetworkCertificates(bool value) = 0;
    // The answer can differ from the stored item: MasterConfig answers false whenever the process
    // has the --enable-ssl-validation switch, even after a store of true.
    virtual bool GetAllowInvalidNetworkCertificates() const = 0;
    virtual bool SetAllowHttpToHttpsNetworkRedirects(bool value) = 0;
    virtual bool GetAllowHttpToHttpsNetworkRedirects() const = 0;
    virtual bool SetAllowHttpsToHttpNetworkRedirects(bool value) = 0;
    // Bound by the same command line switch as the certificate setting, unlike the redirect from
    // HTTP to HTTPS, which follows the stored item.
    virtual bool GetAllowHttpsToHttpNetworkRedirects() const = 0;
    // The exact type matters to the store behind this: an unsigned long is found again only as
    // unsigned long, not as int.
    virtual bool SetUnusedRuntimeExpirationInMinutes(unsigned long value) = 0;
    virtual unsigned long GetUnusedRuntimeExpirationInMinutes() const = 0;
    virtual bool SetMaxAppLogFiles(int value) = 0;
    virtual int GetMaxAppLogFiles() const = 0;
    virtual bool SetMaxAppLogFileSizeMB(unsigned long value) = 0;
    virtual unsigned long GetMaxAppLogFileSizeMB() const = 0;
    virtual bool SetEnableDesktopShortcut(bool value) = 0;
    virtual bool GetEnableDesktopShortcut() const = 0;
    virtual bool SetEnableStartMenuShortcut(bool value) = 0;
    virtual bool GetEnableStartMenuShortcut() const = 0;
    virtual bool SetEnableStartupShortcut(bool value) = 0;
    virtual bool GetEnableStartupShortcut() const = 0;
    virtual bool SetDisableShortcutCreation(bool value) = 0;
    virtual bool GetDisableShortcutCreation() const = 0;
    virtual bool SetStartMenuRootFolder(const std::wstring& value) = 0;
    virtual std::wstring GetStartMenuRootFolder() const = 0;
    virtual bool SetShortcutPointsToOriginalInstall(bool value) = 0;
    virtual bool GetShortcutPointsToOriginalInstall() const = 0;
    virtual bool SetCreateShortcutsForAllUsers(bool value) = 0;
    virtual bool GetCreateShortcutsForAllUsers() const = 0;
    virtual bool SetCleanUnusedRuntimes(bool value) = 0;
    virtual bool GetCleanUnusedRuntimes() const = 0;
    virtual bool SetDisableAutoUpdates(bool value) = 0;
    virtual bool GetDisableAutoUpdates() const = 0;
    virtual bool SetEnableQelStaggeredRelease(bool value) = 0;
    virtual bool GetEnableQelStaggeredRelease() const = 0;
    virtual bool SetForce32BitRuntimes(bool value) = 0;
    virtual bool GetForce32BitRuntimes() const = 0;
    virtual bool SetTrackBetaAutoUpdates(bool value) = 0;
    virtual bool GetTrackBetaAutoUpdates() const = 0;
    // Has no setter on this interface; MasterConfig offers one, so code holding only an
    // IMasterConfig can read the item but not change it.
    virtual bool GetEnableQelFallbackUrl() const = 0;
    virtual bool SetCorvaneProtocols(const std::wstring& value) = 0;
    virtual std::wstring GetCorvaneProtocols() const = 0;
    virtual bool SetRemoteConfigUrl(const std::wstring& value) = 0;
    virtual std::wstring GetRemoteConfigUrl() const = 0;
    virtual bool SetQelInstallDirectory(const std::wstring& value) = 0;
    virtual std::wstring GetQelInstallDirectory() const = 0;
    virtual bool SetRuntimeDirectory(const std::wstring& value) = 0;
    virtual std::wstring GetRuntimeDirectory() const = 0;
    virtual bool SetUseLocalAPILanguage(bool value) = 0;
    virtual bool GetUseLocalAPILanguage() const = 0;
    virtual bool SetAnalyticsUrl(const std::wstring& value) = 0;
    virtual std::wstring GetAnalyticsUrl() const = 0;
    // Fixed by the implementation and unaffected by SetAnalyticsUrl, so a caller can still get the
    // built-in address after the item was overwritten.
    virtual std::wstring GetDefaultAnalyticsUrl() const = 0;
    virtual bool SetAssetsUrl(const std::wstring& value) = 0;
    virtual std::wstring GetAssetsUrl() const = 0;
    virtual std::wstring GetDefaultAssetsUrl() const = 0;
    virtual std::wstring GetDefaultWorkspaceAssetsUrl() const = 0;
    virtual bool SetRuntimeCache(const std::wstring& value) = 0;
    virtual std::wstring GetRuntimeCache() const = 0;
    virtual bool SetAppDirectoryUrl(const std::wstring& value) = 0;
    virtual std::wstring GetAppDirectoryUrl() const = 0;
    virtual bool SetEnableRuntimeDiagnostics(bool value) = 0;
    virtual bool GetEnableRuntimeDiagnostics() const = 0;
    virtual bool SetRuntimeDiagnosticsUrl(const std::wstring& value) = 0;
    virtual std::wstring GetRuntimeDiagnosticsUrl() const = 0;
    virtual bool SetCertificationRetentionDays(int value) = 0;
    virtual int GetCertificationRetentionDays() const = 0;
    virtual bool SetDesktopOwnerSettings(const std::wstring& value) = 0;
    virtual std::wstring GetDesktopOwnerSettings() const = 0;
    // Replaces the whole map; to change one entry, read the map, alter the copy and store it
    // again. Those are two separate calls, so an update by another thread in between is lost.
    virtual bool SetSystemAppInfoItem(const SystemAppInfoMap& value) = 0;
    virtual SystemAppInfoMap GetSystemAppInfoItem() const = 0;
    virtual bool SetSecureByDefault(bool value) = 0;
    virtual bool GetSecureByDefault() const = 0;
    virtual std::wstring GetOverrideEnvUrl() const = 0;
    virtual bool SetOverrideEnvUrl(const std::wstring& value) = 0;
    virtual std::wstring GetSystemAppsEnvironment() const = 0;
    virtual bool SetSystemAppsEnvironment(const std::wstring& value) = 0;
    virtual std::wstring GetSecureAPIDefaultPermission() const = 0;
    virtual bool SetSecureAPIDefaultPermission(const std::wstring& value) = 0;
    virtual bool SetUserPromptPhaseTwo(bool value) = 0;
    virtual bool GetUserPromptPhaseTwo() const = 0;
    virtual bool SetEnableUnsafeBrowserProcessDebugging(bool value) = 0;
    virtual bool GetEnableUnsafeBrowserProcessDebugging() const = 0;
    virtual bool SetNumberOfDelegationRetries(unsigned int value) = 0;
    virtual unsigned int GetNumberOfDelegationRetries() const = 0;
    virtual bool SetVerifyBinaryFetchedFromLocalhost(bool value) = 0;
    // When true, ShouldVerifyDownloadedBinary demands verification for every URL; when false, it
    // exempts only local ones.
    virtual bool GetVerifyBinaryFetchedFromLocalhost() const = 0;
    virtual bool GetVerifyApplicationSignature() const = 0;
    virtual bool SetVerifyApplicationSignature(bool value) = 0;
    virtual bool SetDisableGAL(bool value) = 0;
    virtual bool GetDisableGAL() const = 0;
    // The list has no named setter here or in MasterConfig, whose generic Set and SetGlobalItem
    // take it.
    virtual Base::QelValue::List GetExtensionServerURLs() const = 0;
    virtual bool SetTakeoverMessagesTimeoutInMs(int value) = 0;
    virtual int GetTakeoverMessagesTimeoutInMs() const = 0;
};
