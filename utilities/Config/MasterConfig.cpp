#include "Config/MasterConfig.h"

#include <mutex>
#include <optional>

#include "Config/MasterConfigKeys.h"
#include "Utils/Base/CommandLine.h"
#include "Utils/Common/Common.h"
#include "Utils/Log/QelLog.h"

namespace {

constexpr wchar_t kDefaultAnalyticsUrl[] = L"https://analytics.corvane.com/desktop-analytics/";
constexpr wchar_t kDefaultAssetsUrl[] = L"https://cdn.corvane.com/release/";
constexpr wchar_t kDefaultWorkspaceAssetsUrl[] = L"https://workspace.corvane.com/release/";
constexpr wchar_t kDefaultRuntimeDiagnosticsUrl[] = L"https://analytics.corvane.com/desktop-analytics/upload";
constexpr wchar_t kDefaultDesktopOwnerSettingsUrl[] = L"https://dos.corvane.com/api/dos";

// True while the process was started with "--enable-ssl-validation"; asked
// afresh on every call.
bool IsSslValidationEnabled() {
    const Base::CommandLine* commandLine = Base::CommandLine::ForCurrentProcess();
    if (!commandLine || !commandLine->HasSwitch(L"--enable-ssl-validation"))
        return false;
    QEL_LOG(WARNING, "QEL") << "SSL validation enabled via the --enable-ssl-validation command line switch";
    return true;
}

}  // namespace

bool MasterConfig::Store(const std::wstring& key, std::any value) {
    std::unique_lock lock(m_mutex);
    auto [entry, inserted] = m_items.insert_or_assign(key, std::move(value));
    return inserted;
}

template <typename T>
bool MasterConfig::SetGlobalItem(const std::wstring& key, const T& value) {
    const bool inserted = Store(key, std::any(value));
    QEL_LOG(INFO, "VERBOSE") << (inserted ? "Global Configuration Inserting:\t" : "Global Configuration Overwriting:\t")
                             << key << L" : " << value;
    return inserted;
}

template <typename T>
T MasterConfig::GetGlobalItemValue(const std::wstring& key, const T& defaultValue) const {
    bool present = false;
    std::optional<T> stored;
    {
        std::shared_lock lock(m_mutex);
        auto found = m_items.find(key);
        present = found != m_items.end();
        if (present) {
            if (const T* value = std::any_cast<T>(&found->second))
                stored = *value;
        }
    }
    if (stored)
        return *std::move(stored);
    QEL_LOG(INFO, "VERBOSE") << "Global Configuration key: " << key
                             << (present ? " type mismatch. Using default value." : " missing. Using default value.");
    return defaultValue;
}

template bool MasterConfig::SetGlobalItem<bool>(const std::wstring&, const bool&);
template bool MasterConfig::SetGlobalItem<std::wstring>(const std::wstring&, const std::wstring&);
template bool MasterConfig::SetGlobalItem<unsigned long>(const std::wstring&, const unsigned long&);
template bool MasterConfig::SetGlobalItem<int>(const std::wstring&, const int&);
template bool MasterConfig::SetGlobalItem<Base::QelValue::List>(const std::wstring&, const Base::QelValue::List&);
template bool MasterConfig::SetGlobalItem<unsigned int>(const std::wstring&, const unsigned int&);

template int MasterConfig::GetGlobalItemValue<int>(const std::wstring&, const int&) const;
template bool MasterConfig::GetGlobalItemValue<bool>(const std::wstring&, const bool&) const;
template unsigned long MasterConfig::GetGlobalItemValue<unsigned long>(const std::wstring&,
                                                                       const unsigned long&) const;
template std::wstring MasterConfig::GetGlobalItemValue<std::wstring>(const std::wstring&,
                                                                     const std::wstring&) const;
template SystemAppInfoMap MasterConfig::GetGlobalItemValue<SystemAppInfoMap>(const std::wstring&,
                                                                             const SystemAppInfoMap&) const;
