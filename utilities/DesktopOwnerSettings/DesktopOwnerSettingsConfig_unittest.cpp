/*
 * Runs the desktop-owner settings end to end: a test writes a JSON document into the folder of a
 * local HTTP server, a real retriever fetches it, and the parse puts its values into a
 * MasterConfig. Each test then compares that configuration, the getters of the settings object and
 * the captured log with what it expects. Start-up has a fixed order: the retriever runs, Init
 * hands it over, then the parse reads what it obtained, and UpdateKeys later repeats the fetch for
 * a refresh. The configuration and the data folder belong to the fixture, so what one start-up
 * leaves there is still present at the next one in the same test.
 */
#include "DesktopOwnerSettings/DesktopOwnerSettingsConfig.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Analytics/AnalyticsCollectorImpl.h"
#include "Analytics/EmptyEventSupplierImpl.h"
#include "App/ResourceFactory.h"
#include "AssertRecorder.h"
#include "Config/MasterConfig.h"
#include "DesktopOwnerSettings/DosRetriever.h"
#include "EveryDesktopSettingDocument.h"
#include "FileText.h"
#include "Shortcuts/AppSettingsManager.h"
#include "SuiteReleaseServer.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/Registry/FileBasedRegistry.h"

namespace {

namespace fs = std::filesystem;

using testing::ElementsAre;
using testing::IsEmpty;

// The settings as the program holds them, fed by the real retriever from the
// local endpoint: each test serves its documents under names of its own.
class DesktopOwnerSettingsConfigTest : public TestSupport::SuiteReleaseServer {
protected:
    // Binds the fixture's configuration and registry as the program's main object and points the
    // configuration at this test's "dos.json". That file need not exist yet, because nothing is
    // fetched before StartUp.
    void SetUp() override
    {
        fs::create_directories(DataFolder());
        ResourceFactory::MainObjectResources resources;
        resources.masterConfig = [this] { return &m_config; };
        resources.registry = [this] { return &m_registry; };
        ResourceFactory::BindMainObject(resources);
        m_config.Init();
        m_config.SetDesktopOwnerSettings(UTF8ToWide(Served("dos.json")));
    }
    // The bound callbacks capture the fixture and return pointers to its members. GoogleTest runs
    // TearDown before it destroys the fixture, so the binding is dropped while those members still
    // exist.
    void TearDown() override { ResourceFactory::BindMainObject(std::nullopt); }

    static std::string Served(const std::string& name) { return Server().HttpUrl("/files/" + FileName(name)); }
    static void Serve(const std::string& text, const std::string& name = "dos.json")
    {
        TestSupport::WriteFileText(Server().FilesFolder() / FileName(name), text);
    }
    // With the file gone a later download of this name fails, which lets a test make the retriever
    // fall back on the copy that an earlier start-up left in the data folder.
    static void StopServing(const std::string& name = "dos.json")
    {
        fs::remove(Server().FilesFolder() / FileName(name));
    }
    // Puts the running test's name in front, so "dos.json" becomes "TheAllowList.dos.json" in that
    // test, and tests that share the server's folder do not read each other's documents. The inner
    // parentheses are needed: they make a std::string first, since two C strings cannot be added.
    static std::string FileName(const std::string& name)
    {
        return testing::UnitTest::GetInstance()->current_test_info()->name() + ("." + name);
    }

    // The settings as start-up makes them: the retriever has run once, Init,
    // then the parse.
    std::unique_ptr<DesktopOwnerSettingsConfig> StartUp()
    {
        // The callback reads m_fromUserFile when it is called, not when it is created. A test can
        // therefore change the flag after start-up and have the next refresh see the new answer.
        auto settings = std::make_unique<DesktopOwnerSettingsConfig>(&m_config, [this] { return m_fromUserFile; });
        auto retriever =
            std::make_unique<DesktopOwnerSettings::DosRetriever>(&m_resources, Base::FilePath(DataFolder().string()));
        // Run has to come before Init, because Init takes ownership of the retriever and the local
        // pointer is empty after the move.
        retriever->Run();
        settings->Init(m_appSettings, std::move(retriever), &m_collector);
        EXPECT_TRUE(settings->ParseDesktopOwnerSettings());
        return settings;
    }
    // Start-up with the document served.
    std::unique_ptr<DesktopOwnerSettingsConfig> StartUp(const std::string& document)
    {
        // The document has to be in place before the retriever runs, as StartUp fetches it
        // straight away.
        Serve(document);
        return StartUp();
    }
    // Start-up with {"desktopSettings": desktopSettings}.
    std::unique_ptr<DesktopOwnerSettingsConfig> StartUpWithDesktopSettings(const std::string& desktopSettings)
    {
        return StartUp(R"({"desktopSettings": )" + desktopSettings + "}");
    }

    // The folder stays the same for the whole test, so a second StartUp finds the files that the
    // first one stored.
    fs::path DataFolder() const { return m_folder.Path() / "data"; }

