/*
 * Copies registry values into the MasterConfig store and keeps a few of them, such as the runtime
 * arguments, in the object itself. Init runs one full pass per location, and each pass goes down
 * the subkeys and hands every named value to an Apply helper that reads, checks, stores and logs
 * it. Because the passes write to the same store, their order decides which location wins.
 * UpdateKeys repeats only the desktop owner row. Both hold the mutex for their whole run, so the
 * private helpers rely on that lock and must not take it again.
 */
#include "Config/RegistryConfig.h"

#include <cstdint>

#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/Environment.h"
#include "Utils/Base/StringUtil.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Network/UrlHelpers.h"
#include "Utils/Process/ProcessUtils.h"
#include "Utils/Registry/RegistryTypes.h"

namespace {

// Rules off the block of value lines that each location writes to the verbose log.
const std::string kSeparator(63, '_');

// The path is built on the first call and kept until the program ends, so the returned reference
// can be held. Initialisation of a local static is thread-safe in C++.
const Base::FilePath& SettingsRootPath()
{
    static const Base::FilePath path = GetRegistryKeyPath(SettingsRoot);
    return path;
}

// Built once like the settings root. Besides naming a location to read, it is what ReadAppSettings
// compares against to tell whether it is reading policy.
const Base::FilePath& PolicyBranchPath()
{
    static const Base::FilePath path = GetRegistryKeyPath(Policies);
    return path;
}

// Two-way choice: any root other than HKLM is called the current user, which fits because only
// HKLM and HKCU are passed in here.
const char* LocationName(Registry::RootKey root)
{
    return root == Registry::HKLM ? "local machine" : "current user";
}

void LogReadingFrom(const Base::FilePath& path)
{
    QEL_LOG(INFO, "VERBOSE") << "Reading from " << path << ":";
}

// Streams the value as it is, so T needs an output operator that the log accepts. The leading tab
// sets the line under its "Reading from" heading.
template <typename T>
void LogValue(const std::wstring& name, const T& value)
{
    QEL_LOG(INFO, "VERBOSE") << "\t" << name << " : " << value;
}

// The 32-bit value sign-extended to 64 bits and kept unsigned.
unsigned long Widen(int value)
{
    // The signed step keeps the sign: 30 stays 30, while -1 becomes the largest unsigned long. A
    // negative registry number therefore reaches the store as a huge one and is not refused on the
    // way.
    return static_cast<unsigned long>(static_cast<std::int64_t>(value));
}

// The three Read overloads let GetValueFromQELSettings pick the registry call from its value type.
// The last parameter is only a tag: it is passed as null and never dereferenced. A new value type
// needs its own overload here.
util::ValueOrError<std::string> Read(
    const IRegistry& registry, const Registry::KeyPath& key, const std::string& name, std::string*)
{
    return registry.GetStringValue(key, name);
}

util::ValueOrError<bool> Read(const IRegistry& registry, const Registry::KeyPath& key, const std::string& name, bool*)
{
    return registry.GetBoolValue(key, name);
}

util::ValueOrError<int> Read(const IRegistry& registry, const Registry::KeyPath& key, const std::string& name, int*)
{
    return registry.GetIntValue(key, name);
}

}  // namespace

// The factory is dereferenced at once, so it must not be null. The store stays null until Init
// fetches it, so with this constructor Init has to come before UpdateKeys, which writes to the
// store.
RegistryConfig::RegistryConfig(IResourceFactory* resourceFactory)
    : m_registry(resourceFactory->GetRegistry()), m_masterConfig(nullptr), m_resourceFactory(resourceFactory)
{
}

// Leaves m_resourceFactory null, which makes Init skip the lookup and keep the store given here.
// Neither pointer is owned, so both objects must outlive this one.
RegistryConfig::RegistryConfig(IRegistry* registry, MasterConfig* masterConfig)
    : m_registry(registry), m_masterConfig(masterConfig)
{
}