template unsigned int MasterConfig::GetGlobalItemValue<unsigned int>(const std::wstring&, const unsigned int&) const;
template Base::QelValue::List MasterConfig::GetGlobalItemValue<Base::QelValue::List>(
    const std::wstring&, const Base::QelValue::List&) const;

void MasterConfig::Init() {
    SetUnusedRuntimeExpirationInMinutes(0);
    SetMaxAppLogFiles(0);
    SetMaxAppLogFileSizeMB(0);
}

bool MasterConfig::HasItem(const std::wstring& key) const {
    std::shared_lock lock(m_mutex);
    return m_items.count(key) != 0;
}

bool MasterConfig::GetAllowInvalidNetworkCertificates() const {
    if (IsSslValidationEnabled())
        return false;
    return GetGlobalItemValue<bool>(MasterConfigKeys::kAllowInvalidNetworkCertificates, true);
}

bool MasterConfig::GetAllowHttpsToHttpNetworkRedirects() const {
    if (IsSslValidationEnabled())
        return false;
    return GetGlobalItemValue<bool>(MasterConfigKeys::kAllowHttpsToHttpNetworkRedirects, true);
}

std::wstring MasterConfig::GetRemoteConfigUrl() const {
    const std::wstring defaultUrl = Utils::Common::JoinPath(GetDefaultAssetsUrl(), L"/qel/RemoteConfig", false);
    return GetGlobalItemValue<std::wstring>(MasterConfigKeys::kRemoteConfigUrl, defaultUrl);
}

std::wstring MasterConfig::GetDefaultAnalyticsUrl() const {
    return kDefaultAnalyticsUrl;
}

std::wstring MasterConfig::GetDefaultAssetsUrl() const {
    return kDefaultAssetsUrl;
}

std::wstring MasterConfig::GetDefaultWorkspaceAssetsUrl() const {
    return kDefaultWorkspaceAssetsUrl;
}

bool MasterConfig::SetSystemAppInfoItem(const SystemAppInfoMap& value) {
    const bool inserted = Store(MasterConfigKeys::kCorvaneSystemApplications, std::any(value));
    if (!inserted)
        QEL_LOG(INFO, "VERBOSE") << "Global Configuration Overwriting:\t" << MasterConfigKeys::kCorvaneSystemApplications;
    return inserted;
}

SystemAppInfoMap MasterConfig::GetSystemAppInfoItem() const {
    return GetGlobalItemValue<SystemAppInfoMap>(MasterConfigKeys::kCorvaneSystemApplications, SystemAppInfoMap());
}

bool MasterConfig::SetReadTimeout(int value) {
    return SetGlobalItem<int>(MasterConfigKeys::kReadTimeout, value);
}

int MasterConfig::GetReadTimeout() const {
    return GetGlobalItemValue<int>(MasterConfigKeys::kReadTimeout, 0);
}

bool MasterConfig::SetSendTimeout(int value) {
    return SetGlobalItem<int>(MasterConfigKeys::kSendTimeout, value);
}

int MasterConfig::GetSendTimeout() const {
    return GetGlobalItemValue<int>(MasterConfigKeys::kSendTimeout, 0);
}

bool MasterConfig::SetReceiveTimeout(int value) {
    return SetGlobalItem<int>(MasterConfigKeys::kReceiveTimeout, value);
}

int MasterConfig::GetReceiveTimeout() const {
    return GetGlobalItemValue<int>(MasterConfigKeys::kReceiveTimeout, 0);
}

bool MasterConfig::SetConnectTimeout(int value) {
    return SetGlobalItem<int>(MasterConfigKeys::kConnectTimeout, value);
}

int MasterConfig::GetConnectTimeout() const {
    return GetGlobalItemValue<int>(MasterConfigKeys::kConnectTimeout, 0);
}

bool MasterConfig::SetAllowInvalidNetworkCertificates(bool value) {
    return SetGlobalItem<bool>(MasterConfigKeys::kAllowInvalidNetworkCertificates, value);
}

bool MasterConfig::SetAllowHttpToHttpsNetworkRedirects(bool value) {
    return SetGlobalItem<bool>(MasterConfigKeys::kAllowHttpToHttpsNetworkRedirects, value);
}