    // Must stay the first member: the registry paths below are built from it, and members are
    // initialised in the order of their declaration.
    TestSupport::TempFolder m_folder;
    // One configuration serves each start-up of a test. A value set earlier stays until a later
    // parse overwrites it, so tests that repeat StartUp set a known value first or check only keys
    // that the new document carries.
    MasterConfig m_config;
    FileBasedRegistry m_registry{Base::FilePath((m_folder.Path() / "machine.plist").string()),
        Base::FilePath((m_folder.Path() / "user.plist").string())};
    ResourceFactory m_resources;
    Analytics::AnalyticsCollectorImpl m_collector{std::make_unique<Analytics::EmptyEventSupplierImpl>()};
    // Holds pointers to the registry and the configuration, so it is declared after both and
    // destroyed before them.
    std::shared_ptr<AppSettingsManager> m_appSettings = std::make_shared<AppSettingsManager>(&m_registry, &m_config);
    // The answer given to the settings object when it asks whether the URL of the document comes
    // from the user's file and not the machine's.
    bool m_fromUserFile = false;
};

// Walks the log and the table of settings side by side. The iterator only moves forward, so a key
// that is logged too early fails the test even if its line is there.
TEST_F(DesktopOwnerSettingsConfigTest, EveryDesktopSettingReachesTheConfigurationAndTheLog)
{
    const std::string base = Server().HttpUrl("");
    const std::string folder = m_folder.Path().string();
    TestSupport::TestLog log;
    const auto settings = StartUp(TestSupport::EveryDesktopSettingDocument(base, folder));

    const std::vector<std::string> messages = log.Messages();
    auto next = std::find(messages.begin(), messages.end(), "GENERAL | Parsing DesktopOwnerSettings configuration");
    ASSERT_NE(next, messages.end());
    // Stepping by one, instead of searching, requires that the separator and the header follow the
    // opening line with no other message between them.
    EXPECT_EQ(*++next, "VERBOSE | " + std::string(63, '_'));
    EXPECT_EQ(*++next, "VERBOSE | Successfully parsed the following QEL settings keys/values");
    for (const TestSupport::DesktopSetting& setting : TestSupport::EveryDesktopSetting(base, folder)) {
        SCOPED_TRACE(setting.line);
        // Each key's line comes after the previous key's, in table order.
        next = std::find(next, messages.end(), setting.line);
        ASSERT_NE(next, messages.end());
        // Some rows have a log line but no configuration item; for these the line is the whole
        // check.
        if (!setting.item) {
            continue;
        }
        // Checked apart from the value because the read below falls back on T(). Without this, an
        // expected false, zero or empty string would match an item that was not stored.
        EXPECT_TRUE(m_config.HasItem(setting.item));
        // The table holds values of several types in a variant. The visitor takes the type of the
        // expected value and reads the item as that same type.
        std::visit(
            [&](const auto& expected) {
                using T = std::decay_t<decltype(expected)>;
                EXPECT_EQ(m_config.GetGlobalItemValue<T>(setting.item, T()), expected);
            },
            setting.value);
    }
    // Searches on from the last key's line, so the closing separator must come after the keys; the
    // opening one lies behind the iterator.
    EXPECT_NE(std::find(next, messages.end(), "VERBOSE | " + std::string(63, '_')), messages.end());
    EXPECT_FALSE(settings->AreServicesEnabled());
    EXPECT_EQ(settings->GetCorvaneProtocols(), L"cvn");
    EXPECT_EQ(m_config.GetExtensionServerURLs(), Base::QelValue::List().Append(UTF8ToWide(base + "/extensions")));
    const SystemAppInfoMap systemApps = m_config.GetSystemAppInfoItem();
    ASSERT_EQ(systemApps.size(), 1u);
    EXPECT_EQ(systemApps.at(L"notes").version, L"1.2.3.4");
    EXPECT_EQ(systemApps.at(L"notes").assetsUrl, UTF8ToWide(base + "/notes"));
    EXPECT_EQ(log.Count("deprecated"), 0);
}

// Covers two sorts of mistake: a value of another JSON type, such as "false" in quotes, and a key
// in the wrong object, such as "readTimeout" outside "network". Either way the item stays absent,
// and no conversion is attempted.
TEST_F(DesktopOwnerSettingsConfigTest, ValuesOfTheWrongKindOrPlaceAreSkipped)
{
    TestSupport::TestLog log;
    // The returned object is dropped at once. That does not matter here, as the parsed values live
    // in m_config.
    StartUpWithDesktopSettings(R"({"cleanUnusedRuntimes": "false", "assetsUrl": 5, "readTimeout": 5,
        "certificationRetentionDays": 4.5, "secureByDefault": "false", "systemApps": [],
        "network": {"sendTimeout": "7"}, "deployment": ["runtimeCache"], "applicationLogging": 3,
        "extensionServerURLs": {"a": 1}})");
    for (const wchar_t* item :
        {L"cleanUnusedRuntimes", L"assetsUrl", L"readTimeout", L"certificationRetentionDays", L"secureByDefault",
            L"corvaneSystemApplications", L"sendTimeout", L"runtimeCache", L"extensionServerURLs"}) {
        EXPECT_FALSE(m_config.HasItem(item)) << item;
    }
    EXPECT_EQ(m_config.GetMaxAppLogFiles(), 0);
    // The header and the closing separator only.
    EXPECT_EQ(log.Count("VERBOSE | \t"), 0);
    // One separator opens the list of keys and one closes it, so both are logged even when no key
    // was accepted.
    EXPECT_EQ(log.Count("VERBOSE | " + std::string(63, '_')), 2);

    // The same key with a JSON boolean is taken, which shows that the quoted "false" above was
    // refused for its type.
    StartUpWithDesktopSettings(R"({"cleanUnusedRuntimes": false})");
    EXPECT_FALSE(m_config.GetCleanUnusedRuntimes());
}

