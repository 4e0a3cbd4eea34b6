#pragma once

// The administrator's registry values applied to the global configuration.
// Init reads four locations in this order, each overwriting the earlier:
// the machine's settings root, the user's settings root, the machine's policy
// branch, the user's policy branch. A value that is absent, unreadable or
// refused at a location leaves what an earlier location gave. A value that
// turns off a security check (signature and localhost-binary verification,
// secure-by-default, unsafe browser debugging) is taken only from the
// machine's registry. Init and UpdateKeys never run at the same time.

#include <memory>
#include <mutex>
#include <string>

#include "Config/IResourceFactory.h"
#include "Config/MasterConfig.h"
#include "Shortcuts/AppSettingsManager.h"
#include "Utils/Registry/IRegistry.h"

class RegistryConfig {
public:
    // Over the factory's registry and, from Init on, its store, which must be
    // the program's MasterConfig (the overrides use its own setters). The
    // factory may hand out a store that is not built yet at construction.
    explicit RegistryConfig(IResourceFactory* resourceFactory);
    RegistryConfig(IRegistry* registry, MasterConfig* masterConfig);
    virtual ~RegistryConfig() = default;

    // Applies the four locations; answers one "Error: <message>\n" per URL
    // value refused as invalid, empty when there was none.
    std::wstring Init(const std::shared_ptr<AppSettingsManager>& pAppAssetsManager);
    // Reads "DesktopOwnerSettings" again at the four locations; always empty.
    std::wstring UpdateKeys();

    std::shared_ptr<AppSettingsManager> GetAppSettingsManager() const;
    std::wstring GetCorvaneProtocols() const;
    // The value "desktopOwnerSettingsMandatory" as Init left it.
    bool IsDesktopOwnerSettingsMandatory() const;
    // Whether the "DesktopOwnerSettings" value in force came from the user's
    // registry file (settings root or policy branch); false while it is the
    // machine's or the built-in default.
    bool IsDesktopOwnerSettingsFromUserFile() const;

    bool m_noUi = false;
    std::wstring m_runtimeArgs;

private:
    void OverrideAttributesWithRegistrySettings(
        Registry::RootKey root, const Base::FilePath& locationPath, std::wstring& errors);
    void UpdateKeysHelper(Registry::RootKey root, const Base::FilePath& locationPath);

    template <typename T>
    bool GetValueFromQELSettings(
        const std::wstring& valueName, Registry::RootKey root, T& value, const Base::FilePath& keyPath);

    void ReadRuntimeArgs(Registry::RootKey root, const Base::FilePath& path);
    void ReadSettings(Registry::RootKey root, const Base::FilePath& path, std::wstring& errors);
    void ReadNetworkSettings(Registry::RootKey root, const Base::FilePath& path);
    void ReadDeploymentSettings(Registry::RootKey root, const Base::FilePath& path);
    void ReadApplicationLoggingSettings(Registry::RootKey root, const Base::FilePath& path);
    void ReadAppSettings(Registry::RootKey root, const Base::FilePath& locationPath, const Base::FilePath& path);
    // Stores "DesktopOwnerSettings" of the location when it has one.
    void ReadDesktopOwnerSettings(Registry::RootKey root, const Base::FilePath& path);

    // One row each: read, check, write to the store, log the value.
    void ApplyBool(Registry::RootKey root, const Base::FilePath& path, const wchar_t* name,
        bool (MasterConfig::*setter)(bool), bool (MasterConfig::*getter)() const);
    void ApplyInt(Registry::RootKey root, const Base::FilePath& path, const wchar_t* name,
        bool (MasterConfig::*setter)(int), int (MasterConfig::*getter)() const);
    void ApplyText(Registry::RootKey root, const Base::FilePath& path, const wchar_t* name,
        bool (MasterConfig::*setter)(const std::wstring&), std::wstring (MasterConfig::*getter)() const);
    void ApplyUrl(Registry::RootKey root, const Base::FilePath& path, const wchar_t* name,
        bool (MasterConfig::*setter)(const std::wstring&), std::wstring (MasterConfig::*getter)() const,
        const std::wstring& refusal, std::wstring& errors);
    void ApplyDirectory(Registry::RootKey root, const Base::FilePath& path, const wchar_t* name, bool disallowRelative,
        bool (MasterConfig::*setter)(const std::wstring&), std::wstring (MasterConfig::*getter)() const);
    // An integer item stored only when it lies in the item's range.
    void ApplyRange(Registry::RootKey root, const Base::FilePath& path, const MasterConfigKeys::Key<int>& key);
    // Where the value line of a security switch goes: before the write with
    // the value read, or after it with what the store answers.
    enum class SwitchLine { FirstAsRead, After, AfterAsInspection };
    // A switch that turns a security check off when set to `weakening`.
    void ApplySecuritySwitch(Registry::RootKey root, const Base::FilePath& path, const wchar_t* name, bool weakening,
        bool (MasterConfig::*setter)(bool), bool (MasterConfig::*getter)() const, SwitchLine line);

    bool m_desktopOwnerSettingsMandatory = false;
    std::wstring m_desktopOwnerSettings;
    bool m_desktopOwnerSettingsFromUserFile = false;
    std::wstring m_corvaneProtocols;
    IRegistry* m_registry;
    MasterConfig* m_masterConfig;
    IResourceFactory* m_resourceFactory = nullptr;
    std::shared_ptr<AppSettingsManager> m_appSettingsManager;
    // Guards the resource factory, the settings manager and the key updates.
    mutable std::mutex m_mutex;
};