bool MasterConfig::GetAllowHttpToHttpsNetworkRedirects() const {
    return GetGlobalItemValue<bool>(MasterConfigKeys::kAllowHttpToHttpsNetworkRedirects, true);
}

bool MasterConfig::SetAllowHttpsToHttpNetworkRedirects(bool value) {
    return SetGlobalItem<bool>(MasterConfigKeys::kAllowHttpsToHttpNetworkRedirects, value);
}

bool MasterConfig::SetUnusedRuntimeExpirationInMinutes(unsigned long value) {
    return SetGlobalItem<unsigned long>(MasterConfigKeys::kUnusedRuntimeExpirationInMinutes, value);
}

unsigned long MasterConfig::GetUnusedRuntimeExpirationInMinutes() const {
    return GetGlobalItemValue<unsigned long>(MasterConfigKeys::kUnusedRuntimeExpirationInMinutes, 0ul);
}

bool MasterConfig::SetMaxAppLogFiles(int value) {
    return SetGlobalItem<int>(MasterConfigKeys::kMaxAppLogFiles, value);
}

int MasterConfig::GetMaxAppLogFiles() const {
    return GetGlobalItemValue<int>(MasterConfigKeys::kMaxAppLogFiles, 0);
}

bool MasterConfig::SetMaxAppLogFileSizeMB(unsigned long value) {
    return SetGlobalItem<unsigned long>(MasterConfigKeys::kMaxAppLogFileSizeMB, value);
}

unsigned long MasterConfig::GetMaxAppLogFileSizeMB() const {
    return GetGlobalItemValue<unsigned long>(MasterConfigKeys::kMaxAppLogFileSizeMB, 0ul);
}

bool MasterConfig::SetEnableDesktopShortcut(bool value) {
    return SetGlobalItem<bool>(MasterConfigKeys::kEnableDesktopShortcut, value);
}

bool MasterConfig::GetEnableDesktopShortcut() const {
    return GetGlobalItemValue<bool>(MasterConfigKeys::kEnableDesktopShortcut, true);
}

bool MasterConfig::SetEnableStartMenuShortcut(bool value) {
    return SetGlobalItem<bool>(MasterConfigKeys::kEnableStartMenuShortcut, value);
}

bool MasterConfig::GetEnableStartMenuShortcut() const {
    return GetGlobalItemValue<bool>(MasterConfigKeys::kEnableStartMenuShortcut, true);
}

bool MasterConfig::SetEnableStartupShortcut(bool value) {
    return SetGlobalItem<bool>(MasterConfigKeys::kEnableStartupShortcut, value);
}

bool MasterConfig::GetEnableStartupShortcut() const {
    return GetGlobalItemValue<bool>(MasterConfigKeys::kEnableStartupShortcut, true);
}

bool MasterConfig::SetDisableShortcutCreation(bool value) {
    return SetGlobalItem<bool>(MasterConfigKeys::kDisableShortcutCreation, value);
}

bool MasterConfig::GetDisableShortcutCreation() const {
    return GetGlobalItemValue<bool>(MasterConfigKeys::kDisableShortcutCreation, false);
}

bool MasterConfig::SetStartMenuRootFolder(const std::wstring& value) {
    return SetGlobalItem<std::wstring>(MasterConfigKeys::kStartMenuRootFolder, value);
}

std::wstring MasterConfig::GetStartMenuRootFolder() const {
    return GetGlobalItemValue<std::wstring>(MasterConfigKeys::kStartMenuRootFolder, std::wstring());
}

bool MasterConfig::SetShortcutPointsToOriginalInstall(bool value) {
    return SetGlobalItem<bool>(MasterConfigKeys::kShortcutPointsToOriginalInstall, value);
}

bool MasterConfig::GetShortcutPointsToOriginalInstall() const {
    return GetGlobalItemValue<bool>(MasterConfigKeys::kShortcutPointsToOriginalInstall, false);
}

bool MasterConfig::SetCreateShortcutsForAllUsers(bool value) {
    return SetGlobalItem<bool>(MasterConfigKeys::kCreateShortcutsForAllUsers, value);
}