// The limit works in one direction: 90 is kept without a message, 91 and 1000 become 90 with one
// message each, while 0 and -5 are stored as they are.
TEST_F(DesktopOwnerSettingsConfigTest, CertificationRetentionIsCappedAtNinetyDaysOnly)
{
    const struct {
        int given;
        int stored;
        int messages;
    } cases[] = {{90, 90, 0}, {91, 90, 1}, {1000, 90, 1}, {0, 0, 0}, {-5, -5, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        TestSupport::TestLog log;
        StartUpWithDesktopSettings(R"({"certificationRetentionDays": )" + std::to_string(c.given) + "}");
        EXPECT_EQ(m_config.GetCertificationRetentionDays(), c.stored);
        EXPECT_EQ(log.Count("VERBOSE | certificationRetentionDays exceeded value of maximum 90 days. Setting "
                            "certificationRetentionDays to 90."),
            c.messages);
        // The line for the key shows the value after the cap, so a given 1000 is logged as 90. The
        // tab in the searched text keeps the message about the maximum out of this count.
        EXPECT_EQ(log.Count("VERBOSE | \tcertificationRetentionDays: " + std::to_string(c.stored)), 1);
    }
}

// Gathers the keys whose value is checked or changed on its way into the configuration: a URL that
// must be valid, a permission with two spellings of its name, unsigned numbers and directory
// paths.
TEST_F(DesktopOwnerSettingsConfigTest, KeysWithAConversionOrACheck)
{
    // Gives the item a known value first, so that the test can tell an ignored URL from one that
    // was stored as empty.
    m_config.SetAnalyticsUrl(L"https://previous.test/ingest");
    const fs::path marker = m_folder.Path() / "marker";
    TestSupport::TestLog log;
    // Both directory values contain a shell command that would create the marker file, once as
    // $(touch ...) and once in backticks. The middle raw string needs its own delimiter x, because
    // its text contains a closing parenthesis followed by a quote, which would otherwise end it.
    StartUpWithDesktopSettings(R"({"analyticsUrl": "not a url", "securedAPIDefaultPermission": "DeNy",
        "secureAPIDefaultPermission": "allow", "unusedRuntimeExpirationInMinutes": -1,
        "applicationLogging": {"maxAppLogFileSizeMB": -1},
        "deployment": {"qelInstallDirectory": "relative/install", "runtimeCache": "$(touch )" +
        marker.string() + R"x()", "runtimeDirectory": "`touch )x" + marker.string() + R"(`"}})");

    EXPECT_EQ(m_config.GetAnalyticsUrl(), L"https://previous.test/ingest");
    EXPECT_EQ(
        log.Count("VERBOSE | The analyticsUrl specified via desktop owner settings is invalid, ignoring not a url"), 1);
    EXPECT_EQ(log.Count("VERBOSE | \tanalyticsUrl"), 0);
    // When both spellings are present, "securedAPIDefaultPermission" wins and the other is not
    // even logged. Its value is lower-cased: "DeNy" becomes "deny".
    EXPECT_EQ(m_config.GetSecureAPIDefaultPermission(), L"deny");
    EXPECT_EQ(log.Count("VERBOSE | \tsecuredAPIDefaultPermission : deny"), 1);
    EXPECT_EQ(log.Count("VERBOSE | \tsecureAPIDefaultPermission"), 0);
    // The getter is unsigned, so -1 is not refused but wraps round to 2^64 - 1, the largest 64-bit
    // value. The log file size below behaves in the same way.
    EXPECT_EQ(m_config.GetUnusedRuntimeExpirationInMinutes(), 18446744073709551615ul);
    EXPECT_EQ(m_config.GetMaxAppLogFileSizeMB(), 18446744073709551615ul);
    // The item exists although the getter returns an empty path: a relative directory is rejected
    // with a message, and the key does not count as missing.
    EXPECT_TRUE(m_config.HasItem(L"qelInstallDirectory"));
    EXPECT_EQ(m_config.GetQelInstallDirectory(), L"");
    EXPECT_EQ(log.Count("BASE | Relative path not allowed: 'relative/install'"), 1);
    // Either command would have created the marker, so its absence shows that the start-up ran
    // neither of them.
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(m_config.HasItem(L"runtimeCache"));

    // Only the older name: it is read, lower-cased.
    StartUpWithDesktopSettings(R"({"secureAPIDefaultPermission": "ALLOW"})");
    EXPECT_EQ(m_config.GetSecureAPIDefaultPermission(), L"allow");
}