// Keeps the lock through all four passes, including the calls into the settings manager. That
// manager must not call back into a locking method of this object, since std::mutex is not
// recursive. The public members m_noUi and m_runtimeArgs are written here and have no locked
// getter, so other threads should read them only after Init has returned.
std::wstring RegistryConfig::Init(const std::shared_ptr<AppSettingsManager>& pAppAssetsManager)
{
    std::lock_guard lock(m_mutex);
    QEL_ASSERT(pAppAssetsManager);
    // The store is fetched now and not in the constructor because the factory may not have built
    // it by then. The cast gives null for a store of another type, hence the assertion: the Apply
    // helpers dereference the pointer without a check of their own.
    if (m_resourceFactory) {
        m_masterConfig = dynamic_cast<MasterConfig*>(m_resourceFactory->GetMasterConfig());
        QEL_ASSERT(m_masterConfig);
    }
    m_appSettingsManager = pAppAssetsManager;
    // Back to the default before the passes, so a repeated Init does not keep a noUi that has
    // since been removed from the registry.
    m_noUi = false;
    std::wstring errors;
    // The last writer wins, so these four calls must stay in this order. With noUi true in the
    // machine's settings root and false in the user's policy branch, the first pass sets m_noUi to
    // true and the fourth sets it to false.
    OverrideAttributesWithRegistrySettings(Registry::HKLM, SettingsRootPath(), errors);
    OverrideAttributesWithRegistrySettings(Registry::HKCU, SettingsRootPath(), errors);
    OverrideAttributesWithRegistrySettings(Registry::HKLM, PolicyBranchPath(), errors);
    OverrideAttributesWithRegistrySettings(Registry::HKCU, PolicyBranchPath(), errors);
    return errors;
}

// Uses the same order as Init, so the same location wins. A value deleted since Init is not reset:
// an absent value changes nothing, and the store keeps the last one written.
std::wstring RegistryConfig::UpdateKeys()
{
    std::lock_guard lock(m_mutex);
    UpdateKeysHelper(Registry::HKLM, SettingsRootPath());
    UpdateKeysHelper(Registry::HKCU, SettingsRootPath());
    UpdateKeysHelper(Registry::HKLM, PolicyBranchPath());
    UpdateKeysHelper(Registry::HKCU, PolicyBranchPath());
    return std::wstring();
}

// Hands out a shared pointer copied under the lock, so the caller keeps the manager alive even if
// a later Init replaces it. It is empty until Init has run.
std::shared_ptr<AppSettingsManager> RegistryConfig::GetAppSettingsManager() const
{
    std::lock_guard lock(m_mutex);
    return m_appSettingsManager;
}

// Returns a copy, which stays valid when a later Init changes the member.
std::wstring RegistryConfig::GetCorvaneProtocols() const
{
    std::lock_guard lock(m_mutex);
    return m_corvaneProtocols;
}

bool RegistryConfig::IsDesktopOwnerSettingsMandatory() const
{
    std::lock_guard lock(m_mutex);
    return m_desktopOwnerSettingsMandatory;
}

bool RegistryConfig::IsDesktopOwnerSettingsFromUserFile() const
{
    std::lock_guard lock(m_mutex);
    return m_desktopOwnerSettingsFromUserFile;
}

// Answers true only when the value exists and was read. In every other case `value` is left
// untouched, which is how a later location without the value preserves what an earlier one gave.
// Needs a registry that is not null; the two per-location methods check that before anything gets
// here.
template <typename T>
bool RegistryConfig::GetValueFromQELSettings(
    const std::wstring& valueName, Registry::RootKey root, T& value, const Base::FilePath& keyPath)
{
    const Registry::KeyPath key(root, keyPath);
    const std::string name = WideToUTF8(valueName);
    // Asking for existence first separates the ordinary case, an absent value, which is skipped
    // silently, from a real failure, which is logged as a warning.
    util::BoolOrError exists = m_registry->ValueExists(key, name);
    if (exists.has_error()) {
        QEL_LOG(WARNING, "REGISTRY") << "Failed to check existence of " << Registry::ToString(key) << ":" << name
                                     << ": " << exists.get_error();
        return false;
    }
    if (!exists.get_value())
        return false;
    // The null pointer carries only the type T and selects the matching Read overload.
    auto read = Read(*m_registry, key, name, static_cast<T*>(nullptr));
    if (read.has_error()) {
        QEL_LOG(WARNING, "REGISTRY") << "Failed to read " << Registry::ToString(key) << ":" << name << ": "
                                     << read.get_error();
        return false;
    }
    value = read.get_value();
    return true;
}

