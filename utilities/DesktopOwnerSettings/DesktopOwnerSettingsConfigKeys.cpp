// The "desktopSettings" branch of the desktop-owner settings: each key the
// program knows is copied into the global configuration and logged with the
// value then in force.

#include "DesktopOwnerSettings/DesktopOwnerSettingsConfig.h"

#include <algorithm>
#include <cstdint>

#include "Config/MasterConfig.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/Environment.h"
#include "Utils/Base/StringUtil.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Network/LoggedUrl.h"
#include "Utils/Network/UrlHelpers.h"

namespace {

const std::string kLogSeparator(63, '_');
// Upper bound for "certificationRetentionDays"; larger values are lowered to it.
constexpr int kMaxCertificationRetentionDays = 90;

// The keys the refresh reads, in its order.
const wchar_t* const kRefreshedKeys[] = {L"systemApps", L"cleanUnusedRuntimes", L"force32BitRuntimes",
    L"unusedRuntimeExpirationInMinutes", L"enableServices", L"corvaneProtocols", L"enableRuntimeDiagnostics",
    L"runtimeDiagnosticsUrl", L"secureByDefault", L"securedAPIDefaultPermission", L"crashReporterUrl",
    L"maxAppLogFileSizeMB", L"maxAppLogFiles", L"extensionServerURLs"};

// Written before any key is applied, so the lines of the keys that take effect follow beneath it.
// With no known key in the document the header stands alone.
void LogHeader()
{
    QEL_LOG(INFO, "GENERAL") << "Parsing DesktopOwnerSettings configuration";
    QEL_LOG(INFO, "VERBOSE") << kLogSeparator;
    QEL_LOG(INFO, "VERBOSE") << "Successfully parsed the following QEL settings keys/values";
}

// The label brings its own tab and separator, and nothing is put between it and the value:
// "\treadTimeout : " with 30 logs as a tab and "readTimeout : 30".
template <typename T>
void LogKey(const std::wstring& label, const T& value)
{
    QEL_LOG(INFO, "VERBOSE") << label << value;
}

// The 32-bit value sign-extended to 64 bits and kept unsigned.
unsigned long Widen(int value)
{
    // 5 stays 5. A negative value wraps to a very large one: -1 becomes 18446744073709551615 where
    // unsigned long has 64 bits and 4294967295 where it has 32.
    return static_cast<unsigned long>(static_cast<std::int64_t>(value));
}

}  // namespace

// The start-up pass: walks the whole table in its own order, and a key the document lacks leaves
// its setting alone. Without a configuration it returns before any key is applied, so
// "enableServices" and "corvaneProtocols", which are also kept in this object, are not read
// either.
void DesktopOwnerSettingsConfig::ParseDesktopSettings(const Base::QelValue::Dict& desktopSettings)
{
    QEL_ASSERT(m_masterConfig);
    if (!m_masterConfig) {
        return;
    }
    LogHeader();
    for (const DesktopKey& key : DesktopKeys()) {
        ApplyDesktopKey(key, desktopSettings);
    }
    QEL_LOG(INFO, "VERBOSE") << kLogSeparator;
}

// The refresh pass: applies the keys named in kRefreshedKeys, in that order, through the same
// table rows as at start-up. To make a key refreshable, add its name there; the row alone has it
// read at start-up only. The alternative names "corvaneSystemApplications" and
// "secureAPIDefaultPermission" are not in the list, so a refresh does not read them.
void DesktopOwnerSettingsConfig::ParseSelectedDesktopSettings(const Base::QelValue::Dict& desktopSettings)
{
    QEL_ASSERT(m_masterConfig);
    if (!m_masterConfig) {
        return;
    }
    LogHeader();
    const std::vector<DesktopKey>& keys = DesktopKeys();
    // The name is copied into a std::wstring so that the comparison with row.name below compares
    // characters; two wchar_t pointers would be compared by address.
    for (const std::wstring name : kRefreshedKeys) {
        const auto key =
            std::find_if(keys.begin(), keys.end(), [&](const DesktopKey& row) { return row.name == name; });
        // A name without a table row is a mistake in this source, not in the document. Where the
        // assertion does not stop the program, the name is skipped and the remaining keys are
        // still applied.
        QEL_ASSERT(key != keys.end());
        if (key != keys.end()) {
            ApplyDesktopKey(*key, desktopSettings);
        }
    }
}