// Chooses between the applications at the top level of "systemApps" and those below
// "environments". With "qa" configured and present, only "two" remains; with no name, an unknown
// name or no "environments" object, the top level is used.
TEST_F(DesktopOwnerSettingsConfigTest, SystemApplicationsOfTheConfiguredEnvironment)
{
    const std::string apps = R"({"one": {"version": "1.0.0.0", "assetsUrl": "https://one.test/"}, "bad": 5,
        "environments": {"qa": {"two": {"version": "2.0.0.0", "assetsUrl": 7}}}})";
    // "stored" lists the raw keys the settings object keeps, "infos" the applications that reach
    // the configuration. For the default environment these differ: "bad" and "environments" are
    // kept as raw keys but do not become applications. The names are in sorted order, not in the
    // order of the document.
    const struct {
        const char* environment;
        std::string systemApps;
        std::vector<std::wstring> stored;  // the keys kept
        std::vector<std::wstring> infos;
        const char* fallback;
    } cases[] = {
        {"", apps, {L"bad", L"environments", L"one"}, {L"one"}, nullptr},
        {"prod", apps, {L"bad", L"environments", L"one"}, {L"one"},
            "VERBOSE | Unable to find environment \"prod\". Using default environment."},
        {"qa", R"({"one": {}})", {L"one"}, {L"one"},
            "VERBOSE | Unable to find \"environment\" object. Using default environment."},
        {"qa", apps, {L"two"}, {L"two"}, nullptr},
    };
    // The order of the cases matters: the checks after the loop read application "two" from the
    // configuration, which the last case has put there.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environment + (" " + c.systemApps));
        // Has to be set before the start-up, because the parse picks the environment.
        m_config.SetSystemAppsEnvironment(UTF8ToWide(c.environment));
        TestSupport::TestLog log;
        const auto settings = StartUpWithDesktopSettings(R"({"systemApps": )" + c.systemApps + "}");
        std::vector<std::wstring> stored;
        for (const auto& [name, value] : settings->GetSystemApps()) {
            stored.push_back(name);
        }
        EXPECT_EQ(stored, c.stored);
        std::vector<std::wstring> infos;
        for (const auto& [name, info] : m_config.GetSystemAppInfoItem()) {
            infos.push_back(name);
        }
        EXPECT_EQ(infos, c.infos);
        // The name is logged whenever one is configured, even if the lookup then fails, as for
        // "prod". The condition tests the first character, which is the terminator for an empty
        // name.
        EXPECT_EQ(log.Count("VERBOSE | Using environment: "), *c.environment ? 1 : 0);
        // The number 5 under "bad" is reported only when the top level is read; a found
        // environment leaves that entry alone.
        EXPECT_EQ(log.Count("VERBOSE | Unexpected value type from: bad"), c.stored.front() == L"bad" ? 1 : 0);
        EXPECT_EQ(log.Count("Using default environment."), c.fallback ? 1 : 0);
        if (c.fallback) {
            EXPECT_EQ(log.Count(c.fallback), 1);
        }
    }
    const App::SystemAppInfo two = m_config.GetSystemAppInfoItem().at(L"two");
    EXPECT_EQ(two.version, L"2.0.0.0");
    // A field of the wrong type costs only that field: the number 7 leaves the URL empty while the
    // version beside it is kept.
    EXPECT_EQ(two.assetsUrl, L"");
}

// The older key is read, with a warning, only when "systemApps" is missing. If both are present,
// the older one is passed over without a word and its application "old" does not appear.
TEST_F(DesktopOwnerSettingsConfigTest, TheDeprecatedNameOfTheSystemApplications)
{
    const struct {
        std::string desktopSettings;
        std::wstring app;
        int warnings;
    } cases[] = {
        {R"({"corvaneSystemApplications": {"old": {"version": "1.0.0.0"}}})", L"old", 1},
        {R"({"systemApps": {"new": {}}, "corvaneSystemApplications": {"old": {}}})", L"new", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desktopSettings);
        TestSupport::TestLog log;
        StartUpWithDesktopSettings(c.desktopSettings);
        const SystemAppInfoMap infos = m_config.GetSystemAppInfoItem();
        ASSERT_EQ(infos.size(), 1u);
        EXPECT_EQ(infos.begin()->first, c.app);
        EXPECT_EQ(log.Count("VERBOSE | The key \"corvaneSystemApplications\" is deprecated. Please use \"systemApps\" "
                            "instead."),
            c.warnings);
    }
}

// Goes through the eight combinations of URL source, document source and value. Turning the check
// on is accepted from anywhere; turning it off needs a fresh download and a URL that does not come
// from the user's file.
TEST_F(DesktopOwnerSettingsConfigTest, SecureByDefaultIsTurnedOffOnlyByADownloadFromAUrlTheMachineNames)
{
    const struct {
        bool fromUserFile;
        bool localCopy;
        bool value;
        bool applied;
    } cases[] = {
        {false, false, false, true},
        {true, false, false, false},
        {false, true, false, false},
        {true, true, false, false},
        {false, false, true, true},
        {true, false, true, true},
        {false, true, true, true},
        {true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "user file " << c.fromUserFile << ", local copy " << c.localCopy
                                        << ", value " << c.value);
        const std::string document =
            R"({"desktopSettings": {"secureByDefault": )" + std::string(c.value ? "true" : "false") + "}}";
        // To get a local copy, a first start-up downloads the document and stores it, and then the
        // served file is removed. The start-up under test can then only use what was stored.
        if (c.localCopy) {
            StartUp(document);
            StopServing();
        } else {
            Serve(document);
        }
        // The opposite of the document's value, so an applied key and an ignored one give
        // different results. It is set after the preparing start-up, which may have changed the
        // same item.
        const bool before = !c.value;
        m_config.SetSecureByDefault(before);
        m_fromUserFile = c.fromUserFile;
        TestSupport::TestLog log;
        StartUp();
        EXPECT_EQ(m_config.GetSecureByDefault(), c.applied ? c.value : before);
        EXPECT_EQ(log.Count("VERBOSE | Ignored: secureByDefault: a security check can only be turned off by "
                            "desktop-owner settings the machine names"),
            c.applied ? 0 : 1);
        EXPECT_EQ(log.Count("VERBOSE | Using Local DesktopOwnerSettings."), c.localCopy ? 1 : 0);
    }

    // A refresh from a URL of the other file.
    for (const bool startUpFromUserFile : {false, true}) {
        SCOPED_TRACE(startUpFromUserFile);
        Serve(R"({"desktopSettings": {"secureByDefault": true}})");
        m_fromUserFile = startUpFromUserFile;
        const auto settings = StartUp();
        Serve(R"({"desktopSettings": {"secureByDefault": false}})", "other.json");
        m_config.SetDesktopOwnerSettings(UTF8ToWide(Served("other.json")));
        m_fromUserFile = !startUpFromUserFile;
        settings->UpdateKeys();
        EXPECT_EQ(m_config.GetSecureByDefault(), !startUpFromUserFile);
        // The next round starts up from "dos.json" again, so the URL is put back.
        m_config.SetDesktopOwnerSettings(UTF8ToWide(Served("dos.json")));
    }
}