// One pass over one location. The runtime arguments lie directly under the location, most values
// under its Settings key and that key's three subkeys, and per-application values under
// AppSettings, a sibling of Settings.
void RegistryConfig::OverrideAttributesWithRegistrySettings(
    Registry::RootKey root, const Base::FilePath& locationPath, std::wstring& errors)
{
    QEL_LOG(INFO, "GENERAL") << "Checking for QEL config registry settings for " << LocationName(root);
    QEL_LOG(INFO, "VERBOSE") << kSeparator;
    // A heading for the value lines that follow. It is written before anything is read, so it
    // appears even when the location holds no values.
    QEL_LOG(INFO, "VERBOSE") << "Successfully parsed the following QEL settings keys/values";
    // Without a registry the pass ends here and adds nothing to `errors`, so Init then returns an
    // empty string and the store keeps its values.
    if (!m_registry) {
        QEL_LOG(INFO, "GENERAL") << "Registry config is null, not setting any registry keys";
        return;
    }
    LogReadingFrom(locationPath);
    ReadRuntimeArgs(root, locationPath);

    const Base::FilePath settings = locationPath.AppendASCII("Settings");
    LogReadingFrom(settings);
    ReadSettings(root, settings, errors);
    const Base::FilePath network = settings.AppendASCII("Network");
    LogReadingFrom(network);
    ReadNetworkSettings(root, network);
    const Base::FilePath deployment = settings.AppendASCII("Deployment");
    LogReadingFrom(deployment);
    ReadDeploymentSettings(root, deployment);
    const Base::FilePath logging = settings.AppendASCII("ApplicationLogging");
    LogReadingFrom(logging);
    ReadApplicationLoggingSettings(root, logging);

    const Base::FilePath appSettings = locationPath.AppendASCII("AppSettings");
    LogReadingFrom(appSettings);
    ReadAppSettings(root, locationPath, appSettings);
    QEL_LOG(INFO, "VERBOSE") << kSeparator;
}

// The short pass behind UpdateKeys: it opens only the Settings key and reads a single value there.
void RegistryConfig::UpdateKeysHelper(Registry::RootKey root, const Base::FilePath& locationPath)
{
    QEL_LOG(INFO, "GENERAL") << "Updating QEL config registry settings for " << LocationName(root);
    QEL_LOG(INFO, "VERBOSE") << kSeparator;
    QEL_LOG(INFO, "VERBOSE") << "Successfully parsed the following QEL settings keys/values";
    if (!m_registry)
        return;
    ReadDesktopOwnerSettings(root, locationPath.AppendASCII("Settings"));
}

// Shared by Init and UpdateKeys so that both treat the value alike.
void RegistryConfig::ReadDesktopOwnerSettings(Registry::RootKey root, const Base::FilePath& path)
{
    std::string url;
    if (!GetValueFromQELSettings(L"DesktopOwnerSettings", root, url, path))
        return;
    m_desktopOwnerSettings = UTF8ToWide(url);
    // Set together with the value, so the flag describes the location that supplied the current
    // one. If the user's settings root has the value, the flag turns true; if the machine's policy
    // branch has it too, the next pass overwrites both and the flag is false again.
    m_desktopOwnerSettingsFromUserFile = root == Registry::HKCU;
    m_masterConfig->SetDesktopOwnerSettings(std::wstring(m_desktopOwnerSettings));
    LogValue(L"DesktopOwnerSettings", m_masterConfig->GetDesktopOwnerSettings());
}

