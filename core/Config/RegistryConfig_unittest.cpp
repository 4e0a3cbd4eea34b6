/*
 * Runs RegistryConfig against registry files that the tests write themselves and checks what ends
 * up in MasterConfig, in RegistryConfig's own fields, in the returned error text and in the log. A
 * test fills PlistFixture objects with values by key path, and the RegistryConfigTest fixture
 * writes them to a temporary folder, builds new configuration objects and calls Init on them. Some
 * tests then rewrite a file and call Init or UpdateKeys again. The registry object itself lives as
 * long as the fixture, so these later steps pass only if changed files are read again.
 */
#include "Config/RegistryConfig.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <type_traits>

#include "AssertRecorder.h"
#include "FileReads.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "Utils/Base/CommandLine.h"
#include "Utils/Base/FileUtil.h"
#include "Utils/Base/Hash.h"
#include "Utils/Base/StringUtil.h"
#include "Utils/Process/ProcessUtils.h"
#include "Utils/Registry/FileBasedRegistry.h"

namespace {

namespace fs = std::filesystem;

// The ordinary location. Values under kPolicy win over values here, whichever of the two files
// holds them, so the order from weakest to strongest is machine kRoot, user kRoot, machine
// kPolicy, user kPolicy.
const std::string kRoot = "Software/Corvane/QEL";
const std::string kPolicy = "Software/Microsoft/Windows/CurrentVersion/Policies/Corvane/QEL";

// One registry file's content: values by key path, written as nested
// property-list dictionaries.
class PlistFixture {
public:
    // Stores one value under a slash-separated key path, creating the dictionaries on the way. An
    // empty path addresses the top dictionary, and setting the same name again replaces the
    // earlier value, so a test can change a fixture between two runs. xmlValue must be a complete
    // XML element, because it is written out as it stands.
    PlistFixture& Set(const std::string& keyPath, const std::string& name, const std::string& xmlValue)
    {
        Node* node = &m_root;
        std::size_t start = 0;
        // For "a/bc" the first round finds the slash at 1, enters "a" and moves start to 2. The
        // second finds no slash, takes end as 4, enters "bc" and sets start to 5, which is past
        // the size and ends the loop.
        while (start < keyPath.size()) {
            std::size_t end = keyPath.find('/', start);
            if (end == std::string::npos)
                end = keyPath.size();
            node = &node->children[keyPath.substr(start, end - start)];
            start = end + 1;
        }
        node->values[name] = xmlValue;
        return *this;
    }
    PlistFixture& Bool(const std::string& keyPath, const std::string& name, bool value)
    {
        return Set(keyPath, name, value ? "<true/>" : "<false/>");
    }
    PlistFixture& Int(const std::string& keyPath, const std::string& name, int value)
    {
        return Set(keyPath, name, "<integer>" + std::to_string(value) + "</integer>");
    }
    // The text is not escaped on its way into the file, so it must not contain XML markup
    // characters such as & or <.
    PlistFixture& Text(const std::string& keyPath, const std::string& name, const std::string& value)
    {
        return Set(keyPath, name, "<string>" + value + "</string>");
    }

    void WriteTo(const fs::path& file) const
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete when the method returns. Opening it also truncates, which is how an
        // earlier run's content disappears.
        std::ofstream(file, std::ios::binary) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n"
                                              << Render(m_root) << "\n</plist>\n";
    }

private:
    struct Node {
        std::map<std::string, std::string> values;
        std::map<std::string, Node> children;
    };

    // Works recursively: a node becomes one dict with its own values first and its child
    // dictionaries after them. A node with neither gives an empty dict, so a default PlistFixture
    // still writes a well-formed file.
    static std::string Render(const Node& node)
    {
        std::string xml = "<dict>";
        for (const auto& [name, value] : node.values)
            xml += "<key>" + name + "</key>" + value;
        for (const auto& [name, child] : node.children)
            xml += "<key>" + name + "</key>" + Render(child);
        return xml + "</dict>";
    }

    Node m_root;
};

// Holds one temporary folder with a machine file and a user file, and the objects that read them.
// Each call of Init replaces the configuration objects, so nothing stored by an earlier run in the
// same test can satisfy a later check.
class RegistryConfigTest : public testing::Test {
protected:
    // Writes the two fixture files and applies them to a fresh store.
    std::wstring Apply(const PlistFixture& machine, const PlistFixture& user)
    {
        machine.WriteTo(MachineFile());
        user.WriteTo(UserFile());
        return Init();
    }