// Starts with one document, serves another under the same name and refreshes. The second document
// changes both keys that a refresh reads and keys that it leaves, so each side of that division is
// checked.
TEST_F(DesktopOwnerSettingsConfigTest, ARefreshReadsTheRefreshableKeysOfTheNewDocument)
{
    const std::string base = Server().HttpUrl("");
    Base::QelValue::Dict first =
        Base::ParseJsonDict(UTF8ToWide(TestSupport::EveryDesktopSettingDocument(base, m_folder.Path().string())))
            .get_value();
    // ParseJsonDict yields a dictionary, so the array is wrapped under the key "l" and taken out
    // again within the same statement.
    first.Set(L"services",
        Base::ParseJsonDict(LR"({"l": [{"name": "s", "manifestUrl": "https://s.test/app.json"}]})")->FindList(L"l")[0]);
    first.Set(L"trustedLegacyApps", Base::QelValue::List().Append(L"https://old.test/*"));
    first.Set(L"applicationSettings", Base::QelValue::Dict().Set(L"https://old.test/app.json", Base::QelValue::Dict()));
    const auto settings = StartUp(WideToUTF8(WriteJson(first)));
    ASSERT_TRUE(settings->DesktopOwnerFileExists());

    const std::string second = R"({"desktopSettings": {
        "assetsUrl": "https://changed.test/assets/", "useLocalAPILanguage": false, "network": {"readTimeout": 99},
        "corvaneSystemApplications": {"old": {"version": "1.0.0.0"}}, "secureAPIDefaultPermission": "deny",
        "extensionServerURLs": ["https://changed.test/extensions"],
        "applicationLogging": {"maxAppLogFiles": 4, "maxAppLogFileSizeMB": 9},
        "crashReporterUrl": "https://changed.test/crash", "securedAPIDefaultPermission": "Prompt",
        "secureByDefault": true, "runtimeDiagnosticsUrl": "https://changed.test/diagnostics",
        "enableRuntimeDiagnostics": true, "corvaneProtocols": "cvns", "enableServices": true,
        "unusedRuntimeExpirationInMinutes": 60, "force32BitRuntimes": false, "cleanUnusedRuntimes": true,
        "systemApps": {"mail": {"version": "2.0.0.0"}}},
      "whitelist": {"allowed": [{"clientId": "new-client"}]},
      "trustedLegacyApps": ["https://new.test/*"],
      "applicationSettings": {"https://new.test/app.json": {}}})";
    Serve(second);
    // Created after the start-up, so the counts below cover the refresh alone.
    TestSupport::TestLog log;
    settings->UpdateKeys();

    // Keeps the lines that name a key, together with the heading of the system applications, which
    // has no tab.
    std::vector<std::string> keyLines;
    for (const std::string& message : log.Messages()) {
        if (message.starts_with("VERBOSE | \t") || message == "VERBOSE | Corvane System Applications: ") {
            keyLines.push_back(message);
        }
    }
    // The order is that of the parser and not that of the document, where for example
    // "crashReporterUrl" stands before "systemApps". A key that starts or stops being refreshed
    // changes this list, as ElementsAre allows no extra lines.
    EXPECT_THAT(keyLines,
        ElementsAre("VERBOSE | Corvane System Applications: ", "VERBOSE | \tmail",
            "VERBOSE | \tcleanUnusedRuntimes : 1", "VERBOSE | \tforce32BitRuntimes : 0",
            "VERBOSE | \tunusedRuntimeExpirationInMinutes : 60", "VERBOSE | \tenableServices: 1",
            "VERBOSE | \tcorvaneProtocols : cvns", "VERBOSE | \tenableRuntimeDiagnostics : 1",
            "VERBOSE | \truntimeDiagnosticsUrl : https://changed.test/diagnostics", "VERBOSE | \tsecureByDefault: 1",
            "VERBOSE | \tsecuredAPIDefaultPermission : prompt",
            "VERBOSE | \tcrashReporterUrl : https://changed.test/crash", "VERBOSE | \tmaxAppLogFileSizeMB : 9",
            "VERBOSE | \tmaxAppLogFiles : 4"));
    EXPECT_EQ(log.Count("VERBOSE | Successfully parsed the following QEL settings keys/values"), 1);
    // A refresh writes one separator, whereas a start-up writes two.
    EXPECT_EQ(log.Count("VERBOSE | " + std::string(63, '_')), 1);
    EXPECT_EQ(m_config.GetExtensionServerURLs(), Base::QelValue::List().Append(L"https://changed.test/extensions"));
    EXPECT_EQ(m_config.GetSecureAPIDefaultPermission(), L"prompt");
    // Keys without a refresh keep their start-up values.
    EXPECT_EQ(m_config.GetAssetsUrl(), UTF8ToWide(base + "/assets/"));
    EXPECT_TRUE(m_config.GetUseLocalAPILanguage());
    // The second document says 99; the 11 comes from the first one.
    EXPECT_EQ(m_config.GetReadTimeout(), 11);
    EXPECT_EQ(m_config.GetSystemAppInfoItem().count(L"mail"), 1u);
    EXPECT_EQ(log.Count("deprecated"), 0);
    // The refreshed branches, and the ones a refresh leaves.
    EXPECT_TRUE(settings->AreServicesEnabled());
    EXPECT_EQ(settings->GetCorvaneProtocols(), L"cvns");
    EXPECT_EQ(settings->GetWhitelistJson(), LR"({"allowed":[{"clientId":"new-client"}]})");
    // The refreshed text above names only "new-client", yet another id is still admitted here.
    // Compare TheAllowList, where ids were present at start-up and a refresh that empties the list
    // refuses "c2".
    EXPECT_TRUE(settings->IsAppAllowed({L"stranger", L"", L"", L""}));
    EXPECT_EQ(settings->GetApplicationSettings(),
        Base::QelValue::Dict().Set(L"https://new.test/app.json", Base::QelValue::Dict()));
    // The new document names another legacy app and has no services at all, but both keep what the
    // start-up read.
    EXPECT_THAT(settings->GetTrustedLegacyApps(), ElementsAre(L"https://old.test/*"));
    EXPECT_EQ(settings->GetServices().size(), 1u);
    EXPECT_EQ(settings->GetServiceManifestUrl(L"s"), L"https://s.test/app.json");

    // A refresh that obtains no document changes nothing.
    m_config.SetDesktopOwnerSettings(L"");
    settings->UpdateKeys();
    EXPECT_TRUE(settings->DesktopOwnerFileExists());
    EXPECT_TRUE(settings->ApplicationSettingsExists());
    EXPECT_EQ(settings->GetCorvaneProtocols(), L"cvns");
    EXPECT_EQ(settings->GetServiceManifestUrl(L"s"), L"https://s.test/app.json");
}