// Reads through the registry directly and not through GetValueFromQELSettings, so a failed lookup
// is passed over without a warning. The result stays in m_runtimeArgs and does not go to the
// store.
void RegistryConfig::ReadRuntimeArgs(Registry::RootKey root, const Base::FilePath& path)
{
    const Registry::KeyPath key(root, path);
    util::BoolOrError exists = m_registry->ValueExists(key, "runtimeArgs");
    if (exists.has_error() || !exists.get_value())
        return;
    util::ValueOrError<std::string> read = m_registry->GetStringValue(key, "runtimeArgs");
    // A value that is present but cannot be read leaves the arguments of an earlier location in
    // place, and the line logged below then shows those.
    if (read.has_value()) {
        m_runtimeArgs = UTF8ToWide(read.get_value());
        // Bounded as read, before an application appends its own switches.
        Utils::Process::BoundArgumentsText(&m_runtimeArgs);
    }
    LogValue(L"runtimeArgs", m_runtimeArgs);
}

// The setter and getter are passed as member pointers, so one body serves every plain boolean row.
// The setter's result is not examined; the log line asks the getter instead and so shows what the
// store holds after the write.
void RegistryConfig::ApplyBool(Registry::RootKey root, const Base::FilePath& path, const wchar_t* name,
    bool (MasterConfig::*setter)(bool), bool (MasterConfig::*getter)() const)
{
    bool value = false;
    if (!GetValueFromQELSettings(name, root, value, path))
        return;
    (m_masterConfig->*setter)(value);
    LogValue(name, (m_masterConfig->*getter)());
}

// Has no range check of its own: the number goes to the setter as read. Items that carry a range
// go through ApplyRange.
void RegistryConfig::ApplyInt(Registry::RootKey root, const Base::FilePath& path, const wchar_t* name,
    bool (MasterConfig::*setter)(int), int (MasterConfig::*getter)() const)
{
    int value = 0;
    if (!GetValueFromQELSettings(name, root, value, path))
        return;
    (m_masterConfig->*setter)(value);
    LogValue(name, (m_masterConfig->*getter)());
}

// Registry text arrives as UTF-8 and is widened for the store. An empty string counts as a value
// and is passed on, unlike an absent one.
void RegistryConfig::ApplyText(Registry::RootKey root, const Base::FilePath& path, const wchar_t* name,
    bool (MasterConfig::*setter)(const std::wstring&), std::wstring (MasterConfig::*getter)() const)
{
    std::string value;
    if (!GetValueFromQELSettings(name, root, value, path))
        return;
    (m_masterConfig->*setter)(UTF8ToWide(value));
    LogValue(name, (m_masterConfig->*getter)());
}

// A refused URL never reaches the setter, so the one from an earlier location stays in force.
void RegistryConfig::ApplyUrl(Registry::RootKey root, const Base::FilePath& path, const wchar_t* name,
    bool (MasterConfig::*setter)(const std::wstring&), std::wstring (MasterConfig::*getter)() const,
    const std::wstring& refusal, std::wstring& errors)
{
    std::string value;
    if (!GetValueFromQELSettings(name, root, value, path))
        return;
    const std::wstring url = UTF8ToWide(value);
    if (!Utils::Network::IsValidStandardUrl(url)) {
        QEL_LOG(ERROR, "GENERAL") << Log::OwnLines(refusal) << url;
        // Appended, never replaced, so refusals from all passes add up: two URL rows at four
        // locations give at most eight entries. A refusal text may contain a newline itself, as
        // the one for assetsUrl does, so one entry can span two lines.
        errors += L"Error: " + refusal + url + L"\n";
        return;
    }
    (m_masterConfig->*setter)(url);
    LogValue(name, (m_masterConfig->*getter)());
}

// Nothing is refused here: whatever CleanDirectoryValue returns is stored, and the log line shows
// the store's answer, which may differ from the registry text.
void RegistryConfig::ApplyDirectory(Registry::RootKey root, const Base::FilePath& path, const wchar_t* name,
    bool disallowRelative, bool (MasterConfig::*setter)(const std::wstring&),
    std::wstring (MasterConfig::*getter)() const)
{
    std::string value;
    if (!GetValueFromQELSettings(name, root, value, path))
        return;
    (m_masterConfig->*setter)(Utils::Environment::CleanDirectoryValue(UTF8ToWide(value), disallowRelative));
    LogValue(name, (m_masterConfig->*getter)());
}