bool MasterConfig::GetCreateShortcutsForAllUsers() const {
    return GetGlobalItemValue<bool>(MasterConfigKeys::kCreateShortcutsForAllUsers, false);
}

bool MasterConfig::SetCleanUnusedRuntimes(bool value) {
    return SetGlobalItem<bool>(MasterConfigKeys::kCleanUnusedRuntimes, value);
}

bool MasterConfig::GetCleanUnusedRuntimes() const {
    return GetGlobalItemValue<bool>(MasterConfigKeys::kCleanUnusedRuntimes, true);
}

bool MasterConfig::SetDisableAutoUpdates(bool value) {
    return SetGlobalItem<bool>(MasterConfigKeys::kDisableAutoUpdates, value);
}

bool MasterConfig::GetDisableAutoUpdates() const {
    return GetGlobalItemValue<bool>(MasterConfigKeys::kDisableAutoUpdates, false);
}

bool MasterConfig::SetEnableQelStaggeredRelease(bool value) {
    return SetGlobalItem<bool>(MasterConfigKeys::kEnableQelStaggeredRelease, value);
}

bool MasterConfig::GetEnableQelStaggeredRelease() const {
    return GetGlobalItemValue<bool>(MasterConfigKeys::kEnableQelStaggeredRelease, false);
}

bool MasterConfig::SetForce32BitRuntimes(bool value) {
    return SetGlobalItem<bool>(MasterConfigKeys::kForce32BitRuntimes, value);
}

bool MasterConfig::GetForce32BitRuntimes() const {
    return GetGlobalItemValue<bool>(MasterConfigKeys::kForce32BitRuntimes, false);
}

bool MasterConfig::SetTrackBetaAutoUpdates(bool value) {
    return SetGlobalItem<bool>(MasterConfigKeys::kTrackBetaAutoUpdates, value);
}

bool MasterConfig::GetTrackBetaAutoUpdates() const {
    return GetGlobalItemValue<bool>(MasterConfigKeys::kTrackBetaAutoUpdates, false);
}

bool MasterConfig::SetCorvaneProtocols(const std::wstring& value) {
    return SetGlobalItem<std::wstring>(MasterConfigKeys::kCorvaneProtocols, value);
}

std::wstring MasterConfig::GetCorvaneProtocols() const {
    return GetGlobalItemValue<std::wstring>(MasterConfigKeys::kCorvaneProtocols, std::wstring());
}

bool MasterConfig::SetRemoteConfigUrl(const std::wstring& value) {
    return SetGlobalItem<std::wstring>(MasterConfigKeys::kRemoteConfigUrl, value);
}

bool MasterConfig::SetQelInstallDirectory(const std::wstring& value) {
    return SetGlobalItem<std::wstring>(MasterConfigKeys::kQelInstallDirectory, value);
}

std::wstring MasterConfig::GetQelInstallDirectory() const {
    return GetGlobalItemValue<std::wstring>(MasterConfigKeys::kQelInstallDirectory, std::wstring());
}

bool MasterConfig::SetRuntimeDirectory(const std::wstring& value) {
    return SetGlobalItem<std::wstring>(MasterConfigKeys::kRuntimeDirectory, value);
}

std::wstring MasterConfig::GetRuntimeDirectory() const {
    return GetGlobalItemValue<std::wstring>(MasterConfigKeys::kRuntimeDirectory, std::wstring());
}

bool MasterConfig::SetUseLocalAPILanguage(bool value) {
    return SetGlobalItem<bool>(MasterConfigKeys::kUseLocalAPILanguage, value);
}

bool MasterConfig::GetUseLocalAPILanguage() const {
    return GetGlobalItemValue<bool>(MasterConfigKeys::kUseLocalAPILanguage, false);
}

bool MasterConfig::SetAnalyticsUrl(const std::wstring& value) {
    return SetGlobalItem<std::wstring>(MasterConfigKeys::kAnalyticsUrl, value);
}

std::wstring MasterConfig::GetAnalyticsUrl() const {
    return GetGlobalItemValue<std::wstring>(MasterConfigKeys::kAnalyticsUrl, std::wstring());
}