// The two entries for "c1" are merged: the first brings the names, domains and runtimes, the
// second the UUID, and all of these then apply together. Entries without a usable client id are
// skipped, and "c2", which has no lists, is admitted with any name, UUID and domain.
TEST_F(DesktopOwnerSettingsConfigTest, TheAllowList)
{
    const auto settings = StartUp(R"({"whitelist": {"distributionEmail": "owner@example.com",
        "allowed": [{"clientId": "c1", "appNames": ["n1"], "appUuids": [], "appConfigDomains": ["d1", ""],
                     "appRuntimes": ["1.0", 5]},
                    {"clientId": ""}, {"appNames": ["x"]}, 5, {"clientId": "c1", "appUuids": ["u1"]},
                    {"clientId": "c2"}],
        "allowedQELVersions": ["", "9.0", 7]}})");
    EXPECT_EQ(settings->GetDistributionEmail(), L"owner@example.com");
    // Each refused row has a single wrong field, so the one expected message shows which check
    // failed. "C1" is refused because ids are compared with regard to case, and the empty domain
    // is refused although the document lists an empty string.
    const struct {
        DesktopOwnerSettingsConfig::AppIdentityInformation identity;
        const char* refusal;
    } apps[] = {
        {{L"c1", L"u1", L"d1", L"n1"}, nullptr},
        {{L"c2", L"any", L"any", L"any"}, nullptr},
        {{L"C1", L"u1", L"d1", L"n1"}, "Application's client ID was not on the whitelist: C1"},
        {{L"", L"u1", L"d1", L"n1"}, "Application's client ID was not on the whitelist: "},
        {{L"c1", L"u1", L"d1", L"n2"}, "Application's name was not on the whitelist: n2"},
        {{L"c1", L"u2", L"d1", L"n1"}, "Application's UUID was not on the whitelist: u2"},
        {{L"c1", L"u1", L"", L"n1"}, "Application's config domain was not on the whitelist: "},
    };
    for (const auto& app : apps) {
        SCOPED_TRACE(app.refusal ? app.refusal : "allowed");
        TestSupport::TestLog log;
        EXPECT_EQ(settings->IsAppAllowed(app.identity), app.refusal == nullptr);
        if (app.refusal) {
            EXPECT_THAT(log.Messages(), ElementsAre(std::string("VERBOSE | ") + app.refusal));
        }
    }
    TestSupport::TestLog log;
    EXPECT_TRUE(settings->IsRuntimeAllowed(L"c1", L"1.0"));
    EXPECT_TRUE(settings->IsRuntimeAllowed(L"c2", L"7.0"));
    EXPECT_FALSE(settings->IsRuntimeAllowed(L"c1", L"2.0"));
    EXPECT_FALSE(settings->IsRuntimeAllowed(L"c3", L"1.0"));
    // Admitted runtimes log nothing, so four questions leave two messages.
    EXPECT_THAT(log.Messages(),
        ElementsAre("VERBOSE | Application's runtime version was not on the whitelist: 2.0",
            "VERBOSE | Application's client ID was not on the whitelist: c3"));
    // An empty version is admitted, unlike the empty config domain above.
    EXPECT_TRUE(settings->IsQelVersionAllowed(L""));
    EXPECT_TRUE(settings->IsQelVersionAllowed(L"9.0"));
    EXPECT_FALSE(settings->IsQelVersionAllowed(L"8.0"));

    // Without "allowed" the client ids stay; an empty "allowed" clears them.
    Serve(R"({"whitelist": {"distributionEmail": "new@example.com"}})");
    settings->UpdateKeys();
    EXPECT_TRUE(settings->IsAppAllowed({L"c2", L"", L"", L""}));
    EXPECT_EQ(settings->GetDistributionEmail(), L"new@example.com");
    Serve(R"({"whitelist": {"allowed": []}})");
    settings->UpdateKeys();
    // Once ids were in force at start-up, an emptied list refuses everyone it is asked about here;
    // it does not go back to admitting all.
    EXPECT_FALSE(settings->IsAppAllowed({L"c2", L"", L"", L""}));

    // A pin of this program's version admits every version.
    const auto pinned = StartUp(R"({"whitelist": {"allowedQELVersions": ["9.0"]},
        "desktopSettings": {"deployment": {"qelControls": {"versionPattern": "30.1.*.*"}}}})");
    // "8.0" is not in the list of versions, so only the pin can have admitted it.
    EXPECT_TRUE(pinned->IsQelVersionAllowed(L"8.0"));
}