// The key object supplies both the registry name and the permitted range. A number outside the
// range is logged and dropped, leaving the earlier one. The value line shows the number read, not
// the store's answer.
void RegistryConfig::ApplyRange(
    Registry::RootKey root, const Base::FilePath& path, const MasterConfigKeys::Key<int>& key)
{
    int value = 0;
    if (!GetValueFromQELSettings(key.name, root, value, path))
        return;
    if (!key.range.Contains(value)) {
        QEL_LOG(ERROR, "VERBOSE") << "Ignored: " << key.name << ": Must be between " << key.range.low << " and "
                                  << key.range.high;
        return;
    }
    LogValue(key.name, value);
    m_masterConfig->Set(key, value);
}

void RegistryConfig::ApplySecuritySwitch(Registry::RootKey root, const Base::FilePath& path, const wchar_t* name,
    bool weakening, bool (MasterConfig::*setter)(bool), bool (MasterConfig::*getter)() const, SwitchLine line)
{
    bool value = false;
    if (!GetValueFromQELSettings(name, root, value, path))
        return;
    // Only the weakening value is tied to the machine's registry; the strict one is accepted from
    // anywhere. For verifyApplicationSignature, where `weakening` is false, a user's false is
    // ignored with a warning, but a user's true is stored even over the machine's false. The
    // user's policy branch counts as the user here, since only the root is tested.
    if (value == weakening && root != Registry::HKLM) {
        QEL_LOG(WARNING, "REGISTRY") << "Ignored: " << name
                                     << ": a security check can only be turned off in the machine's registry";
        return;
    }
    // The position matters for what the line shows: before the write it is the value read, after
    // it the store's answer. AfterAsInspection also moves the line to the DEBUG level and the
    // INSPECT category.
    if (line == SwitchLine::FirstAsRead)
        LogValue(name, value);
    (m_masterConfig->*setter)(value);
    if (line == SwitchLine::After)
        LogValue(name, (m_masterConfig->*getter)());
    else if (line == SwitchLine::AfterAsInspection)
        QEL_LOG(DEBUG, "INSPECT") << "\t" << name << " : " << (m_masterConfig->*getter)();
}