bool MasterConfig::SetAssetsUrl(const std::wstring& value) {
    return SetGlobalItem<std::wstring>(MasterConfigKeys::kAssetsUrl, value);
}

std::wstring MasterConfig::GetAssetsUrl() const {
    return GetGlobalItemValue<std::wstring>(MasterConfigKeys::kAssetsUrl, std::wstring());
}

bool MasterConfig::SetRuntimeCache(const std::wstring& value) {
    return SetGlobalItem<std::wstring>(MasterConfigKeys::kRuntimeCache, value);
}

std::wstring MasterConfig::GetRuntimeCache() const {
    return GetGlobalItemValue<std::wstring>(MasterConfigKeys::kRuntimeCache, std::wstring());
}

bool MasterConfig::SetAppDirectoryUrl(const std::wstring& value) {
    return SetGlobalItem<std::wstring>(MasterConfigKeys::kAppDirectoryUrl, value);
}

std::wstring MasterConfig::GetAppDirectoryUrl() const {
    return GetGlobalItemValue<std::wstring>(MasterConfigKeys::kAppDirectoryUrl, std::wstring());
}

bool MasterConfig::SetEnableRuntimeDiagnostics(bool value) {
    return SetGlobalItem<bool>(MasterConfigKeys::kEnableRuntimeDiagnostics, value);
}

bool MasterConfig::GetEnableRuntimeDiagnostics() const {
    return GetGlobalItemValue<bool>(MasterConfigKeys::kEnableRuntimeDiagnostics, true);
}

bool MasterConfig::SetRuntimeDiagnosticsUrl(const std::wstring& value) {
    return SetGlobalItem<std::wstring>(MasterConfigKeys::kRuntimeDiagnosticsUrl, value);
}

std::wstring MasterConfig::GetRuntimeDiagnosticsUrl() const {
    return GetGlobalItemValue<std::wstring>(MasterConfigKeys::kRuntimeDiagnosticsUrl, std::wstring(kDefaultRuntimeDiagnosticsUrl));
}

bool MasterConfig::SetCertificationRetentionDays(int value) {
    return SetGlobalItem<int>(MasterConfigKeys::kCertificationRetentionDays, value);
}

int MasterConfig::GetCertificationRetentionDays() const {
    return GetGlobalItemValue<int>(MasterConfigKeys::kCertificationRetentionDays, 7);
}

bool MasterConfig::SetDesktopOwnerSettings(const std::wstring& value) {
    return SetGlobalItem<std::wstring>(MasterConfigKeys::kDesktopOwnerSettings, value);
}

std::wstring MasterConfig::GetDesktopOwnerSettings() const {
    return GetGlobalItemValue<std::wstring>(MasterConfigKeys::kDesktopOwnerSettings, std::wstring(kDefaultDesktopOwnerSettingsUrl));
}

bool MasterConfig::SetSecureByDefault(bool value) {
    return SetGlobalItem<bool>(MasterConfigKeys::kSecureByDefault, value);
}

bool MasterConfig::GetSecureByDefault() const {
    return GetGlobalItemValue<bool>(MasterConfigKeys::kSecureByDefault, true);
}

std::wstring MasterConfig::GetOverrideEnvUrl() const {
    return GetGlobalItemValue<std::wstring>(MasterConfigKeys::kOverrideEnvUrl, std::wstring());
}

bool MasterConfig::SetOverrideEnvUrl(const std::wstring& value) {
    return SetGlobalItem<std::wstring>(MasterConfigKeys::kOverrideEnvUrl, value);
}

std::wstring MasterConfig::GetSystemAppsEnvironment() const {
    return GetGlobalItemValue<std::wstring>(MasterConfigKeys::kSystemAppsEnvironment, std::wstring());
}

bool MasterConfig::SetSystemAppsEnvironment(const std::wstring& value) {
    return SetGlobalItem<std::wstring>(MasterConfigKeys::kSystemAppsEnvironment, value);
}

