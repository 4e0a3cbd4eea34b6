/*
 * Tests of the configuration store, made through its getters and setters and through the text it
 * logs. Every test builds its own store, so no value carries over from one to another. The answers
 * alone often cannot tell a stored value from a default, so many checks also count log messages,
 * which name the key and say whether it was missing, of another type, inserted or overwritten.
 * Where messages from the setup are not of interest, the TestLog is created after it. Tests that
 * depend on the process command line set it before they build the store.
 */
#include "Config/MasterConfig.h"

#include <functional>
#include <set>
#include <thread>
#include <type_traits>

#include <gtest/gtest.h>

#include "Config/MasterConfigKeys.h"
#include "ScopedProcessCommandLine.h"
#include "TestLog.h"
#include "Utils/Base/CommandLine.h"
#include "Utils/Base/StringUtil.h"

namespace {

// The expected defaults are written out by hand instead of being taken from the key table, so a
// default changed by mistake in the table fails here. The table walk below compares the table with
// itself and would not notice. A new item with a getter needs its own line in this list. The
// fallback-manifest limits are absent because they have no getter.
TEST(MasterConfigTest, EveryKeyAnswersItsDefaultWhenUnset)
{
    // A bare program name keeps the SSL validation switch out of the picture; with it present, two
    // of the network getters would answer false instead of their default true.
    TestSupport::ScopedProcessCommandLine commandLine(Base::CommandLine::Tokens{L"qel"});
    // Init is not called on purpose: it stores three of the counters, and their getters would then
    // no longer log the "missing" message counted below.
    const MasterConfig c;
    const std::wstring none;
    // Getter, expected default, printed as the log stream prints them.
    const std::vector<std::pair<std::function<bool()>, const char*>> cases = {
        {[&] { return c.GetReadTimeout() == 0; }, "readTimeout"},
        {[&] { return c.GetSendTimeout() == 0; }, "sendTimeout"},
        {[&] { return c.GetReceiveTimeout() == 0; }, "receiveTimeout"},
        {[&] { return c.GetConnectTimeout() == 0; }, "connectTimeout"},
        {[&] { return c.GetAllowInvalidNetworkCertificates() == true; }, "allowInvalidNetworkCertificates"},
        {[&] { return c.GetAllowHttpToHttpsNetworkRedirects() == true; }, "allowHttpToHttpsNetworkRedirects"},
        {[&] { return c.GetAllowHttpsToHttpNetworkRedirects() == true; }, "allowHttpsToHttpNetworkRedirects"},
        {[&] { return c.GetUnusedRuntimeExpirationInMinutes() == 0ul; }, "unusedRuntimeExpirationInMinutes"},
        {[&] { return c.GetMaxAppLogFiles() == 0; }, "maxAppLogFiles"},
        {[&] { return c.GetMaxAppLogFileSizeMB() == 0ul; }, "maxAppLogFileSizeMB"},
        {[&] { return c.GetEnableDesktopShortcut() == true; }, "EnableDesktopShortcut"},
        {[&] { return c.GetEnableStartMenuShortcut() == true; }, "EnableStartMenuShortcut"},
        {[&] { return c.GetEnableStartupShortcut() == true; }, "EnableStartupShortcut"},
        {[&] { return c.GetDisableShortcutCreation() == false; }, "disableShortcutCreation"},
        {[&] { return c.GetStartMenuRootFolder() == none; }, "startMenuRootFolder"},
        {[&] { return c.GetShortcutPointsToOriginalInstall() == false; }, "shortcutPointsToOriginalInstall"},
        {[&] { return c.GetCreateShortcutsForAllUsers() == false; }, "createShortcutsForAllUsers"},
        {[&] { return c.GetCleanUnusedRuntimes() == true; }, "cleanUnusedRuntimes"},
        {[&] { return c.GetDisableAutoUpdates() == false; }, "disableAutoUpdates"},
        {[&] { return c.GetEnableQelStaggeredRelease() == false; }, "enableQelStaggeredRelease"},
        {[&] { return c.GetForce32BitRuntimes() == false; }, "force32BitRuntimes"},
        {[&] { return c.GetTrackBetaAutoUpdates() == false; }, "trackBetaAutoUpdates"},
        {[&] { return c.GetCorvaneProtocols() == none; }, "corvaneProtocols"},
        {[&] { return c.GetRemoteConfigUrl() == c.GetDefaultAssetsUrl() + L"qel/RemoteConfig"; }, "remoteConfigUrl"},
        {[&] { return c.GetQelInstallDirectory() == none; }, "qelInstallDirectory"},
        {[&] { return c.GetRuntimeDirectory() == none; }, "runtimeDirectory"},
        {[&] { return c.GetUseLocalAPILanguage() == false; }, "useLocalAPILanguage"},
        {[&] { return c.GetAnalyticsUrl() == none; }, "analyticsUrl"},
        {[&] { return c.GetAssetsUrl() == none; }, "assetsUrl"},
        {[&] { return c.GetRuntimeCache() == none; }, "runtimeCache"},
        {[&] { return c.GetAppDirectoryUrl() == none; }, "appDirectoryUrl"},
        {[&] { return c.GetEnableRuntimeDiagnostics() == true; }, "enableRuntimeDiagnostics"},
        {[&] {
             // The getter is called once and its answer kept, because a second call would log a
             // second "missing" message and break the count of one. The rfind with position 0 is a
             // starts-with test, so only the scheme and the path are pinned and the host is left
             // open.
             const std::wstring url = c.GetRuntimeDiagnosticsUrl();
             return url.rfind(L"https://", 0) == 0 && url.ends_with(L"/desktop-analytics/upload");
         },
            "runtimeDiagnosticsUrl"},
        {[&] { return c.GetCertificationRetentionDays() == 7; }, "certificationRetentionDays"},
        {[&] {
             const std::wstring url = c.GetDesktopOwnerSettings();
             return url.rfind(L"https://", 0) == 0 && url.ends_with(L"/api/dos");
         },
            "DesktopOwnerSettings"},
        {[&] { return c.GetSystemAppInfoItem().empty(); }, "corvaneSystemApplications"},
        {[&] { return c.GetSecureByDefault() == true; }, "secureByDefault"},
        {[&] { return c.GetOverrideEnvUrl() == none; }, "overrideEnvUrl"},
        {[&] { return c.GetSystemAppsEnvironment() == none; }, "systemAppsEnvironment"},
        {[&] { return c.GetSecureAPIDefaultPermission() == L"prompt"; }, "secureAPIDefaultPermission"},
        {[&] { return c.GetUserPromptPhaseTwo() == false; }, "userPromptPhaseTwo"},
        {[&] { return c.GetEnableUnsafeBrowserProcessDebugging() == false; }, "enableUnsafeBrowserProcessDebugging"},
        {[&] { return c.GetNumberOfDelegationRetries() == 10u; }, "numberOfDelegationRetries"},
        {[&] { return c.GetVerifyBinaryFetchedFromLocalhost() == true; }, "verifyBinaryFetchedFromLocalhost"},
        {[&] { return c.GetVerifyApplicationSignature() == true; }, "verifyApplicationSignature"},
        {[&] { return c.GetDisableGAL() == false; }, "disableGAL"},
        {[&] { return c.GetExtensionServerURLs().empty(); }, "extensionServerURLs"},
        {[&] { return c.GetTakeoverMessagesTimeoutInMs() == 5000; }, "takeoverMessagesTimeoutInMs"},
        {[&] { return c.GetDisableCandidateEval() == false; }, "disableCandidateEval"},
        {[&] { return c.GetRuntimeVersion() == none; }, "runtimeVersion"},
        {[&] { return c.GetEnableQelFallbackUrl() == true; }, "enableQelFallbackUrl"},
        {[&] { return c.GetTakeoverManagerExperimental() == false; }, "takeoverManagerExperimental"},
        {[&] { return c.GetEnableTrayIconShortcuts() == true; }, "enableTrayIconShortcuts"},
        {[&] { return c.GetEnableSBDLocalhostTrusted() == true; }, "enableSBDLocalhostTrusted"},
        {[&] { return c.GetProtocolHandlerLocation() == none; }, "protocolHandlerLocation"},
        {[&] { return c.GetRuntimeDiagnosticsOffsetZero() == false; }, "runtimeDiagnosticsOffsetZero"},
        {[&] { return c.GetRuntimeDiagnosticsMinuteInterval() == 1440; }, "runtimeDiagnosticsMinuteInterval"},
        {[&] { return c.GetEnableInstallationDetection() == true; }, "enableInstallationDetection"},
        {[&] { return c.GetCrashReporterUrl() == none; }, "crashReporterUrl"},
        {[&] { return c.GetReportErrorUrl() == none; }, "reportErrorUrl"},
        {[&] { return c.GetDisableErrorReporting() == false; }, "disableErrorReporting"},
    };
    for (const auto& [answersDefault, key] : cases) {
        // A fresh log for each case, created before the getter runs so that its message is caught.
        TestSupport::TestLog log;
        EXPECT_TRUE(answersDefault()) << key;
        // Ties the getter to its key. Many items share a default, so a getter that read
        // EnableStartMenuShortcut in place of EnableDesktopShortcut would still answer true, but
        // its message would name the wrong key.
        EXPECT_EQ(
            log.Count(std::string("VERBOSE | Global Configuration key: ") + key + " missing. Using default value."), 1)
            << key;
    }
}

// Walks the whole table: every row has a name of its own, and a fresh store
// answers the row's default, both when nothing is stored under the name and
// when a value of another type is.
TEST(MasterConfigTest, EveryRowOfTheTableAnswersItsDefault)
{
    std::set<std::wstring> names;
    // The lambda is generic because rows have different types: it is instantiated for each Key<T>,
    // and Value is that row's T.
    MasterConfigKeys::ForEachKey([&](const auto& key) {
        using Value = typename std::decay_t<decltype(key)>::Value;
        const std::string name = WideToUTF8(key.name);
        // The insert reports false when the name is already in the set. Two rows with one name
        // would read and write the same stored item.
        EXPECT_TRUE(names.insert(key.name).second) << name << " is in the table twice";
        const auto answersDefault = [&](const MasterConfig& config) {
            // The map is checked for emptiness, which equals its default, so SystemAppInfo needs
            // no equality operator. The other branch is discarded at compile time for this type.
            if constexpr (std::is_same_v<Value, SystemAppInfoMap>)
                return config.Get(key).empty();
            else
                return config.Get(key) == key.Default();
        };

        // A new store for each row, since the row's key is given a value of the wrong type further
        // down.
        MasterConfig config;
        TestSupport::TestLog log;
        EXPECT_TRUE(answersDefault(config)) << name;
        // Stores a type the row does not have. A list serves for all rows but the list row itself,
        // which gets an int. An int everywhere would not do: readTimeout is an int, so a stored 1
        // would be returned as its value.
        if constexpr (std::is_same_v<Value, Base::QelValue::List>)
            config.SetGlobalItem<int>(key.name, 1);
        else
            config.SetGlobalItem<Base::QelValue::List>(key.name, Base::QelValue::List());
        EXPECT_TRUE(answersDefault(config)) << name;
        // Still one after two reads: the first found nothing stored, while the second found a
        // value of another type and must not be reported as missing.
        EXPECT_EQ(log.Count("VERBOSE | Global Configuration key: " + name + " missing. Using default value."), 1)
            << name;
        EXPECT_EQ(log.Count("VERBOSE | Global Configuration key: " + name + " type mismatch. Using default value."), 1)
            << name;
    });
}

// Init stores zero, which is also the default, so the value read back proves nothing by itself.
// HasItem and the absence of a "missing" message show that the items are really there.
TEST(MasterConfigTest, InitStoresTheThreeCounters)
{
    MasterConfig config;
    config.Init();
    TestSupport::TestLog log;
    EXPECT_TRUE(config.HasItem(L"maxAppLogFiles"));
    EXPECT_TRUE(config.HasItem(L"maxAppLogFileSizeMB"));
    EXPECT_TRUE(config.HasItem(L"unusedRuntimeExpirationInMinutes"));
    EXPECT_EQ(config.GetMaxAppLogFiles(), 0);
    EXPECT_EQ(log.Count("missing"), 0);
}

TEST(MasterConfigTest, SettersReportInsertOrOverwriteWithTheValue)
{
    MasterConfig config;
    TestSupport::TestLog log;
    EXPECT_TRUE(config.SetDisableAutoUpdates(true));
    // False means that the key already had a value, not that the call failed; the new value is
    // stored all the same, as the next line checks.
    EXPECT_FALSE(config.SetDisableAutoUpdates(false));
    EXPECT_FALSE(config.GetDisableAutoUpdates());
    EXPECT_TRUE(config.SetGlobalItem<Base::QelValue::List>(
        L"extensionServerURLs", Base::QelValue::List().Append(L"https://x.test")));
    EXPECT_EQ(config.GetExtensionServerURLs().size(), 1u);
    // A bool is logged as 1 or 0, and a tab separates the action from the key name.
    EXPECT_EQ(log.Count("VERBOSE | Global Configuration Inserting:\tdisableAutoUpdates : 1"), 1);
    EXPECT_EQ(log.Count("VERBOSE | Global Configuration Overwriting:\tdisableAutoUpdates : 0"), 1);
}

TEST(MasterConfigTest, AnotherTypeGivesTheDefault)
{
    MasterConfig config;
    // The item is an unsigned long and the stored value an int. The getter does not convert
    // between them, so it answers the default 0 and not 5.
    config.SetGlobalItem<int>(L"maxAppLogFileSizeMB", 5);
    TestSupport::TestLog log;
    EXPECT_EQ(config.GetMaxAppLogFileSizeMB(), 0ul);
    EXPECT_EQ(log.Count("Global Configuration key: maxAppLogFileSizeMB type mismatch. Using default value."), 1);

    // An empty text counts as a stored value, so the getter returns it instead of falling back to
    // the default URL.
    config.SetDesktopOwnerSettings(L"");
    EXPECT_EQ(config.GetDesktopOwnerSettings(), L"");
    config.SetRemoteConfigUrl(L"https://r.test/");
    EXPECT_EQ(config.GetRemoteConfigUrl(), L"https://r.test/");
}

TEST(MasterConfigTest, SslValidationSwitchForcesTheTwoLaxSettingsOff)
{
    TestSupport::ScopedProcessCommandLine commandLine(Base::CommandLine::Tokens{L"qel", L"--enable-ssl-validation"});
    MasterConfig config;
    // Both items are stored as true, so a false answer below can only come from the switch.
    config.SetAllowInvalidNetworkCertificates(true);
    config.SetAllowHttpsToHttpNetworkRedirects(true);
    // This redirect setting is not governed by the switch. Its default is true, so the false read
    // below is the stored value.
    config.SetAllowHttpToHttpsNetworkRedirects(false);
    TestSupport::TestLog log;
    EXPECT_FALSE(config.GetAllowInvalidNetworkCertificates());
    EXPECT_FALSE(config.GetAllowHttpsToHttpNetworkRedirects());
    EXPECT_FALSE(config.GetAllowHttpToHttpsNetworkRedirects());
    // Two messages for three reads: one from each getter that the switch overrides, none from the
    // third.
    EXPECT_EQ(log.Count("QEL | SSL validation enabled via the --enable-ssl-validation command line switch"), 2);
}

// The switch works only in its bare form. Written with "=1" it is ignored, and the getter answers
// its default, true.
TEST(MasterConfigTest, SslValidationSwitchWithAValueDoesNotCount)
{
    TestSupport::ScopedProcessCommandLine commandLine(Base::CommandLine::Tokens{L"qel", L"--enable-ssl-validation=1"});
    MasterConfig config;
    EXPECT_TRUE(config.GetAllowInvalidNetworkCertificates());
}

// Unlike the other setters, this one logs nothing on the first insert, though it still returns
// true for an insert and false for an overwrite.
TEST(MasterConfigTest, SystemApplicationsAreLoggedOnlyWhenReplaced)
{
    MasterConfig config;
    TestSupport::TestLog log;
    EXPECT_TRUE(config.SetSystemAppInfoItem({{L"a", {L"1.0", L"https://a.test"}}}));
    EXPECT_EQ(log.Count("corvaneSystemApplications"), 0);
    // An empty map replaces the stored one and counts as an overwrite; it does not remove the
    // item.
    EXPECT_FALSE(config.SetSystemAppInfoItem({}));
    EXPECT_EQ(log.Count("VERBOSE | Global Configuration Overwriting:\tcorvaneSystemApplications"), 1);
    EXPECT_TRUE(config.GetSystemAppInfoItem().empty());
}

// Four threads write and read the same items at once. The interleaving is not fixed, so the checks
// cover only what holds in any order.
TEST(MasterConfigTest, ReadersAndWritersOnSeveralThreads)
{
    MasterConfig config;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The store is captured by reference and outlives the threads, which are joined below; t
        // is copied because the loop goes on changing it.
        threads.emplace_back([&config, t] {
            for (int i = 0; i < 200; ++i) {
                // Since i stays below 200, each text is unique: thread 2 in round 5 writes 2005.
                config.SetDesktopOwnerSettings(L"https://dos.test/" + std::to_wstring(t * 1000 + i));
                // The remainder cycles through key0 to key6, so the first rounds insert and later
                // ones overwrite keys the other threads use too.
                config.SetGlobalItem<int>(L"key" + std::to_wstring(i % 7), i);
                // Another thread may have written in between, so only the common prefix is
                // certain. The default cannot appear, because this thread has already stored a
                // value.
                EXPECT_EQ(config.GetDesktopOwnerSettings().rfind(L"https://dos.test/", 0), 0u);
            }
        });
    }
    // Every thread must be joined before the vector is destroyed, as destroying a joinable
    // std::thread ends the process.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_TRUE(config.HasItem(L"key6"));
}

}  // namespace