// Handles the values lying directly in the Settings key. Only the two URL rows add to `errors`;
// other values that are refused show up in the log alone.
void RegistryConfig::ReadSettings(Registry::RootKey root, const Base::FilePath& path, std::wstring& errors)
{
    // Scratch variables shared by the rows written out below. Each is used only after a read that
    // returned true and so has just set it, which keeps a value from leaking into the next row.
    bool flag = false;
    int number = 0;
    std::string text;

    // Kept in this object and not in the store, so there is no Apply helper for it.
    if (GetValueFromQELSettings(L"noUi", root, flag, path)) {
        m_noUi = flag;
        LogValue(L"noUi", m_noUi);
    }
    ApplyBool(root, path, L"cleanUnusedRuntimes", &MasterConfig::SetCleanUnusedRuntimes,
        &MasterConfig::GetCleanUnusedRuntimes);
    if (GetValueFromQELSettings(L"unusedRuntimeExpirationInMinutes", root, number, path)) {
        // The store gets the widened number while the log shows the one read: -1 is logged as -1
        // but stored as the largest unsigned long.
        m_masterConfig->SetUnusedRuntimeExpirationInMinutes(Widen(number));
        LogValue(L"unusedRuntimeExpirationInMinutes", number);
    }
    ApplyBool(
        root, path, L"disableAutoUpdates", &MasterConfig::SetDisableAutoUpdates, &MasterConfig::GetDisableAutoUpdates);
    ApplyBool(root, path, L"enableQelStaggeredRelease", &MasterConfig::SetEnableQelStaggeredRelease,
        &MasterConfig::GetEnableQelStaggeredRelease);
    if (GetValueFromQELSettings(L"disableShortcutCreation", root, flag, path)) {
        m_masterConfig->SetDisableShortcutCreation(flag);
        LogValue(L"disableShortcutCreation", flag);
    }
    ApplyBool(root, path, L"enableTrayIconShortcuts", &MasterConfig::SetEnableTrayIconShortcuts,
        &MasterConfig::GetEnableTrayIconShortcuts);
    ApplyBool(root, path, L"disableGAL", &MasterConfig::SetDisableGAL, &MasterConfig::GetDisableGAL);
    ApplyInt(root, path, L"takeoverMessagesTimeoutInMs", &MasterConfig::SetTakeoverMessagesTimeoutInMs,
        &MasterConfig::GetTakeoverMessagesTimeoutInMs);
    ApplyUrl(root, path, L"assetsUrl", &MasterConfig::SetAssetsUrl, &MasterConfig::GetAssetsUrl,
        L"The assets URL specified via registry is invalid, ignoring it.\nURL: ", errors);
    ApplyUrl(root, path, L"appDirectoryUrl", &MasterConfig::SetAppDirectoryUrl, &MasterConfig::GetAppDirectoryUrl,
        L"The app directory URL specified via registry is invalid, ignoring it. URL: ", errors);
    ApplyText(root, path, L"systemAppsEnvironment", &MasterConfig::SetSystemAppsEnvironment,
        &MasterConfig::GetSystemAppsEnvironment);
    ApplyText(root, path, L"overrideEnvUrl", &MasterConfig::SetOverrideEnvUrl, &MasterConfig::GetOverrideEnvUrl);
    ApplyBool(root, path, L"createShortcutsForAllUsers", &MasterConfig::SetCreateShortcutsForAllUsers,
        &MasterConfig::GetCreateShortcutsForAllUsers);
    ApplyBool(
        root, path, L"force32BitRuntimes", &MasterConfig::SetForce32BitRuntimes, &MasterConfig::GetForce32BitRuntimes);
    ApplyBool(root, path, L"trackBetaAutoUpdates", &MasterConfig::SetTrackBetaAutoUpdates,
        &MasterConfig::GetTrackBetaAutoUpdates);
    ReadDesktopOwnerSettings(root, path);
    if (GetValueFromQELSettings(L"desktopOwnerSettingsMandatory", root, flag, path)) {
        m_desktopOwnerSettingsMandatory = flag;
        LogValue(L"desktopOwnerSettingsMandatory", flag);
    }
    // Held twice: the member answers GetCorvaneProtocols under this object's lock, and the store
    // gets its own copy. Both have to be updated together.
    if (GetValueFromQELSettings(L"corvaneProtocols", root, text, path)) {
        m_corvaneProtocols = UTF8ToWide(text);
        m_masterConfig->SetCorvaneProtocols(std::wstring(m_corvaneProtocols));
        LogValue(L"corvaneProtocols", m_masterConfig->GetCorvaneProtocols());
    }
    if (GetValueFromQELSettings(L"numberOfDelegationRetries", root, number, path)) {
        // Tested while still signed. After the cast to unsigned int, -1 would be 4294967295 and
        // its sign could no longer be seen.
        if (!MasterConfigKeys::kNumberOfDelegationRetries.range.Contains(number)) {
            QEL_LOG(ERROR, "VERBOSE") << "Invalid number of delegation retries in registry: " << number;
        } else {
            LogValue(L"numberOfDelegationRetries", number);
            m_masterConfig->SetNumberOfDelegationRetries(static_cast<unsigned int>(number));
        }
    }
    // The false argument is the weakening value: for this switch and the next, false is what turns
    // the check off.
    ApplySecuritySwitch(root, path, L"verifyBinaryFetchedFromLocalhost", false,
        &MasterConfig::SetVerifyBinaryFetchedFromLocalhost, &MasterConfig::GetVerifyBinaryFetchedFromLocalhost,
        SwitchLine::FirstAsRead);
    ApplySecuritySwitch(root, path, L"verifyApplicationSignature", false, &MasterConfig::SetVerifyApplicationSignature,
        &MasterConfig::GetVerifyApplicationSignature, SwitchLine::FirstAsRead);
    ApplyRange(root, path, MasterConfigKeys::kFallbackManifestAppLoadTimeoutSeconds);
    ApplyRange(root, path, MasterConfigKeys::kFallbackManifestRuntimeTerminateTimeoutSeconds);
    ApplyRange(root, path, MasterConfigKeys::kFallbackManifestRuntimeStopTimeoutSeconds);
    ApplyRange(root, path, MasterConfigKeys::kFallbackManifestRuntimeRemoveRetryDelayMs);
    ApplyRange(root, path, MasterConfigKeys::kFallbackManifestRuntimeRemoveRetryLimit);
    ApplyText(root, path, L"remoteConfigUrl", &MasterConfig::SetRemoteConfigUrl, &MasterConfig::GetRemoteConfigUrl);
    ApplyBool(root, path, L"takeoverManagerExperimental", &MasterConfig::SetTakeoverManagerExperimental,
        &MasterConfig::GetTakeoverManagerExperimental);
    ApplyBool(root, path, L"enableRuntimeDiagnostics", &MasterConfig::SetEnableRuntimeDiagnostics,
        &MasterConfig::GetEnableRuntimeDiagnostics);
    ApplyText(root, path, L"runtimeDiagnosticsUrl", &MasterConfig::SetRuntimeDiagnosticsUrl,
        &MasterConfig::GetRuntimeDiagnosticsUrl);
    ApplySecuritySwitch(root, path, L"secureByDefault", false, &MasterConfig::SetSecureByDefault,
        &MasterConfig::GetSecureByDefault, SwitchLine::After);
    ApplyText(root, path, L"runtimeVersion", &MasterConfig::SetRuntimeVersion, &MasterConfig::GetRuntimeVersion);
    // Two spellings feed one setting. Within a location the "secured" name wins, and the other is
    // read only when the first is absent or unreadable. Across locations the usual order still
    // holds: a "secure" value in the user's settings root replaces a "secured" one from the
    // machine's.
    if (GetValueFromQELSettings(L"securedAPIDefaultPermission", root, text, path)) {
        m_masterConfig->SetSecureAPIDefaultPermission(UTF8ToWide(text));
        LogValue(L"securedAPIDefaultPermission", m_masterConfig->GetSecureAPIDefaultPermission());
    } else {
        ApplyText(root, path, L"secureAPIDefaultPermission", &MasterConfig::SetSecureAPIDefaultPermission,
            &MasterConfig::GetSecureAPIDefaultPermission);
    }
    ApplyBool(
        root, path, L"userPromptPhaseTwo", &MasterConfig::SetUserPromptPhaseTwo, &MasterConfig::GetUserPromptPhaseTwo);
    ApplyBool(root, path, L"enableSBDLocalhostTrusted", &MasterConfig::SetEnableSBDLocalhostTrusted,
        &MasterConfig::GetEnableSBDLocalhostTrusted);
    ApplyText(root, path, L"protocolHandlerLocation", &MasterConfig::SetProtocolHandlerLocation,
        &MasterConfig::GetProtocolHandlerLocation);
    ApplyBool(root, path, L"runtimeDiagnosticsOffsetZero", &MasterConfig::SetRuntimeDiagnosticsOffsetZero,
        &MasterConfig::GetRuntimeDiagnosticsOffsetZero);
    ApplyInt(root, path, L"runtimeDiagnosticsMinuteInterval", &MasterConfig::SetRuntimeDiagnosticsMinuteInterval,
        &MasterConfig::GetRuntimeDiagnosticsMinuteInterval);
    ApplyText(root, path, L"crashReporterUrl", &MasterConfig::SetCrashReporterUrl, &MasterConfig::GetCrashReporterUrl);
    // Here the sense is reversed: true is the weakening value, so a user's true is ignored while a
    // user's false is stored.
    ApplySecuritySwitch(root, path, L"enableUnsafeBrowserProcessDebugging", true,
        &MasterConfig::SetEnableUnsafeBrowserProcessDebugging, &MasterConfig::GetEnableUnsafeBrowserProcessDebugging,
        SwitchLine::AfterAsInspection);
}