std::wstring MasterConfig::GetSecureAPIDefaultPermission() const {
    return GetGlobalItemValue<std::wstring>(MasterConfigKeys::kSecureAPIDefaultPermission, std::wstring(L"prompt"));
}

bool MasterConfig::SetSecureAPIDefaultPermission(const std::wstring& value) {
    return SetGlobalItem<std::wstring>(MasterConfigKeys::kSecureAPIDefaultPermission, value);
}

bool MasterConfig::SetUserPromptPhaseTwo(bool value) {
    return SetGlobalItem<bool>(MasterConfigKeys::kUserPromptPhaseTwo, value);
}

bool MasterConfig::GetUserPromptPhaseTwo() const {
    return GetGlobalItemValue<bool>(MasterConfigKeys::kUserPromptPhaseTwo, false);
}

bool MasterConfig::SetEnableUnsafeBrowserProcessDebugging(bool value) {
    return SetGlobalItem<bool>(MasterConfigKeys::kEnableUnsafeBrowserProcessDebugging, value);
}

bool MasterConfig::GetEnableUnsafeBrowserProcessDebugging() const {
    return GetGlobalItemValue<bool>(MasterConfigKeys::kEnableUnsafeBrowserProcessDebugging, false);
}

bool MasterConfig::SetNumberOfDelegationRetries(unsigned int value) {
    return SetGlobalItem<unsigned int>(MasterConfigKeys::kNumberOfDelegationRetries, value);
}

unsigned int MasterConfig::GetNumberOfDelegationRetries() const {
    return GetGlobalItemValue<unsigned int>(MasterConfigKeys::kNumberOfDelegationRetries, 10u);
}

bool MasterConfig::SetVerifyBinaryFetchedFromLocalhost(bool value) {
    return SetGlobalItem<bool>(MasterConfigKeys::kVerifyBinaryFetchedFromLocalhost, value);
}

bool MasterConfig::GetVerifyBinaryFetchedFromLocalhost() const {
    return GetGlobalItemValue<bool>(MasterConfigKeys::kVerifyBinaryFetchedFromLocalhost, true);
}

bool MasterConfig::GetVerifyApplicationSignature() const {
    return GetGlobalItemValue<bool>(MasterConfigKeys::kVerifyApplicationSignature, true);
}

bool MasterConfig::SetVerifyApplicationSignature(bool value) {
    return SetGlobalItem<bool>(MasterConfigKeys::kVerifyApplicationSignature, value);
}

bool MasterConfig::SetDisableGAL(bool value) {
    return SetGlobalItem<bool>(MasterConfigKeys::kDisableGAL, value);
}

bool MasterConfig::GetDisableGAL() const {
    return GetGlobalItemValue<bool>(MasterConfigKeys::kDisableGAL, false);
}

Base::QelValue::List MasterConfig::GetExtensionServerURLs() const {
    return GetGlobalItemValue<Base::QelValue::List>(MasterConfigKeys::kExtensionServerURLs, Base::QelValue::List());
}

bool MasterConfig::SetTakeoverMessagesTimeoutInMs(int value) {
    return SetGlobalItem<int>(MasterConfigKeys::kTakeoverMessagesTimeoutInMs, value);
}

int MasterConfig::GetTakeoverMessagesTimeoutInMs() const {
    return GetGlobalItemValue<int>(MasterConfigKeys::kTakeoverMessagesTimeoutInMs, 5000);
}

bool MasterConfig::SetDisableCandidateEval(bool value) {
    return SetGlobalItem<bool>(MasterConfigKeys::kDisableCandidateEval, value);
}

bool MasterConfig::GetDisableCandidateEval() const {
    return GetGlobalItemValue<bool>(MasterConfigKeys::kDisableCandidateEval, false);
}

bool MasterConfig::SetRuntimeVersion(const std::wstring& value) {
    return SetGlobalItem<std::wstring>(MasterConfigKeys::kRuntimeVersion, value);
}

std::wstring MasterConfig::GetRuntimeVersion() const {
    return GetGlobalItemValue<std::wstring>(MasterConfigKeys::kRuntimeVersion, std::wstring());
}