// Covers four ways of having no client id: a list of the wrong type, an entry with an empty id, an
// empty object and no key at all. Applications and runtimes are then not restricted.
TEST_F(DesktopOwnerSettingsConfigTest, AnAllowListWithoutClientIdsAdmitsEveryone)
{
    for (const char* document : {R"({"whitelist": ["c1"]})", R"({"whitelist": {"allowed": [{"clientId": ""}]}})",
             R"({"whitelist": {}})", "{}"}) {
        SCOPED_TRACE(document);
        const auto settings = StartUp(document);
        EXPECT_TRUE(settings->IsAppAllowed({L"c1", L"u", L"d", L"n"}));
        EXPECT_TRUE(settings->IsRuntimeAllowed(L"c1", L"1.0"));
        if (std::string(document).find('[') == 12) {
            EXPECT_EQ(settings->GetWhitelistJson(), L"");
        }
    }
}

// The getter for all services returns the six entries as they were written, while the lookup by
// name knows only valid ones. Of two entries with the same name the later one wins, so "s" leads
// to two.test.
TEST_F(DesktopOwnerSettingsConfigTest, ServicesAreServedWholeAndTheValidOnesByName)
{
    TestSupport::TestLog log;
    const auto settings = StartUp(R"({"services": [{"name": "s", "manifestUrl": "https://one.test/app.json"},
        {"name": "s", "manifestUrl": "https://two.test/app.json", "extra": 1}, {"name": "n", "manifestUrl": null},
        "text", {"name": "m"}, {"name": 5, "manifestUrl": "https://five.test/app.json"}]})");
    EXPECT_EQ(settings->GetServices().size(), 6u);
    EXPECT_EQ(settings->GetServiceManifestUrl(L"s"), L"https://two.test/app.json");
    EXPECT_EQ(settings->GetServiceManifestUrl(L"n"), L"");
    // An entry that failed validation looks like an unknown name to the caller: both give an empty
    // URL. The reason is found only in the log.
    EXPECT_EQ(settings->GetServiceManifestUrl(L"m"), L"");
    EXPECT_EQ(log.Count("GENERAL | Parsing DesktopOwnerSettings services configuration"), 1);
    EXPECT_EQ(log.Count("VERBOSE | Successfully parsed the following services settings"), 1);
    EXPECT_EQ(log.Count("VERBOSE | \tstrKey: s; manifestUrl: https://two.test/app.json"), 1);
    EXPECT_EQ(
        log.Count("VERBOSE | Validation failed: Type mismatch for service: Expected 'dictionary', got 'string'"), 1);
    EXPECT_EQ(log.Count("VERBOSE | Validation failed: Type mismatch for field 'manifestUrl'"), 1);
    EXPECT_EQ(log.Count("VERBOSE | Validation failed: Required field 'manifestUrl' missing"), 1);
    EXPECT_EQ(log.Count("VERBOSE | Validation failed: Type mismatch for field 'name'"), 1);
}

// Having no document is not an error: StartUp still expects the parse to return true. The getters
// then give empty results, and services count as enabled.
TEST_F(DesktopOwnerSettingsConfigTest, NoDocumentAtStartUp)
{
    m_config.SetDesktopOwnerSettings(L"");
    const auto settings = StartUp();
    EXPECT_FALSE(settings->DesktopOwnerFileExists());
    EXPECT_FALSE(settings->ApplicationSettingsExists());
    EXPECT_TRUE(settings->AreServicesEnabled());
    EXPECT_THAT(settings->GetServices(), IsEmpty());
    EXPECT_EQ(settings->GetServiceManifestUrl(L"any"), L"");
    EXPECT_EQ(settings->GetWhitelistJson(), L"");
    EXPECT_THAT(settings->GetTrustedLegacyApps(), IsEmpty());
    EXPECT_EQ(settings->GetResolvedDOS(), Base::QelValue::Dict());
}

