/*
 * Exercises the shortcut settings manager against a registry kept in two property-list files
 * inside a temporary folder. The fixture builds a new folder, configuration, registry and manager
 * for a test, so entries and keys do not carry over from one test to the next. A test fills
 * registry branches or policies, lets the manager read them, then looks at the configuration
 * flags, the entries in memory or the values written under the current user's root. Log lines are
 * counted too, because input that is skipped shows up there.
 */
#include "Shortcuts/AppSettingsManager.h"

#include <gtest/gtest.h>

#include <fstream>

#include "Config/MasterConfig.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "Utils/Base/StringUtil.h"
#include "Utils/Registry/FileBasedRegistry.h"

namespace {

using Registry::HKCU;
using Registry::HKLM;
using Shortcuts::ShortcutStates;
using Shortcuts::ShortcutType;

class AppSettingsManagerTest : public testing::Test {
protected:
    // The initializers read m_folder, which is declared first and is therefore already built. The
    // manager gets pointers to its sibling members, so it must not outlive the fixture.
    AppSettingsManagerTest()
        : m_registry(Base::FilePath((m_folder.Path() / "machine.plist").string()),
              Base::FilePath((m_folder.Path() / "user.plist").string())),
          m_manager(&m_registry, &m_config)
    {
        // The machine file exists but is empty, so both roots can be filled.
        std::ofstream(m_folder.Path() / "machine.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict/></plist>\n";
    }

    // ASSERT_FALSE returns from this helper only: a failed write marks the test as failed, but the
    // calling test runs on.
    void SetBool(Registry::RootKey root, const std::string& path, const std::string& name, bool value)
    {
        ASSERT_FALSE(m_registry.SetBoolValue(Registry::KeyPath(root, Base::FilePath(path)), name, value).has_error());
    }

    // Looks under the current user's root, where SetAppSettings writes. A missing value and a
    // failed read both come back as nullopt, so a test cannot tell them apart here.
    std::optional<bool> ReadBool(const std::string& path, const std::string& name)
    {
        auto read = m_registry.GetBoolValue(Registry::KeyPath(HKCU, Base::FilePath(path)), name);
        return read.has_value() ? std::optional<bool>(read.get_value()) : std::nullopt;
    }

    // Declaration order matters: the folder must exist before the registry takes paths inside it,
    // and the registry and configuration come before the manager that points to them. Destruction
    // runs in reverse, so the folder goes last.
    TestSupport::TempFolder m_folder;
    MasterConfig m_config;
    FileBasedRegistry m_registry;
    AppSettingsManager m_manager;
};

TEST_F(AppSettingsManagerTest, GlobalFlagsFromABranch)
{
    TestSupport::TestLog log;
    // The key exists but holds no values, which must leave the flags unset and skip the summary
    // log line.
    ASSERT_FALSE(m_registry.CreateKey(Registry::KeyPath(HKCU, Base::FilePath("S/AppSettings"))).has_error());
    m_manager.ParseGlobalAppSettings(HKCU, Base::FilePath("S/AppSettings"));
    EXPECT_FALSE(m_config.HasItem(L"EnableStartupShortcut"));
    EXPECT_EQ(log.Count("Updated Global App Settings from Registry."), 0);

    // One of the three flags is set, and to false. That counts as a setting, unlike the absent
    // desktop flag, for which HasItem stays false below.
    SetBool(HKLM, "S/AppSettings", "EnableStartupShortcut", false);
    m_manager.ParseGlobalAppSettings(HKLM, Base::FilePath("S/AppSettings"));
    EXPECT_FALSE(m_config.GetEnableStartupShortcut());
    EXPECT_FALSE(m_config.HasItem(L"EnableDesktopShortcut"));
    EXPECT_EQ(log.Count("VERBOSE | \tEnableStartupShortcut : 0"), 1);
    // The log has been recording since the start of the test, so a count of 1 also confirms that
    // the first, empty branch added no summary.
    EXPECT_EQ(log.Count("VERBOSE | Updated Global App Settings from Registry."), 1);
}

TEST_F(AppSettingsManagerTest, ApplicationSubkeysReplaceEarlierBranches)
{
    // Subkeys are named by the application key and not by the URL, so the test derives the name
    // the same way the manager does and converts it to UTF-8 for the registry path.
    const std::wstring appKey = m_manager.GetAppKey(L"https://a.test/app.json");
    const std::string sub = WideToUTF8(appKey);
    SetBool(HKLM, "M/AppSettings/" + sub, "EnableDesktopShortcut", false);
    SetBool(HKLM, "M/AppSettings/" + sub, "EnableStartMenuShortcut", true);
    ASSERT_FALSE(m_registry.CreateKey(Registry::KeyPath(HKLM, Base::FilePath("M/AppSettings/empty"))).has_error());
    m_manager.ParseAppRegistryKeysForSettings(HKLM, Base::FilePath("M/AppSettings"), {sub, "empty"}, true);
    EXPECT_TRUE(m_manager.GetAppSettings(L"https://a.test/app.json").fromGroupPolicy);
    EXPECT_TRUE(m_manager.GetAppSettings(L"empty").states.empty());

    // The user branch carries the desktop value alone. The start menu state read from the machine
    // branch must therefore disappear, which shows that a later branch replaces the states and
    // does not merge them, and the policy mark must drop from true to false.
    SetBool(HKCU, "U/AppSettings/" + sub, "EnableDesktopShortcut", true);
    m_manager.ParseAppRegistryKeysForSettings(HKCU, Base::FilePath("U/AppSettings"), {sub}, false);
    const Shortcuts::ShortcutSettings settings = m_manager.GetAppSettings(L"https://a.test/app.json");
    EXPECT_EQ(settings.states, (ShortcutStates{{ShortcutType::Desktop, true}}));
    EXPECT_FALSE(settings.fromGroupPolicy);
}

TEST_F(AppSettingsManagerTest, ReadErrorsAreLoggedAndSkipped)
{
    // A string stored under a name that is read as a boolean makes that one read fail.
    ASSERT_FALSE(m_registry.SetStringValue(Registry::KeyPath(HKCU, Base::FilePath("B")), "EnableDesktopShortcut", "x")
                     .has_error());
    SetBool(HKCU, "B", "EnableStartMenuShortcut", false);
    TestSupport::TestLog log;
    Shortcuts::ShortcutSettings settings;
    // The call still succeeds because the start menu value beside the bad one is readable; the bad
    // one is merely absent from the states.
    EXPECT_TRUE(m_manager.ReadShortcutSettings(HKCU, Base::FilePath("B"), settings));
    EXPECT_EQ(settings.states, (ShortcutStates{{ShortcutType::StartMenuLaunch, false}}));
    EXPECT_EQ(log.Count("SHORTCUTS | HKCU:B:EnableDesktopShortcut: "), 1);
    EXPECT_EQ(log.Count(":Failed reading shortcut settings: ReadBooleanValue()"), 1);
}

TEST_F(AppSettingsManagerTest, PoliciesMergeIntoEntries)
{
    const std::wstring url = L"https://p.test/app.json";
    // The policy flag is left out of the braces and defaults to false, so this entry starts as one
    // that a policy may change.
    ASSERT_FALSE(m_manager
                     .SetAppSettings(Base::FilePath("U/AppSettings"), url,
                         {{{ShortcutType::Desktop, true}, {ShortcutType::StartMenuAutoStart, true}}})
                     .has_error());
    TestSupport::TestLog log;
    // Three shapes of policy go in: a valid one with an extra unknown name, one whose state is
    // text instead of a boolean, and one that is not an object.
    Base::QelValue::Dict policies;
    policies.Set(url,
        Base::QelValue::Dict().Set(L"shortcuts", Base::QelValue::Dict().Set(L"startup", false).Set(L"other", true)));
    policies.Set(
        L"https://text.test/", Base::QelValue::Dict().Set(L"shortcuts", Base::QelValue::Dict().Set(L"desktop", L"on")));
    policies.Set(L"https://bad.test/", L"not an object");
    m_manager.ParseApplicationSettings(policies);

    // The policy turns startup from true to false while the desktop state, which it does not
    // mention, survives. The unknown name adds no state.
    const Shortcuts::ShortcutSettings merged = m_manager.GetAppSettings(url);
    EXPECT_EQ(
        merged.states, (ShortcutStates{{ShortcutType::Desktop, true}, {ShortcutType::StartMenuAutoStart, false}}));
    EXPECT_TRUE(merged.fromGroupPolicy);
    EXPECT_TRUE(m_manager.GetAppSettings(L"https://text.test/").states.empty());
    EXPECT_EQ(log.Count("VERBOSE | mapping url: "), 1);
    EXPECT_EQ(log.Count("VERBOSE | Policy value is not a valid json object."), 1);

    // A policy entry with a state cannot be overridden.
    auto refused = m_manager.SetAppSettings(Base::FilePath("U/AppSettings"), url, {{{ShortcutType::Desktop, false}}});
    ASSERT_TRUE(refused.has_error());
    EXPECT_EQ(refused.get_error(), "Group policy app settings already exist, unable to override app settings.");
    // The registry still has the true written by the first SetAppSettings call, so the refused
    // call stopped before writing its false.
    EXPECT_EQ(ReadBool("U/AppSettings/" + WideToUTF8(m_manager.GetAppKey(url)), "EnableDesktopShortcut"), true);
}

TEST_F(AppSettingsManagerTest, SetAppSettingsWritesTheUserRegistry)
{
    const std::wstring id = L"app";
    const std::string path = "U/AppSettings/" + WideToUTF8(m_manager.GetAppKey(id));
    // The trailing true asks for a policy mark, which SetAppSettings must ignore: the entry it
    // stores is checked below to be a non-policy one.
    ASSERT_FALSE(m_manager
                     .SetAppSettings(Base::FilePath("U/AppSettings"), id,
                         {{{ShortcutType::StartMenuLaunch, false}, {ShortcutType::StartMenuRemove, true}}, true})
                     .has_error());
    EXPECT_EQ(ReadBool(path, "EnableStartMenuShortcut"), false);
    // No desktop state was passed, so its value must stay absent instead of being written as
    // false.
    EXPECT_EQ(ReadBool(path, "EnableDesktopShortcut"), std::nullopt);
    EXPECT_FALSE(m_manager.GetAppSettings(id).fromGroupPolicy);

    // Types without a registry value are only kept in memory.
    ASSERT_FALSE(
        m_manager
            .SetAppSettings(Base::FilePath("U/AppSettings"), L"other", {{{ShortcutType::StartMenuDiagnostics, true}}})
            .has_error());
    // With nothing to write, not even an empty application key may appear in the registry.
    EXPECT_FALSE(m_registry
                     .KeyExists(Registry::KeyPath(
                         HKCU, Base::FilePath("U/AppSettings/" + WideToUTF8(m_manager.GetAppKey(L"other")))))
                     .get_value());
    EXPECT_EQ(m_manager.GetAppSettings(L"other").states.size(), 1u);
    // The empty identity hashes to 0, so its key is the text "0" and not an empty string.
    EXPECT_EQ(m_manager.GetAppKey(L""), L"0");
}

}  // namespace