// The timeouts go to their setters exactly as read, with no check in between; the log lines show
// what the store made of them.
void RegistryConfig::ReadNetworkSettings(Registry::RootKey root, const Base::FilePath& path)
{
    ApplyInt(root, path, L"readTimeout", &MasterConfig::SetReadTimeout, &MasterConfig::GetReadTimeout);
    ApplyInt(root, path, L"sendTimeout", &MasterConfig::SetSendTimeout, &MasterConfig::GetSendTimeout);
    ApplyInt(root, path, L"receiveTimeout", &MasterConfig::SetReceiveTimeout, &MasterConfig::GetReceiveTimeout);
    ApplyInt(root, path, L"connectTimeout", &MasterConfig::SetConnectTimeout, &MasterConfig::GetConnectTimeout);
    ApplyBool(root, path, L"allowInvalidNetworkCertificates", &MasterConfig::SetAllowInvalidNetworkCertificates,
        &MasterConfig::GetAllowInvalidNetworkCertificates);
    ApplyBool(root, path, L"allowHttpToHttpsNetworkRedirects", &MasterConfig::SetAllowHttpToHttpsNetworkRedirects,
        &MasterConfig::GetAllowHttpToHttpsNetworkRedirects);
    ApplyBool(root, path, L"allowHttpsToHttpNetworkRedirects", &MasterConfig::SetAllowHttpsToHttpNetworkRedirects,
        &MasterConfig::GetAllowHttpsToHttpNetworkRedirects);
}