void DesktopOwnerSettingsConfig::ApplyDesktopKey(const DesktopKey& key, const Base::QelValue::Dict& desktopSettings)
{
    // A null key.branch means the key sits directly in "desktopSettings". For readTimeout the
    // branch is "network", so {"network": {"readTimeout": 30}} passes {"readTimeout": 30} to
    // apply. If the sub-dictionary is absent, the pointer is null and the key is left alone.
    if (const Base::QelValue::Dict* branch = key.branch ? desktopSettings.FindDict(key.branch) : &desktopSettings) {
        key.apply(*this, *branch, key.name);
    }
}

// Asks about the run whose document is being parsed, so it has meaning during a parse, while
// m_updateMutex keeps the retriever from running again. An empty m_isDosUrlFromUserFile counts as
// "not from the user's file"; it is tested first because calling an empty std::function throws.
bool DesktopOwnerSettingsConfig::MayTurnOffSecurityChecks() const
{
    return !m_pDosRetriever->IsUsingLocalDos() && !(m_isDosUrlFromUserFile && m_isDosUrlFromUserFile());
}

// Builds the table that both passes share. The helper lambdas each return an applier for one kind
// of value: it looks the key up in the branch, stores what it finds under the configuration item's
// name and logs the value read back from the configuration. The special cases are written out in
// their rows. The appliers run with m_updateMutex held but not m_fieldsMutex, so one that writes a
// field of this object has to lock.
const std::vector<DesktopOwnerSettingsConfig::DesktopKey>& DesktopOwnerSettingsConfig::DesktopKeys()
{
    using Dict = Base::QelValue::Dict;
    using Self = DesktopOwnerSettingsConfig;
    using Apply = std::function<void(Self&, const Dict&, const wchar_t*)>;

    const auto flag = [](const MasterConfigKeys::Key<bool>& item, std::wstring label) -> Apply {
        // The item is captured by reference and the label by copy. The table is static and keeps
        // the applier until the program ends, so the item has to be an object that lives as long,
        // as the constants in MasterConfigKeys are expected to, never a temporary.
        return [&item, label](Self& self, const Dict& branch, const wchar_t* name) {
            // When no value is found, nothing is stored or logged and the setting stays as it was.
            // The other helpers behave alike.
            if (const std::optional<bool> value = branch.FindBool(name)) {
                self.m_masterConfig->SetGlobalItem<bool>(item.name, *value);
                LogKey(label, self.m_masterConfig->Get(item));
            }
        };
    };
    const auto number = [](const MasterConfigKeys::Key<int>& item, std::wstring label) -> Apply {
        return [&item, label](Self& self, const Dict& branch, const wchar_t* name) {
            if (const std::optional<int> value = branch.FindInt(name)) {
                self.m_masterConfig->SetGlobalItem<int>(item.name, *value);
                LogKey(label, self.m_masterConfig->Get(item));
            }
        };
    };
    const auto widened = [](const MasterConfigKeys::Key<unsigned long>& item, std::wstring label) -> Apply {
        return [&item, label](Self& self, const Dict& branch, const wchar_t* name) {
            // Read as an int, since that is how the document gives it, and converted for the
            // unsigned long item by Widen.
            if (const std::optional<int> value = branch.FindInt(name)) {
                self.m_masterConfig->SetGlobalItem<unsigned long>(item.name, Widen(*value));
                LogKey(label, self.m_masterConfig->Get(item));
            }
        };
    };
    // isUrl: the value is logged without credentials.
    const auto text = [](const MasterConfigKeys::Key<std::wstring>& item, std::wstring label, bool isUrl) -> Apply {
        return [&item, label, isUrl](Self& self, const Dict& branch, const wchar_t* name) {
            if (const std::wstring* value = branch.FindString(name)) {
                // The text is stored as it stands, without a check that it is a URL; isUrl affects
                // just the log line.
                self.m_masterConfig->SetGlobalItem<std::wstring>(item.name, *value);
                const std::wstring stored = self.m_masterConfig->Get(item);
                LogKey(label, isUrl ? Utils::Network::UrlForLog(stored) : stored);
            }
        };
    };
    const auto directory = [](const MasterConfigKeys::Key<std::wstring>& item, std::wstring label,
                               bool rejectRelative) -> Apply {
        return [&item, label, rejectRelative](Self& self, const Dict& branch, const wchar_t* name) {
            if (const std::wstring* value = branch.FindString(name)) {
                // The stored value is the result of CleanDirectoryValue, not the document's text.
                // Among the rows below, qelInstallDirectory alone passes rejectRelative as true.
                self.m_masterConfig->SetGlobalItem<std::wstring>(
                    item.name, Utils::Environment::CleanDirectoryValue(*value, rejectRelative));
                LogKey(label, self.m_masterConfig->Get(item));
            }
        };
    };
    const Apply permission = [](Self& self, const Dict& branch, const wchar_t* name) {
        if (const std::wstring* value = branch.FindString(name)) {
            // Lower-cased before it is stored, so "Allow" and "ALLOW" both become "allow". The
            // label is made from the key's name because two rows share this applier.
            self.m_masterConfig->SetSecureAPIDefaultPermission(ToLower(*value));
            LogKey(std::wstring(L"\t") + name + L" : ", self.m_masterConfig->GetSecureAPIDefaultPermission());
        }
    };

    namespace K = MasterConfigKeys;
    // Built on the first call and then reused; C++ makes the initialisation of a local static safe
    // against concurrent first calls. The order of the rows is the order in which the start-up
    // pass applies and logs the keys.
    static const std::vector<DesktopKey> keys = {
        {L"useLocalAPILanguage", nullptr, flag(K::kUseLocalAPILanguage, L"\tuseDefaultApiLanguages : ")},
        {L"assetsUrl", nullptr, text(K::kAssetsUrl, L"\tassetsUrl : ", true)},
        {L"remoteConfigUrl", nullptr, text(K::kRemoteConfigUrl, L"\tremoteConfigUrl : ", true)},
        {L"analyticsUrl", nullptr,
            [](Self& self, const Dict& branch, const wchar_t*) {
                const std::wstring* value = branch.FindString(L"analyticsUrl");
                if (!value) {
                    return;
                }
                // Unlike the rows made with text, this URL is checked before it is stored. An
                // invalid one is logged and dropped, and the earlier value stays in force.
                if (!Utils::Network::IsValidStandardUrl(*value)) {
                    QEL_LOG(INFO, "VERBOSE") << "The analyticsUrl specified via desktop owner settings is invalid, "
                                                "ignoring "
                                             << Utils::Network::UrlForLog(*value);
                    return;
                }
                self.m_masterConfig->SetGlobalItem<std::wstring>(K::kAnalyticsUrl.name, *value);
                LogKey(L"\tanalyticsUrl : ", Utils::Network::UrlForLog(self.m_masterConfig->GetAnalyticsUrl()));
            }},
        {L"appDirectoryUrl", nullptr, text(K::kAppDirectoryUrl, L"\tappDirectoryUrl : ", true)},
        {L"protocolHandlerLocation", nullptr,
            text(K::kProtocolHandlerLocation, L"\tprotocolHandlerLocation : ", false)},
        {L"cleanUnusedRuntimes", nullptr, flag(K::kCleanUnusedRuntimes, L"\tcleanUnusedRuntimes : ")},
        {L"enableQelStaggeredRelease", nullptr, flag(K::kEnableQelStaggeredRelease, L"enableQelStaggeredRelease : ")},
        {L"force32BitRuntimes", nullptr, flag(K::kForce32BitRuntimes, L"\tforce32BitRuntimes : ")},
        {L"trackBetaAutoUpdates", nullptr, flag(K::kTrackBetaAutoUpdates, L"\ttrackBetaAutoUpdates : ")},
        {L"secureByDefault", nullptr,
            [](Self& self, const Dict& branch, const wchar_t*) {
                const std::optional<bool> value = branch.FindBool(L"secureByDefault");
                if (!value) {
                    return;
                }
                // Only the combination of false and a source that may not turn the checks off is
                // ignored; the earlier value then stays. True is applied from any source, so a
                // local copy can switch the setting on but not off.
                if (!*value && !self.MayTurnOffSecurityChecks()) {
                    QEL_LOG(WARNING, "VERBOSE") << "Ignored: secureByDefault: a security check can only be turned off "
                                                   "by desktop-owner settings the machine names";
                    return;
                }
                self.m_masterConfig->SetGlobalItem<bool>(K::kSecureByDefault.name, *value);
                LogKey(L"\tsecureByDefault: ", self.m_masterConfig->GetSecureByDefault());
            }},
        {L"unusedRuntimeExpirationInMinutes", nullptr,
            widened(K::kUnusedRuntimeExpirationInMinutes, L"\tunusedRuntimeExpirationInMinutes : ")},
        {L"certificationRetentionDays", nullptr,
            [](Self& self, const Dict& branch, const wchar_t*) {
                std::optional<int> value = branch.FindInt(L"certificationRetentionDays");
                if (!value) {
                    return;
                }
                // 120 is lowered to 90, while 90 and 30 pass unchanged. The limited number is what
                // gets stored, so the log line below shows it too.
                if (*value > kMaxCertificationRetentionDays) {
                    QEL_LOG(INFO, "VERBOSE") << "certificationRetentionDays exceeded value of maximum 90 days. Setting "
                                                "certificationRetentionDays to 90.";
                    value = kMaxCertificationRetentionDays;
                }
                self.m_masterConfig->SetGlobalItem<int>(K::kCertificationRetentionDays.name, *value);
                LogKey(L"\tcertificationRetentionDays: ", self.m_masterConfig->GetCertificationRetentionDays());
            }},
        {L"enableServices", nullptr,
            [](Self& self, const Dict& branch, const wchar_t*) {
                if (const std::optional<bool> value = branch.FindBool(L"enableServices")) {
                    {
                        // This setting is kept in the object, not in the configuration, and
                        // AreServicesEnabled reads it from other threads, hence the lock. The
                        // block ends before the logging.
                        std::lock_guard lock(self.m_fieldsMutex);
                        self.m_enableServices = *value;
                    }
                    LogKey(L"\tenableServices: ", *value);
                }
            }},
        {L"corvaneProtocols", nullptr,
            [](Self& self, const Dict& branch, const wchar_t*) {
                if (const std::wstring* value = branch.FindString(L"corvaneProtocols")) {
                    // Stored twice: in the configuration, and in the field from which
                    // GetCorvaneProtocols answers. The lock is needed for the field alone.
                    self.m_masterConfig->SetGlobalItem<std::wstring>(K::kCorvaneProtocols.name, *value);
                    {
                        std::lock_guard lock(self.m_fieldsMutex);
                        self.m_corvaneProtocols = *value;
                    }
                    LogKey(L"\tcorvaneProtocols : ", *value);
                }
            }},
        {L"enableDesktopShortcut", nullptr, flag(K::kEnableDesktopShortcut, L"\tenableDesktopShortcut: ")},
        {L"enableStartMenuShortcut", nullptr, flag(K::kEnableStartMenuShortcut, L"\tenableStartMenuShortcut: ")},
        {L"enableStartupShortcut", nullptr, flag(K::kEnableStartupShortcut, L"\tenableStartupShortcut: ")},
        {L"disableShortcutCreation", nullptr, flag(K::kDisableShortcutCreation, L"\tdisableShortcutCreation: ")},
        {L"startMenuRootFolder", nullptr, text(K::kStartMenuRootFolder, L"\tstartMenuRootFolder: ", false)},
        {L"disableCandidateEval", nullptr, flag(K::kDisableCandidateEval, L"\tdisableCandidateEval : ")},
        {L"enableTrayIconShortcuts", nullptr, flag(K::kEnableTrayIconShortcuts, L"\tenableTrayIconShortcuts : ")},
        {L"enableRuntimeDiagnostics", nullptr, flag(K::kEnableRuntimeDiagnostics, L"\tenableRuntimeDiagnostics : ")},
        {L"runtimeDiagnosticsUrl", nullptr, text(K::kRuntimeDiagnosticsUrl, L"\truntimeDiagnosticsUrl : ", true)},
        {L"systemApps", nullptr,
            [](Self& self, const Dict& branch, const wchar_t*) {
                if (const Dict* systemApps = branch.FindDict(L"systemApps")) {
                    // Called without m_fieldsMutex, which ParseSystemApps locks itself.
                    self.ParseSystemApps(*systemApps);
                }
            }},
        {L"corvaneSystemApplications", nullptr,
            [](Self& self, const Dict& branch, const wchar_t*) {
                const Dict* systemApps = branch.FindDict(L"corvaneSystemApplications");
                // The deprecated key counts only when there is no "systemApps" dictionary. The
                // test looks at the document, not at what has been applied, so the outcome does
                // not depend on the order of the two rows.
                if (!systemApps || branch.FindDict(L"systemApps")) {
                    return;
                }
                QEL_LOG(WARNING, "VERBOSE") << "The key \"corvaneSystemApplications\" is deprecated. Please use "
                                               "\"systemApps\" instead.";
                self.ParseSystemApps(*systemApps);
            }},
        {L"securedAPIDefaultPermission", nullptr, permission},
        {L"secureAPIDefaultPermission", nullptr,
            [apply = permission](Self& self, const Dict& branch, const wchar_t* name) {
                // "securedAPIDefaultPermission" takes precedence when both keys are given: with
                // "allow" there and "block" here, "allow" is kept. Without this test the later row
                // would overwrite the earlier one.
                if (!branch.FindString(L"securedAPIDefaultPermission")) {
                    apply(self, branch, name);
                }
            }},
        {L"disableGAL", nullptr, flag(K::kDisableGAL, L"\tdisableGAL : ")},
        {L"enableInstallationDetection", nullptr,
            flag(K::kEnableInstallationDetection, L"\tenableInstallationDetection : ")},
        {L"crashReporterUrl", nullptr, text(K::kCrashReporterUrl, L"\tcrashReporterUrl : ", true)},
        {L"reportErrorUrl", nullptr, text(K::kReportErrorUrl, L"\t : reportErrorUrl : ", true)},
        {L"disableErrorReporting", nullptr, flag(K::kDisableErrorReporting, L"\t : disableErrorReporting : ")},
        {L"readTimeout", L"network", number(K::kReadTimeout, L"\treadTimeout : ")},
        {L"sendTimeout", L"network", number(K::kSendTimeout, L"\tsendTimeout : ")},
        {L"receiveTimeout", L"network", number(K::kReceiveTimeout, L"\treceiveTimeout : ")},
        {L"connectTimeout", L"network", number(K::kConnectTimeout, L"\tconnectTimeout : ")},
        {L"runtimeCache", L"deployment", directory(K::kRuntimeCache, L"\truntimeCache : ", false)},
        {L"runtimeDirectory", L"deployment", directory(K::kRuntimeDirectory, L"\truntimeDirectory : ", false)},
        {L"qelInstallDirectory", L"deployment", directory(K::kQelInstallDirectory, L"\tqelInstallDirectory : ", true)},
        {L"shortcutPointsToOriginalInstall", L"deployment",
            flag(K::kShortcutPointsToOriginalInstall, L"\tbShortcutPointsToOriginalInstall: ")},
        {L"enableQelFallbackUrl", L"deployment", flag(K::kEnableQelFallbackUrl, L"\tbEnableQelFallbackUrl: ")},
        {L"maxAppLogFileSizeMB", L"applicationLogging", widened(K::kMaxAppLogFileSizeMB, L"\tmaxAppLogFileSizeMB : ")},
        {L"maxAppLogFiles", L"applicationLogging", number(K::kMaxAppLogFiles, L"\tmaxAppLogFiles : ")},
        {L"extensionServerURLs", nullptr,
            [](Self& self, const Dict& branch, const wchar_t*) {
                if (const Base::QelValue::List* urls = branch.FindList(L"extensionServerURLs")) {
                    // The list replaces the earlier one as a whole. Its elements are not checked
                    // here, and nothing is logged for this key.
                    self.m_masterConfig->SetGlobalItem<Base::QelValue::List>(K::kExtensionServerURLs.name, *urls);
                }
            }},
    };
    return keys;
}
