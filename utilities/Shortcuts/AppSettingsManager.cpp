/*
 * Gathers shortcut switches from the registry, from policy dictionaries and from direct calls.
 * Global switches go straight to the master config, while those of single apps are kept in
 * m_appSettings under a text key made by GetAppKey. StoreAppSettings replaces a whole entry, so
 * the last source parsed for an app wins, and the entry's fromGroupPolicy flag decides whether
 * SetAppSettings may change it. SetAppSettings also writes to the registry, in the layout that
 * ParseAppRegistryKeysForSettings reads back.
 */
#include "Shortcuts/AppSettingsManager.h"

#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/Hash.h"
#include "Utils/Base/StringUtil.h"
#include "Utils/Log/QelLog.h"

using Shortcuts::ShortcutType;

namespace {

// The types kept in the registry, in reading order.
constexpr ShortcutType kRegistryTypes[] = {
    ShortcutType::Desktop, ShortcutType::StartMenuLaunch, ShortcutType::StartMenuAutoStart};

}  // namespace

// Both pointers are borrowed and must outlive the manager.
AppSettingsManager::AppSettingsManager(IRegistry* registry, IMasterConfig* masterConfig)
    : m_registry(registry), m_masterConfig(masterConfig)
{
    QEL_ASSERT(m_registry);
    QEL_ASSERT(m_masterConfig);
}

// Reading and writing share these names, so changing one leaves values already stored under the
// old name unread.
std::string AppSettingsManager::GetRegistryValueName(ShortcutType type) const
{
    switch (type) {
    case ShortcutType::Desktop:
        return "EnableDesktopShortcut";
    case ShortcutType::StartMenuLaunch:
        return "EnableStartMenuShortcut";
    case ShortcutType::StartMenuAutoStart:
        return "EnableStartupShortcut";
    default:
        QEL_ASSERT(false);
        return std::string();
    }
}

// False covers both a missing value and a failed read, and value is then left as the caller set
// it. Only a failure is logged, since a missing value is normal.
bool AppSettingsManager::ReadAppSettingBoolKey(
    Registry::RootKey root, const Base::FilePath& path, ShortcutType type, bool& value) const
{
    const Registry::KeyPath key(root, path);
    const std::string name = GetRegistryValueName(type);
    util::BoolOrError exists = m_registry->ValueExists(key, name);
    if (exists.has_error()) {
        QEL_LOG(WARNING, "SHORTCUTS") << Registry::ToString(key) << ":" << name << ": " << exists.get_error() << ":"
                                      << "Failed reading shortcut settings: ValueExists()";
        return false;
    }
    if (!exists.get_value())
        return false;
    util::ValueOrError<bool> read = m_registry->GetBoolValue(key, name);
    if (read.has_error()) {
        QEL_LOG(WARNING, "SHORTCUTS") << Registry::ToString(key) << ":" << name << ": " << read.get_error() << ":"
                                      << "Failed reading shortcut settings: ReadBooleanValue()";
        return false;
    }
    value = read.get_value();
    return true;
}

bool AppSettingsManager::ReadShortcutSettings(
    Registry::RootKey root, const Base::FilePath& path, Shortcuts::ShortcutSettings& settings)
{
    bool any = false;
    for (ShortcutType type : kRegistryTypes) {
        bool value = false;
        if (ReadAppSettingBoolKey(root, path, type, value)) {
            // Types without a readable value get no entry in states, which keeps "not set" apart
            // from "set to false".
            settings.states[type] = value;
            any = true;
        }
    }
    return any;
}

bool AppSettingsManager::CreateGlobalAppSettingsFromRegistryKey(Registry::RootKey root, const Base::FilePath& path)
{
    bool flags[] = {true, true, true};
    bool read[] = {false, false, false};
    // The index links the three arrays: 0 is desktop, 1 start menu, 2 startup. Reordering
    // kRegistryTypes would send values to the wrong setters below.
    for (int i = 0; i < 3; ++i)
        read[i] = ReadAppSettingBoolKey(root, path, kRegistryTypes[i], flags[i]);
    if (!read[0] && !read[1] && !read[2])
        return false;
    const auto log = [this](ShortcutType type, bool value) {
        QEL_LOG(INFO, "VERBOSE") << "\t" << GetRegistryValueName(type) << " : " << value;
    };
    // Each switch is set only if it was read. With just EnableStartMenuShortcut present and false,
    // read is {false, true, false}, so only SetEnableStartMenuShortcut(false) is called and the
    // other two keep their config values.
    if (read[0]) {
        m_masterConfig->SetEnableDesktopShortcut(flags[0]);
        // Logs what the config returns after the set, not the value passed in.
        log(kRegistryTypes[0], m_masterConfig->GetEnableDesktopShortcut());
    }
    if (read[1]) {
        m_masterConfig->SetEnableStartMenuShortcut(flags[1]);
        log(kRegistryTypes[1], m_masterConfig->GetEnableStartMenuShortcut());
    }
    if (read[2]) {
        m_masterConfig->SetEnableStartupShortcut(flags[2]);
        log(kRegistryTypes[2], m_masterConfig->GetEnableStartupShortcut());
    }
    return true;
}

void AppSettingsManager::ParseGlobalAppSettings(Registry::RootKey root, const Base::FilePath& path)
{
    if (CreateGlobalAppSettingsFromRegistryKey(root, path))
        QEL_LOG(INFO, "VERBOSE") << "Updated Global App Settings from Registry.";
}