    // Applies the files as they are to a fresh store.
    std::wstring Init()
    {
        // The config comes first because the two objects built after it take its raw pointer. Both
        // must be rebuilt together with it, or they would keep pointing at the config that this
        // line destroys.
        m_config = std::make_unique<MasterConfig>();
        m_registryConfig = std::make_unique<RegistryConfig>(&m_registry, m_config.get());
        m_settings = std::make_shared<AppSettingsManager>(&m_registry, m_config.get());
        return m_registryConfig->Init(m_settings);
    }

    fs::path MachineFile() const { return m_folder.Path() / "machine.plist"; }
    fs::path UserFile() const { return m_folder.Path() / "user.plist"; }

    // Declaration order matters here: m_registry's initializer calls MachineFile() and UserFile(),
    // which need m_folder to exist already. It also makes the registry and the config outlive the
    // objects declared after them that hold pointers to them.
    TestSupport::TempFolder m_folder;
    FileBasedRegistry m_registry{Base::FilePath(MachineFile().string()), Base::FilePath(UserFile().string())};
    std::unique_ptr<MasterConfig> m_config;
    std::unique_ptr<RegistryConfig> m_registryConfig;
    std::shared_ptr<AppSettingsManager> m_settings;
};

// Adds one location at a time, from weakest to strongest, and flips the value at each step. The
// fixtures keep their earlier values, so the last run has true, false, true, false in reading
// order and the final false must come from the user's policy key.
TEST_F(RegistryConfigTest, LaterLocationsWin)
{
    PlistFixture machine, user;
    machine.Bool(kRoot + "/Settings", "disableAutoUpdates", true);
    user.Bool(kRoot + "/Settings", "disableAutoUpdates", false);
    EXPECT_EQ(Apply(machine, user), L"");
    EXPECT_FALSE(m_config->GetDisableAutoUpdates());

    machine.Bool(kPolicy + "/Settings", "disableAutoUpdates", true);
    Apply(machine, user);
    EXPECT_TRUE(m_config->GetDisableAutoUpdates());

    user.Bool(kPolicy + "/Settings", "disableAutoUpdates", false);
    Apply(machine, user);
    EXPECT_FALSE(m_config->GetDisableAutoUpdates());
}

