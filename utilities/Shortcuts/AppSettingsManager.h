#pragma once

// The shortcut settings: the three global flags of the configuration, read
// from a registry branch, and the per-application settings read from the
// branches' subkeys and from desktop-owner policies. Per-application
// settings live in memory, keyed by the decimal HashString of the
// application's identity; an entry set by a policy source that holds a state
// cannot be overridden by SetAppSettings. Writes always go to the current
// user's registry. Not safe for concurrent use.

#include <string>
#include <unordered_map>
#include <vector>

#include "Config/IMasterConfig.h"
#include "Shortcuts/Shortcuts.h"
#include "Utils/Registry/IRegistry.h"

class AppSettingsManager {
public:
    AppSettingsManager(IRegistry* registry, IMasterConfig* masterConfig);

    // Reads the global flags of a branch into the configuration.
    void ParseGlobalAppSettings(Registry::RootKey root, const Base::FilePath& path);
    bool CreateGlobalAppSettingsFromRegistryKey(Registry::RootKey root, const Base::FilePath& path);
    // Reads the settings of each named subkey of a branch; an entry read
    // replaces the states of an earlier one and takes the branch's policy
    // mark.
    void ParseAppRegistryKeysForSettings(
        Registry::RootKey root, const Base::FilePath& path, const std::vector<std::string>& names, bool fromPolicy);
    bool ReadAppSettingBoolKey(
        Registry::RootKey root, const Base::FilePath& path, Shortcuts::ShortcutType type, bool& value) const;
    bool ReadShortcutSettings(
        Registry::RootKey root, const Base::FilePath& path, Shortcuts::ShortcutSettings& settings);
    // "EnableDesktopShortcut", "EnableStartMenuShortcut" or
    // "EnableStartupShortcut"; empty, after an assertion report, for the
    // other types.
    std::string GetRegistryValueName(Shortcuts::ShortcutType type) const;

    // Merges the "shortcuts" of every desktop-owner policy (keyed by
    // manifest URL) into the entries, marking them as policy.
    void ParseApplicationSettings(const Base::QelValue::Dict& policies);
    void ParseApplicationPolicyShortcutSettings(const std::wstring& url, const Base::QelValue::Dict& policy);

    std::wstring GetAppKey(const std::wstring& identity) const;
    Shortcuts::ShortcutSettings GetAppSettings(const std::wstring& identity) const;
    // Writes the states that have a registry value under branch/<app key> of
    // the current user's registry, then keeps them as a non-policy entry.
    util::VoidOrError SetAppSettings(
        const Base::FilePath& path, const std::wstring& identity, const Shortcuts::ShortcutSettings& settings);
    util::VoidOrError WriteAppSettingBoolKey(
        const Base::FilePath& appKeyPath, const Shortcuts::ShortcutSettings& settings, Shortcuts::ShortcutType type);

private:
    void StoreAppSettings(const std::wstring& appKey, const Shortcuts::ShortcutStates& states, bool fromPolicy);

    IRegistry* m_registry;
    IMasterConfig* m_masterConfig;
    std::unordered_map<std::wstring, Shortcuts::ShortcutSettings> m_appSettings;
};