void RegistryConfig::ReadDeploymentSettings(Registry::RootKey root, const Base::FilePath& path)
{
    ApplyDirectory(root, path, L"runtimeCache", false, &MasterConfig::SetRuntimeCache, &MasterConfig::GetRuntimeCache);
    ApplyDirectory(
        root, path, L"runtimeDirectory", false, &MasterConfig::SetRuntimeDirectory, &MasterConfig::GetRuntimeDirectory);
    // The only directory row that passes true for disallowRelative; the runtime cache and the
    // runtime directory pass false.
    ApplyDirectory(root, path, L"qelInstallDirectory", true, &MasterConfig::SetQelInstallDirectory,
        &MasterConfig::GetQelInstallDirectory);
    ApplyBool(root, path, L"shortcutPointsToOriginalInstall", &MasterConfig::SetShortcutPointsToOriginalInstall,
        &MasterConfig::GetShortcutPointsToOriginalInstall);
    ApplyBool(root, path, L"enableQelFallbackUrl", &MasterConfig::SetEnableQelFallbackUrl,
        &MasterConfig::GetEnableQelFallbackUrl);
}

void RegistryConfig::ReadApplicationLoggingSettings(Registry::RootKey root, const Base::FilePath& path)
{
    int number = 0;
    if (GetValueFromQELSettings(L"maxAppLogFileSizeMB", root, number, path)) {
        // Widened like the expiration time, but the log line asks the store, so a negative number
        // appears there in its converted form.
        m_masterConfig->SetMaxAppLogFileSizeMB(Widen(number));
        LogValue(L"maxAppLogFileSizeMB", m_masterConfig->GetMaxAppLogFileSizeMB());
    }
    ApplyInt(root, path, L"maxAppLogFiles", &MasterConfig::SetMaxAppLogFiles, &MasterConfig::GetMaxAppLogFiles);
}

// The per-application part of a pass, left to the settings manager. `path` is the AppSettings key
// itself; `locationPath` serves only to recognise the policy branch.
void RegistryConfig::ReadAppSettings(
    Registry::RootKey root, const Base::FilePath& locationPath, const Base::FilePath& path)
{
    if (!m_appSettingsManager)
        return;
    // Runs whether or not the key has subkeys, and before they are listed.
    m_appSettingsManager->ParseGlobalAppSettings(root, path);
    util::ValueOrError<std::vector<std::string>> names = m_registry->GetSubKeys(Registry::KeyPath(root, path));
    // A failed listing is treated like an empty one, without a log line. The last argument
    // compares paths, not roots, so it is true for both the machine's and the user's policy
    // branch.
    if (names.has_value() && !names.get_value().empty())
        m_appSettingsManager->ParseAppRegistryKeysForSettings(
            root, path, names.get_value(), locationPath == PolicyBranchPath());
}