TEST_F(RegistryConfigTest, RangesAreCheckedAtEveryLocation)
{
    PlistFixture machine, user;
    machine.Int(kRoot + "/Settings", "fallbackManifestRuntimeStopTimeoutSeconds", 30);
    // The user's policy key is the strongest location, but 5 lies below the allowed 10 to 60. The
    // value is dropped there without disturbing the 30 that the machine's file had already
    // supplied.
    user.Int(kPolicy + "/Settings", "fallbackManifestRuntimeStopTimeoutSeconds", 5);
    TestSupport::TestLog log;
    Apply(machine, user);
    EXPECT_EQ(m_config->GetGlobalItemValue<int>(L"fallbackManifestRuntimeStopTimeoutSeconds", -1), 30);
    EXPECT_EQ(log.Count("VERBOSE | Ignored: fallbackManifestRuntimeStopTimeoutSeconds: Must be between 10 and 60"), 1);

    // Spot checks at the edges with literal numbers, independent of the range table that the next
    // test reads: 499 is refused and 500 stored, 2000 is stored and 2001 refused.
    const struct {
        const char* name;
        int value;
        bool stored;
    } cases[] = {
        {"fallbackManifestRuntimeRemoveRetryDelayMs", 499, false},
        {"fallbackManifestRuntimeRemoveRetryDelayMs", 500, true},
        {"fallbackManifestRuntimeRemoveRetryDelayMs", 2000, true},
        {"fallbackManifestRuntimeRemoveRetryDelayMs", 2001, false},
        {"fallbackManifestAppLoadTimeoutSeconds", 14, false},
        {"fallbackManifestAppLoadTimeoutSeconds", 60, true},
        {"fallbackManifestRuntimeTerminateTimeoutSeconds", 5, true},
        {"fallbackManifestRuntimeTerminateTimeoutSeconds", 61, false},
        {"fallbackManifestRuntimeRemoveRetryLimit", 9, false},
        {"fallbackManifestRuntimeRemoveRetryLimit", 10, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
        Apply(PlistFixture().Int(kRoot + "/Settings", c.name, c.value), PlistFixture());
        // Asks whether the item exists instead of reading its value, since a refused number must
        // leave the item unset and not merely fall back to some default.
        EXPECT_EQ(m_config->HasItem(UTF8ToWide(c.name)), c.stored);
    }
}

// Every row of the configuration table that has a range: both ends are
// stored, one past either end is refused and leaves the item unset. Each
// probe sets every ranged item at once.
TEST_F(RegistryConfigTest, EveryRangedItemTakesExactlyItsRange)
{
    // Calls check with each ranged item and its probe value: one below the
    // range, its low end, its high end, one above. The registry holds 32-bit
    // integers, so a probe value beyond them is left out.
    const auto forEachProbe = [](int probe, const auto& check) {
        // The callback is generic because the keys have different value types. Keys with a
        // non-integral type are dropped at compile time, and integral ones without a range are
        // skipped at run time.
        MasterConfigKeys::ForEachKey([&](const auto& key) {
            if constexpr (std::is_integral_v<typename std::decay_t<decltype(key)>::Value>) {
                if (key.range == MasterConfigKeys::kAnyValue)
                    return;
                // The probe number picks the entry. For a range of 10 to 60 the four probes are 9,
                // 10, 60 and 61. They are held as long long so that the test against INT_MIN and
                // INT_MAX happens before the narrowing to int.
                const long long values[] = {key.range.low - 1, key.range.low, key.range.high, key.range.high + 1};
                if (values[probe] >= INT_MIN && values[probe] <= INT_MAX)
                    check(key, static_cast<int>(values[probe]));
            }
        });
    };
    for (int probe = 0; probe < 4; ++probe) {
        PlistFixture machine;
        // The same helper runs twice per probe, once to fill the fixture and once to check. Both
        // passes therefore visit the same keys with the same values, and four runs of Init cover
        // the whole table.
        forEachProbe(
            probe, [&](const auto& key, int value) { machine.Int(kRoot + "/Settings", WideToUTF8(key.name), value); });
        Apply(machine, PlistFixture());
        forEachProbe(probe, [&](const auto& key, int value) {
            SCOPED_TRACE(WideToUTF8(key.name) + " " + std::to_string(value));
            const bool inRange = key.range.Contains(value);
            EXPECT_EQ(m_config->HasItem(key.name), inRange);
            if (inRange) {
                // The probe is an int, so it is cast to the item's own type before comparing. For
                // an unsigned item this avoids a comparison of mixed signedness.
                EXPECT_EQ(m_config->Get(key), static_cast<typename std::decay_t<decltype(key)>::Value>(value));
            }
        });
    }
}

// Zero is a valid setting and must not be taken for a missing one. A value of -1 is refused and
// reported, and the getter then gives its default of 10.
TEST_F(RegistryConfigTest, DelegationRetriesMustNotBeNegative)
{
    Apply(PlistFixture().Int(kRoot + "/Settings", "numberOfDelegationRetries", 0), PlistFixture());
    EXPECT_EQ(m_config->GetNumberOfDelegationRetries(), 0u);

    TestSupport::TestLog log;
    Apply(PlistFixture().Int(kRoot + "/Settings", "numberOfDelegationRetries", -1), PlistFixture());
    EXPECT_EQ(m_config->GetNumberOfDelegationRetries(), 10u);
    EXPECT_EQ(log.Count("VERBOSE | Invalid number of delegation retries in registry: -1"), 1);
}

TEST_F(RegistryConfigTest, InvalidUrlsAreRefusedAndReported)
{
    PlistFixture machine, user;
    machine.Text(kRoot + "/Settings", "assetsUrl", "https://assets.test/");
    user.Text(kRoot + "/Settings", "assetsUrl", "not a url");
    // An empty URL counts as invalid too, so it is reported and leaves appDirectoryUrl unset. The
    // two messages are joined in reading order, user settings before user policy, and the bad
    // assetsUrl leaves the machine's earlier value in force.
    user.Text(kPolicy + "/Settings", "appDirectoryUrl", "");
    TestSupport::TestLog log;
    const std::wstring errors = Apply(machine, user);
    EXPECT_EQ(errors,
        L"Error: The assets URL specified via registry is invalid, ignoring it.\nURL: not a url\n"
        L"Error: The app directory URL specified via registry is invalid, ignoring it. URL: \n");
    EXPECT_EQ(m_config->GetAssetsUrl(), L"https://assets.test/");
    EXPECT_FALSE(m_config->HasItem(L"appDirectoryUrl"));
    EXPECT_EQ(log.Count("GENERAL | The assets URL specified via registry is invalid, ignoring it."), 1);
}

// The two kinds of value fail differently. Text where a boolean belongs is logged as a read error
// and the machine's true survives. A number where runtimeArgs expects text logs no such error: the
// field is empty and its value line is still written once.
TEST_F(RegistryConfigTest, ValuesOfTheWrongKindAreReadErrors)
{
    PlistFixture user;
    user.Text(kRoot + "/Settings", "noUi", "yes");
    user.Int(kRoot, "runtimeArgs", 5);
    TestSupport::TestLog log;
    Apply(PlistFixture().Bool(kRoot + "/Settings", "noUi", true), user);
    EXPECT_TRUE(m_registryConfig->m_noUi);
    EXPECT_EQ(m_registryConfig->m_runtimeArgs, L"");
    EXPECT_EQ(log.Count("REGISTRY | Failed to read HKCU:" + kRoot + "/Settings:noUi: "), 1);
    EXPECT_EQ(log.Count("runtimeArgs: "), 0);
    EXPECT_EQ(log.Count("VERBOSE | \truntimeArgs : "), 1);
}

// The administrator's runtime switches are bounded as they are read: within
// the bound they stay whole, one character more and they are emptied.
TEST_F(RegistryConfigTest, RuntimeArgsBeyondTheBoundAreEmptiedAsTheyAreRead)
{
    // The prefix "--a=" has four characters, so filling with the limit minus four gives a text of
    // exactly kMaxArgumentsTextSize. The extra "x" below makes it 2097153, one above the limit of
    // 2097152.
    const std::string atBound = "--a=" + std::string(Utils::Process::kMaxArgumentsTextSize - 4, 'x');
    TestSupport::TestLog log;
    Apply(PlistFixture(), PlistFixture().Text(kRoot, "runtimeArgs", atBound));
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts on failure, and each is
    // about two million characters long.
    EXPECT_TRUE(m_registryConfig->m_runtimeArgs == UTF8ToWide(atBound));
    Apply(PlistFixture(), PlistFixture().Text(kRoot, "runtimeArgs", atBound + "x"));
    EXPECT_EQ(m_registryConfig->m_runtimeArgs, L"");
    EXPECT_EQ(log.Count("PROCESS_UTILS | Failed to parse Runtime arguments: the text has 2097153 characters"), 1);
}

TEST_F(RegistryConfigTest, EmptyRegistriesChangeNothing)
{
    TestSupport::TestLog log;
    EXPECT_EQ(Apply(PlistFixture(), PlistFixture()), L"");
    // Machine and user are each announced twice, once for the ordinary root and once for the
    // policy root. The settings key under kRoot is then read once for each of the two files, which
    // gives the 2 in the last check.
    EXPECT_EQ(log.Count("GENERAL | Checking for QEL config registry settings for local machine"), 2);
    EXPECT_EQ(log.Count("GENERAL | Checking for QEL config registry settings for current user"), 2);
    EXPECT_EQ(log.Count("VERBOSE | Reading from "), 24);
    EXPECT_EQ(log.Count("VERBOSE | " + std::string(63, '_')), 8);
    EXPECT_EQ(log.Count("Global Configuration"), 0);
    EXPECT_EQ(log.Count("VERBOSE | Reading from " + kRoot + "/Settings:"), 2);
}

TEST_F(RegistryConfigTest, InitReadsEachRegistryFileOnce)
{
    PlistFixture machine, user;
    // The 3000 unrelated entries make the machine's file large, so that reading it again would
    // stand out clearly in the process's byte count.
    for (int i = 0; i < 3000; ++i)
        machine.Int(kRoot + "/Inventory", "item" + std::to_string(i), i);
    machine.Bool(kRoot + "/Settings", "disableAutoUpdates", true);
    machine.Int(kPolicy + "/Settings/Network", "readTimeout", 42);
    machine.Bool(kRoot + "/AppSettings/app-one", "EnableDesktopShortcut", false);
    user.Text(kPolicy + "/Settings", "runtimeVersion", "1.2.3.4");
    machine.WriteTo(MachineFile());
    user.WriteTo(UserFile());
    // The clock must have moved past both files' change times before the measurement starts, so
    // this wait belongs between writing the files and taking the first byte count.
    TestSupport::WaitUntilClockPassesChangeOf(MachineFile());
    TestSupport::WaitUntilClockPassesChangeOf(UserFile());
    const std::uint64_t machineSize = fs::file_size(MachineFile());

    const std::uint64_t before = TestSupport::BytesReadByThisProcess();
    EXPECT_EQ(Init(), L"");
    const std::uint64_t read = TestSupport::BytesReadByThisProcess() - before;
    EXPECT_TRUE(m_config->GetDisableAutoUpdates());
    EXPECT_EQ(m_config->GetReadTimeout(), 42);
    EXPECT_EQ(m_config->GetRuntimeVersion(), L"1.2.3.4");
    EXPECT_GE(read, machineSize + fs::file_size(UserFile()));
    // Once, and once more to check what was read.
    EXPECT_LT(read, 3 * machineSize) << "the machine's file was read about " << read / machineSize << " times";
}

// Within one location securedAPIDefaultPermission beats secureAPIDefaultPermission, so "allow"
// wins. Location still ranks above spelling: the user's "deny" under the second name overrides the
// machine's value given under the first.
TEST_F(RegistryConfigTest, TwoNamesOfTheDefaultPermission)
{
    PlistFixture machine, user;
    machine.Text(kRoot + "/Settings", "securedAPIDefaultPermission", "allow");
    machine.Text(kRoot + "/Settings", "secureAPIDefaultPermission", "deny");
    Apply(machine, user);
    EXPECT_EQ(m_config->GetSecureAPIDefaultPermission(), L"allow");

    user.Text(kRoot + "/Settings", "secureAPIDefaultPermission", "deny");
    Apply(machine, user);
    EXPECT_EQ(m_config->GetSecureAPIDefaultPermission(), L"deny");
}

TEST_F(RegistryConfigTest, DirectoriesAndWidenedNumbers)
{
    Base::FilePath cwd;
    ASSERT_TRUE(Base::GetCurrentDirectory(&cwd));
    PlistFixture machine, user;
    machine.Text(kRoot + "/Settings/Deployment", "qelInstallDirectory", "/opt/qel");
    // A relative install directory is not resolved, and it does not fall back to the machine's
    // "/opt/qel" either: the result is empty. A relative runtimeCache, in contrast, is joined to
    // the current directory.
    user.Text(kRoot + "/Settings/Deployment", "qelInstallDirectory", "relative");
    user.Text(kRoot + "/Settings/Deployment", "runtimeCache", "cache");
    user.Int(kRoot + "/Settings/ApplicationLogging", "maxAppLogFileSizeMB", -1);
    user.Int(kRoot + "/Settings", "unusedRuntimeExpirationInMinutes", -1);
    Apply(machine, user);
    EXPECT_EQ(m_config->GetQelInstallDirectory(), L"");
    EXPECT_EQ(m_config->GetRuntimeCache(), cwd.Append("cache").AsWString());
    // The registry's -1 is widened to an unsigned 64-bit number, which gives 2^64 - 1, or
    // 18446744073709551615.
    EXPECT_EQ(m_config->GetMaxAppLogFileSizeMB(), 18446744073709551615ul);
    EXPECT_EQ(m_config->GetUnusedRuntimeExpirationInMinutes(), 18446744073709551615ul);
}

TEST_F(RegistryConfigTest, SecurityChecksAreTurnedOffOnlyByTheMachine)
{
    PlistFixture machine, user;
    // The user's file uses the policy key, its strongest location, to show that precedence does
    // not help it to relax a check. The last of the four settings turns a check on, and that one
    // is accepted from the user.
    user.Bool(kPolicy + "/Settings", "verifyApplicationSignature", false);
    user.Bool(kPolicy + "/Settings", "secureByDefault", false);
    user.Bool(kRoot + "/Settings", "enableUnsafeBrowserProcessDebugging", true);
    user.Bool(kRoot + "/Settings", "verifyBinaryFetchedFromLocalhost", true);
    TestSupport::TestLog log;
    Apply(machine, user);
    EXPECT_TRUE(m_config->GetVerifyApplicationSignature());
    EXPECT_TRUE(m_config->GetSecureByDefault());
    EXPECT_FALSE(m_config->GetEnableUnsafeBrowserProcessDebugging());
    EXPECT_TRUE(m_config->HasItem(L"verifyBinaryFetchedFromLocalhost"));
    EXPECT_EQ(log.Count("REGISTRY | Ignored: verifyApplicationSignature: a security check can only be "
                        "turned off in the machine's registry"),
        1);

    // The machine's file may turn checks off from either root, so one value is placed under the
    // ordinary key and the other under the policy key.
    machine.Bool(kRoot + "/Settings", "verifyApplicationSignature", false);
    machine.Bool(kPolicy + "/Settings", "secureByDefault", false);
    Apply(machine, PlistFixture());
    EXPECT_FALSE(m_config->GetVerifyApplicationSignature());
    EXPECT_FALSE(m_config->GetSecureByDefault());
}

TEST_F(RegistryConfigTest, FieldsAndTheShortcutBranches)
{
    PlistFixture machine, user;
    // Settings for a single application sit under a key named by the decimal hash of its URL,
    // while a value directly under AppSettings applies globally. The per-application value comes
    // from the policy root here, which is why fromGroupPolicy is expected to be set.
    const std::string app = std::to_string(HashString(L"https://a.test/"));
    machine.Bool(kPolicy + "/AppSettings/" + app, "EnableDesktopShortcut", false);
    user.Bool(kRoot + "/AppSettings", "EnableStartupShortcut", false);
    user.Text(kRoot, "runtimeArgs", "--x");
    user.Text(kRoot + "/Settings", "corvaneProtocols", "all");
    user.Bool(kRoot + "/Settings", "desktopOwnerSettingsMandatory", true);
    Apply(machine, user);
    EXPECT_EQ(m_registryConfig->m_runtimeArgs, L"--x");
    EXPECT_EQ(m_registryConfig->GetCorvaneProtocols(), L"all");
    EXPECT_EQ(m_config->GetCorvaneProtocols(), L"all");
    EXPECT_EQ(m_registryConfig->GetAppSettingsManager(), m_settings);
    EXPECT_FALSE(m_config->GetEnableStartupShortcut());
    const Shortcuts::ShortcutSettings settings = m_settings->GetAppSettings(L"https://a.test/");
    EXPECT_TRUE(settings.fromGroupPolicy);
    EXPECT_EQ(settings.states.at(Shortcuts::ShortcutType::Desktop), false);
}

TEST_F(RegistryConfigTest, UpdateKeysReadsOnlyTheDesktopOwnerSettings)
{
    PlistFixture user;
    user.Text(kRoot + "/Settings", "DesktopOwnerSettings", "https://dos.test/one");
    Apply(PlistFixture(), user);
    EXPECT_EQ(m_config->GetDesktopOwnerSettings(), L"https://dos.test/one");

    user.Text(kRoot + "/Settings", "DesktopOwnerSettings", "https://dos.test/two");
    // Changed together with the URL to show that a refresh leaves other settings alone: the new
    // value is in the file, yet the config must still report false after UpdateKeys.
    user.Bool(kRoot + "/Settings", "disableAutoUpdates", true);
    user.WriteTo(UserFile());
    std::vector<std::thread> threads;
    // Three refreshes run at once on the same objects, so UpdateKeys has to tolerate concurrent
    // calls. They are joined before the config is read, which makes the checks below independent
    // of thread timing.
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([this] { EXPECT_EQ(m_registryConfig->UpdateKeys(), L""); });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(m_config->GetDesktopOwnerSettings(), L"https://dos.test/two");
    EXPECT_FALSE(m_config->GetDisableAutoUpdates());
}

TEST_F(RegistryConfigTest, RecordsWhetherTheUsersFileGaveTheDesktopOwnerSettings)
{
    // The expected flag follows the location that wins, not the mere presence of a user value.
    // With the machine's policy and the user's ordinary setting both present the machine wins and
    // the flag is false; with the two swapped it is true.
    const struct {
        const char* machineKey;
        const char* userKey;
        bool fromUserFile;
    } cases[] = {
        {nullptr, nullptr, false},
        {"Settings", nullptr, false},
        {nullptr, "Settings", true},
        {nullptr, "Policy", true},
        {"Policy", "Settings", false},
        {"Settings", "Policy", true},
    };
    // Building a std::string makes this a comparison of contents and not of pointers. The key must
    // not be null, so the callers below test it first.
    const auto keyPath = [](const char* key) { return (key == std::string("Policy") ? kPolicy : kRoot) + "/Settings"; };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.machineKey ? c.machineKey : "-") << " " << (c.userKey ? c.userKey : "-"));
        PlistFixture machine, user;
        if (c.machineKey)
            machine.Text(keyPath(c.machineKey), "DesktopOwnerSettings", "https://dos.test/machine");
        if (c.userKey)
            user.Text(keyPath(c.userKey), "DesktopOwnerSettings", "https://dos.test/user");
        Apply(machine, user);
        EXPECT_EQ(m_registryConfig->IsDesktopOwnerSettingsFromUserFile(), c.fromUserFile);
        // The refresh reads the same files again.
        EXPECT_EQ(m_registryConfig->UpdateKeys(), L"");
        EXPECT_EQ(m_registryConfig->IsDesktopOwnerSettingsFromUserFile(), c.fromUserFile);
    }

    // The user's value goes: the machine's is in force after the refresh.
    PlistFixture machine, user;
    machine.Text(kRoot + "/Settings", "DesktopOwnerSettings", "https://dos.test/machine");
    user.Text(kRoot + "/Settings", "DesktopOwnerSettings", "https://dos.test/user");
    Apply(machine, user);
    ASSERT_TRUE(m_registryConfig->IsDesktopOwnerSettingsFromUserFile());
    // Writing an empty fixture removes the user's value. The refresh must then both bring back the
    // machine's URL and clear the flag, or the config and its recorded origin would disagree.
    PlistFixture().WriteTo(UserFile());
    m_registryConfig->UpdateKeys();
    EXPECT_EQ(m_config->GetDesktopOwnerSettings(), L"https://dos.test/machine");
    EXPECT_FALSE(m_registryConfig->IsDesktopOwnerSettingsFromUserFile());
}