// Built directly, not through StartUp, so that there is no retriever. Parse and refresh both
// return normally and together leave one assertion report and one log message.
TEST_F(DesktopOwnerSettingsConfigTest, WithoutInitNothingIsParsed)
{
    DesktopOwnerSettingsConfig settings(&m_config, [] { return false; });
    TestSupport::AssertRecorder asserts;
    TestSupport::TestLog log;
    EXPECT_TRUE(settings.ParseDesktopOwnerSettings());
    settings.UpdateKeys();
    ASSERT_EQ(asserts.Reports().size(), 1u);
    EXPECT_EQ(asserts.Reports()[0].expression, "m_pDosRetriever");
    EXPECT_EQ(log.Count("VERBOSE | Failed to get Dos Retriever"), 1);
    EXPECT_FALSE(settings.DesktopOwnerFileExists());
    // The reader exists from construction on, so callers may use it before Init and get an unset
    // version pattern and a policies container that is not null.
    ASSERT_NE(settings.GetDosReader(), nullptr);
    EXPECT_FALSE(settings.GetDosReader()->GetQelDosControlsVersionPattern());
    EXPECT_NE(settings.GetDosReader()->GetPoliciesContainer(), nullptr);
}

TEST_F(DesktopOwnerSettingsConfigTest, ASecondInitReplacesTheReaderAndTheRetriever)
{
    Serve(R"({"applicationSettings": {"https://a.test/app.json": {"shortcuts": {"desktop": false}}}})");
    const auto settings = StartUp();
    // Kept only to compare addresses. After the second Init this reader may no longer exist, so
    // the pointer must not be followed.
    const DesktopOwnerSettings::DosReader* first = settings->GetDosReader();
    EXPECT_EQ(
        m_appSettings->GetAppSettings(L"https://a.test/app.json").states.at(Shortcuts::ShortcutType::Desktop), false);

    TestSupport::AssertRecorder asserts;
    settings->Init(m_appSettings,
        std::make_unique<DesktopOwnerSettings::DosRetriever>(&m_resources, Base::FilePath(DataFolder().string())),
        &m_collector);
    // A second Init reports that a collector is already set, but carries on and still installs the
    // new reader and retriever.
    ASSERT_EQ(asserts.Reports().size(), 1u);
    EXPECT_EQ(asserts.Reports()[0].expression, "!m_analyticsCollector");
    EXPECT_NE(settings->GetDosReader(), first);
    // The new retriever has not run yet.
    EXPECT_EQ(settings->GetResolvedDOS(), Base::QelValue::Dict());
}

// Refreshes on two threads while four others read; the sanitizers watch the
// overlap.
TEST_F(DesktopOwnerSettingsConfigTest, RefreshesAndReadersOnOtherThreads)
{
    // The served document does not change during the test, so each refresh yields the same values.
    // A reader that sees anything else has caught the settings halfway through an update.
    const std::string document = R"({"whitelist": {"allowed": [{"clientId": "c"}]},
        "services": [{"name": "s", "manifestUrl": "https://s.test/app.json"}],
        "applicationSettings": {"https://a.test/app.json": {}}, "trustedLegacyApps": ["https://t.test/*"],
        "desktopSettings": {"systemApps": {"one": {}}, "enableServices": true, "corvaneProtocols": "cvn"}})";
    const auto settings = StartUp(document);
    // Read by four threads while this one writes it, so it has to be atomic.
    std::atomic<bool> refreshing = true;
    std::atomic<int> reads = 0;
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            while (refreshing) {
                EXPECT_EQ(settings->GetServices().size(), 1u);
                EXPECT_EQ(settings->GetSystemApps().size(), 1u);
                EXPECT_EQ(settings->GetApplicationSettings().size(), 1u);
                EXPECT_FALSE(settings->GetWhitelistJson().empty());
                EXPECT_EQ(settings->GetTrustedLegacyApps().size(), 1u);
                EXPECT_EQ(settings->GetServiceManifestUrl(L"s"), L"https://s.test/app.json");
                EXPECT_TRUE(settings->IsAppAllowed({L"c", L"", L"", L""}));
                EXPECT_EQ(settings->GetCorvaneProtocols(), L"cvn");
                EXPECT_TRUE(settings->AreServicesEnabled());
                EXPECT_NE(settings->GetDosReader()->GetPoliciesContainer(), nullptr);
                // The result is not needed; the call is there to overlap with the refreshes.
                settings->GetResolvedDOS();
                ++reads;
            }
        });
    }
    std::vector<std::thread> refreshers;
    for (int i = 0; i < 2; ++i) {
        refreshers.emplace_back([&] {
            for (int round = 0; round < 10; ++round) {
                settings->UpdateKeys();
            }
        });
    }
    // The order of the end matters: the refreshers finish first, then the flag is cleared, then
    // the readers are joined. Joining the readers before clearing the flag would wait for ever, as
    // they loop until it is false.
    for (std::thread& thread : refreshers) {
        thread.join();
    }
    refreshing = false;
    for (std::thread& thread : readers) {
        thread.join();
    }
    // Rules out a run in which no reader completed a round, since such a run would have checked
    // nothing.
    EXPECT_GT(reads.load(), 0);
}

}  // namespace