bool MasterConfig::SetEnableQelFallbackUrl(bool value) {
    return SetGlobalItem<bool>(MasterConfigKeys::kEnableQelFallbackUrl, value);
}

bool MasterConfig::GetEnableQelFallbackUrl() const {
    return GetGlobalItemValue<bool>(MasterConfigKeys::kEnableQelFallbackUrl, true);
}

bool MasterConfig::SetTakeoverManagerExperimental(bool value) {
    return SetGlobalItem<bool>(MasterConfigKeys::kTakeoverManagerExperimental, value);
}

bool MasterConfig::GetTakeoverManagerExperimental() const {
    return GetGlobalItemValue<bool>(MasterConfigKeys::kTakeoverManagerExperimental, false);
}

bool MasterConfig::SetEnableTrayIconShortcuts(bool value) {
    return SetGlobalItem<bool>(MasterConfigKeys::kEnableTrayIconShortcuts, value);
}

bool MasterConfig::GetEnableTrayIconShortcuts() const {
    return GetGlobalItemValue<bool>(MasterConfigKeys::kEnableTrayIconShortcuts, true);
}

bool MasterConfig::GetEnableSBDLocalhostTrusted() const {
    return GetGlobalItemValue<bool>(MasterConfigKeys::kEnableSBDLocalhostTrusted, true);
}

bool MasterConfig::SetEnableSBDLocalhostTrusted(bool value) {
    return SetGlobalItem<bool>(MasterConfigKeys::kEnableSBDLocalhostTrusted, value);
}

std::wstring MasterConfig::GetProtocolHandlerLocation() const {
    return GetGlobalItemValue<std::wstring>(MasterConfigKeys::kProtocolHandlerLocation, std::wstring());
}

bool MasterConfig::SetProtocolHandlerLocation(const std::wstring& value) {
    return SetGlobalItem<std::wstring>(MasterConfigKeys::kProtocolHandlerLocation, value);
}

bool MasterConfig::SetRuntimeDiagnosticsOffsetZero(bool value) {
    return SetGlobalItem<bool>(MasterConfigKeys::kRuntimeDiagnosticsOffsetZero, value);
}

bool MasterConfig::GetRuntimeDiagnosticsOffsetZero() const {
    return GetGlobalItemValue<bool>(MasterConfigKeys::kRuntimeDiagnosticsOffsetZero, false);
}

bool MasterConfig::SetRuntimeDiagnosticsMinuteInterval(int value) {
    return SetGlobalItem<int>(MasterConfigKeys::kRuntimeDiagnosticsMinuteInterval, value);
}

int MasterConfig::GetRuntimeDiagnosticsMinuteInterval() const {
    return GetGlobalItemValue<int>(MasterConfigKeys::kRuntimeDiagnosticsMinuteInterval, 1440);
}

bool MasterConfig::GetEnableInstallationDetection() const {
    return GetGlobalItemValue<bool>(MasterConfigKeys::kEnableInstallationDetection, true);
}

bool MasterConfig::SetCrashReporterUrl(const std::wstring& value) {
    return SetGlobalItem<std::wstring>(MasterConfigKeys::kCrashReporterUrl, value);
}

std::wstring MasterConfig::GetCrashReporterUrl() const {
    return GetGlobalItemValue<std::wstring>(MasterConfigKeys::kCrashReporterUrl, std::wstring());
}

bool MasterConfig::SetReportErrorUrl(const std::wstring& value) {
    return SetGlobalItem<std::wstring>(MasterConfigKeys::kReportErrorUrl, value);
}

std::wstring MasterConfig::GetReportErrorUrl() const {
    return GetGlobalItemValue<std::wstring>(MasterConfigKeys::kReportErrorUrl, std::wstring());
}

bool MasterConfig::GetDisableErrorReporting() const {
    return GetGlobalItemValue<bool>(MasterConfigKeys::kDisableErrorReporting, false);
}

bool MasterConfig::SetDisableErrorReporting(bool value) {
    return SetGlobalItem<bool>(MasterConfigKeys::kDisableErrorReporting, value);
}