// The switch is read from the process command line, which a test cannot put
// back once set: the check runs in a child process.
TEST_F(RegistryConfigTest, SslValidationSwitchShowsInTheValueLine)
{
    PlistFixture user;
    user.Bool(kRoot + "/Settings/Network", "allowInvalidNetworkCertificates", true);
    // The child reports through stderr, which is matched against the last argument, because its
    // memory and log are lost when it ends. The stored item keeps the registry's true while the
    // value line shows 0. _Exit ends the child without running exit handlers or static
    // destructors.
    EXPECT_EXIT(
        {
            Base::CommandLine::SetForCurrentProcess(Base::CommandLine({L"qel", L"--enable-ssl-validation"}));
            TestSupport::TestLog log;
            Apply(PlistFixture(), user);
            std::fprintf(stderr, "stored %d, value lines %d\n",
                m_config->GetGlobalItemValue<bool>(L"allowInvalidNetworkCertificates", false),
                log.Count("VERBOSE | \tallowInvalidNetworkCertificates : 0"));
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "stored 1, value lines 1");
}

// With a null registry both calls return no error and read no key. The single assertion comes from
// the null settings manager passed to Init, and the notice is logged four times over the two calls
// together.
TEST(RegistryConfigWithoutRegistryTest, ReadsNothing)
{
    MasterConfig config;
    RegistryConfig registryConfig(nullptr, &config);
    TestSupport::TestLog log;
    TestSupport::AssertRecorder asserts;
    EXPECT_EQ(registryConfig.Init(nullptr), L"");
    EXPECT_EQ(registryConfig.UpdateKeys(), L"");
    ASSERT_EQ(asserts.Reports().size(), 1u);
    EXPECT_EQ(asserts.Reports()[0].expression, "pAppAssetsManager");
    EXPECT_EQ(log.Count("GENERAL | Registry config is null, not setting any registry keys"), 4);
    EXPECT_EQ(log.Count("Reading from "), 0);
}

}  // namespace