void AppSettingsManager::ParseAppRegistryKeysForSettings(
    Registry::RootKey root, const Base::FilePath& path, const std::vector<std::string>& names, bool fromPolicy)
{
    for (const std::string& name : names) {
        QEL_LOG(INFO, "VERBOSE") << "Reading shortcut settings from "
                                 << Registry::ToString(Registry::KeyPath(root, path)) << ":" << name;
        Shortcuts::ShortcutSettings settings;
        // A name without any readable value leaves an entry already in m_appSettings untouched.
        if (!ReadShortcutSettings(root, path.AppendASCII(name), settings))
            continue;
        // The name is used as the key without hashing, because SetAppSettings names its subkeys by
        // GetAppKey. Hashing it again would file the entry where GetAppSettings does not look.
        StoreAppSettings(UTF8ToWide(name), settings.states, fromPolicy);
        QEL_LOG(DEBUG, "VERBOSE") << "Read: " << Shortcuts::ShortcutSettingsToDict(settings);
    }
}

void AppSettingsManager::ParseApplicationSettings(const Base::QelValue::Dict& policies)
{
    for (const auto& [url, policy] : policies) {
        // An entry that is not a dictionary is logged and skipped; the remaining ones are still
        // parsed.
        if (const Base::QelValue::Dict* dict = policy.GetIfDict())
            ParseApplicationPolicyShortcutSettings(url, *dict);
        else
            QEL_LOG(WARNING, "VERBOSE") << "Policy value is not a valid json object.";
    }
}

void AppSettingsManager::ParseApplicationPolicyShortcutSettings(
    const std::wstring& url, const Base::QelValue::Dict& policy)
{
    const Base::QelValue::Dict* shortcuts = policy.FindDict(L"shortcuts");
    if (!shortcuts)
        return;
    QEL_LOG(INFO, "VERBOSE") << "Found shortcut information. Parsing: " << url;
    const std::pair<ShortcutType, std::optional<bool>> found[] = {
        {ShortcutType::Desktop, shortcuts->FindBool(L"desktop")},
        {ShortcutType::StartMenuLaunch, shortcuts->FindBool(L"startMenu")},
        {ShortcutType::StartMenuAutoStart, shortcuts->FindBool(L"startup")},
    };
    // A shortcuts dictionary without any of the three booleans must not store anything, or the app
    // would be marked as set by policy.
    if (!found[0].second && !found[1].second && !found[2].second)
        return;
    // Starts from the current entry so that switches the policy leaves out survive the replacing
    // store. With desktop and start menu both stored as true, a policy of desktop false gives
    // false and true. The whole entry then counts as policy, including the states carried over.
    Shortcuts::ShortcutSettings settings = GetAppSettings(url);
    for (const auto& [type, state] : found) {
        if (state)
            settings.states[type] = *state;
    }
    const std::wstring appKey = GetAppKey(url);
    QEL_LOG(INFO, "VERBOSE") << "mapping url: " << url << " to id: " << appKey;
    StoreAppSettings(appKey, settings.states, true);
}

std::wstring AppSettingsManager::GetAppKey(const std::wstring& identity) const
{
    // The key is the hash in decimal digits, so identities with equal hashes share one entry.
    return std::to_wstring(HashString(identity));
}

// Returns a copy, or default settings for an unknown identity; a change takes effect only through
// StoreAppSettings.
Shortcuts::ShortcutSettings AppSettingsManager::GetAppSettings(const std::wstring& identity) const
{
    auto found = m_appSettings.find(GetAppKey(identity));
    return found == m_appSettings.end() ? Shortcuts::ShortcutSettings() : found->second;
}

util::VoidOrError AppSettingsManager::SetAppSettings(
    const Base::FilePath& path, const std::wstring& identity, const Shortcuts::ShortcutSettings& settings)
{
    const Shortcuts::ShortcutSettings existing = GetAppSettings(identity);
    // An entry that came from policy blocks the call before anything is written.
    if (!existing.states.empty() && existing.fromGroupPolicy)
        return util::MakeError("Group policy app settings already exist, unable to override app settings.");
    const std::wstring appKey = GetAppKey(identity);
    const Base::FilePath appKeyPath = path.AppendASCII(WideToUTF8(appKey));
    for (ShortcutType type : kRegistryTypes) {
        util::VoidOrError written = WriteAppSettingBoolKey(appKeyPath, settings, type);
        // Stops at the first failure: values written before it stay in the registry, while
        // m_appSettings keeps its old entry.
        if (written.has_error())
            return written;
    }
    StoreAppSettings(appKey, settings.states, false);
    return util::Success();
}

util::VoidOrError AppSettingsManager::WriteAppSettingBoolKey(
    const Base::FilePath& appKeyPath, const Shortcuts::ShortcutSettings& settings, ShortcutType type)
{
    std::optional<bool> state = Shortcuts::GetShortcutState(settings.states, type);
    // A type without a state counts as success and is not written, so a value already in the
    // registry stays.
    if (!state)
        return util::Success();
    // Writes go to HKCU, so reading them back needs ParseAppRegistryKeysForSettings to be called
    // with that root and the same path.
    const Registry::KeyPath key(Registry::HKCU, appKeyPath);
    const std::string name = GetRegistryValueName(type);
    util::VoidOrError written = m_registry->SetBoolValue(key, name, *state);
    if (written.has_error())
        return util::MakeError(Registry::ToString(key) + ":" + name + ": " + written.get_error() + ":" +
            "Failed writing shortcut settings: WriteBooleanValue()");
    return util::Success();
}

void AppSettingsManager::StoreAppSettings(
    const std::wstring& appKey, const Shortcuts::ShortcutStates& states, bool fromPolicy)
{
    // Creates the entry if there is none. The states are replaced, not merged, so callers that
    // want to keep old ones must pass them in.
    Shortcuts::ShortcutSettings& entry = m_appSettings[appKey];
    entry.states = states;
    entry.fromGroupPolicy = fromPolicy;
}
