// The manifest parser and the configuration's defaults. Manifests are read
// from files (file:// manifest URLs), so every case runs the real loader.

#include "App/AppConfig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "App/AppUniqueLogIdProvider.h"
#include "FileText.h"
#include "ScopedEnvironment.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "Utils/Base/TextConversions.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// A bare member without braces, enough for a manifest that is no snapshot to load. Tests wrap it
// in braces and append further members, each after a comma.
constexpr char kRuntime[] = R"("runtime": {"version": "1.2.3.4"})";

// Gives each test its own folder, which serves both as the home of the manifests and as the data
// directory. Load writes the text to a file, builds the configuration from that file's path and
// loads it, leaving the outcome in m_loaded and m_error. Every further Load replaces both, so a
// test checks them before it loads again.
class AppConfigTest : public ::testing::Test {
protected:
    // The configuration of the manifest text, saved under the name in the
    // test's folder and loaded; m_error holds the load's error text.
    std::shared_ptr<AppConfig> Load(const std::string& json, const std::string& fileName = "app.json")
    {
        // A second Load with the same file name overwrites the first manifest. Both configurations
        // then have the same URL and the same install directory, as two loads of one launch would.
        const std::filesystem::path path = m_folder.Path() / fileName;
        TestSupport::WriteFileText(path, json);
        auto config = Create(path.string());
        // The test of the logged JSON is the one that needs true here, so it calls AppConfig::Load
        // itself.
        m_loaded = config->Load(m_error, false);
        return config;
    }

    // Builds a configuration without loading it. The text may be a URL or the path of an existing
    // file.
    std::shared_ptr<AppConfig> Create(const std::string& text) const
    {
        const QEL::AppConfigUrl url(UTF8ToWide(text));
        return CreateAppConfig(QEL::GetAppInstallDirectory(url.GetUrl()), url, true);
    }

    // A log message about the configuration's application.
    static std::string Line(
        const std::shared_ptr<AppConfig>& config, const std::string& category, const std::string& text)
    {
        // The prefix depends on the application's URL, so expected lines are built from the
        // configuration under test and not written out as literals.
        return category + " | " + WideToUTF8(GetAppLogPrefix(config->GetAppConfigUrl())) + text;
    }

    // Must be declared before m_environment, whose initialiser reads the folder's path. Members
    // are destroyed in reverse order, so the folder also outlives the variable that points to it.
    TestSupport::TempFolder m_folder;
    // Moves the apps directory into the test's folder, so that loads do not touch the applications
    // of the user running the tests.
    TestSupport::ScopedEnvironment m_environment{{"XDG_DATA_HOME", m_folder.Path().c_str()}};
    // The log-id provider the loads build goes with the test.
    ScopedTestingFactory m_logIds{App::AppUniqueLogIdProviderFactory::GetInstance(), {}};
    bool m_loaded = false;
    std::wstring m_error;
};

// Nothing is written or fetched here: the configuration is created and asked at once. The getters
// must therefore work before Load, or without it, and give usable answers instead of failing.
TEST_F(AppConfigTest, ANeverLoadedConfigurationAnswersItsDefaults)
{
    const auto config = Create("https://localhost/app.json");
    EXPECT_TRUE(config->GetForceLatest());
    EXPECT_TRUE(config->GetEnableCacheMigration());
    EXPECT_TRUE(config->GetEnableAppLogging());
    EXPECT_TRUE(config->GetEnableErrorReporting());
    EXPECT_TRUE(config->WasManifestLoadedFromUrl());
    EXPECT_TRUE(config->IsDefaultSupportEmail());
    // Without a product name in the manifest, the URL itself stands in as the product.
    EXPECT_EQ(config->GetSupportProduct(), L"https://localhost/app.json");
    EXPECT_EQ(config->GetSupportCompany(), L"Corvane");
    EXPECT_EQ(config->GetSupportEmail(), QEL::kDefaultSupportEmail);
    EXPECT_EQ(config->GetAppConfigUrlHost(), L"localhost");
    EXPECT_TRUE(config->IsLocalhostManifest());
    // False in spite of the https URL, because nothing has been fetched yet.
    EXPECT_FALSE(config->WasFetchedSecurely());
    // Joined with "||", so one true answer among them fails the check; the message will not say
    // which getter gave it.
    EXPECT_FALSE(config->IsPlatform() || config->IsSnapshot() || config->HasPermissions() ||
        config->HasOverrideConfigUrl() || config->GetOfflineAccess() || config->ShouldDisplayCertifiedInstallBanner());
    EXPECT_EQ(config->GetRuntimeAssets(), nullptr);
    EXPECT_EQ(config->GetShortcut(), nullptr);
    EXPECT_THAT(config->GetServices(), IsEmpty());
    EXPECT_EQ(config->GetAppConfigJson(), L"");
    EXPECT_EQ(config->GetLoadError(), L"");
    EXPECT_EQ(config->GetCachedConfigPath(),
        QEL::GetAppInstallDirectory(L"https://localhost/app.json").Append("config.json"));

    // Written with a closing dot, the host does not count as localhost.
    EXPECT_FALSE(Create("https://LOCALHOST./app.json")->IsLocalhostManifest());
}

TEST_F(AppConfigTest, AManifestOfOnlyARuntimeVersionKeepsEveryOtherDefault)
{
    // Compare with the test before: the same defaults must survive a load that finds none of the
    // optional keys.
    const auto config = Load(std::string("{") + kRuntime + "}");
    ASSERT_TRUE(m_loaded) << m_error;
    EXPECT_EQ(m_error, L"");
    EXPECT_EQ(config->GetRuntimeVersion(), L"1.2.3.4");
    EXPECT_TRUE(config->GetForceLatest());
    EXPECT_TRUE(config->GetEnableCacheMigration());
    EXPECT_EQ(config->GetRuntimeArguments(), L"");
    EXPECT_THAT(config->GetServices(), IsEmpty());
    EXPECT_TRUE(config->GetExtensions().empty());
    EXPECT_TRUE(config->GetRegisterProtocolHandlerForDomains().empty());
    EXPECT_FALSE(config->GetSplashScreenForceDownload());
    // The answer is the text as read, with its own spacing, not JSON written anew from the parsed
    // values.
    EXPECT_EQ(config->GetAppConfigJson(), UTF8ToWide(std::string("{") + kRuntime + "}"));
}

// The text the load read is handed over once; every later ask gives the same
// text again, also after the launch has dropped it.
TEST_F(AppConfigTest, TheManifestTextIsTheSameWhetherHandedOverOrConvertedAgain)
{
    const std::string text = std::string("{") + kRuntime + R"(, "name": "caf\u00e9 \u6f22 \ud83d\ude00 â¬"})";
    const auto config = Load(text);
    ASSERT_TRUE(m_loaded) << m_error;
    const std::wstring expected = UTF8ToWide(text);
    EXPECT_EQ(config->TakeAppConfigJson(), expected);
    // The first call may give its copy away; this one has to produce the text again from what the
    // configuration kept.
    EXPECT_EQ(config->TakeAppConfigJson(), expected);
    EXPECT_EQ(config->GetAppConfigJson(), expected);
    config->ReleaseLoadedText();
    EXPECT_EQ(config->TakeAppConfigJson(), expected);

    // Covers the other order: the loaded text is released before anyone has asked for it. The
    // first configuration was asked three times before its release.
    const auto released = Load(text);
    released->ReleaseLoadedText();
    EXPECT_EQ(released->TakeAppConfigJson(), expected);
}

// The two loads of one launch share one parse. At the launch's end the
// document goes, although a manifest document handed out meanwhile is still
// held (the app registry keeps one); the getters then answer the same
// contents from the kept text.
TEST_F(AppConfigTest, TheParsedManifestGoesAtTheLaunchsEndAndTheGettersAnswerTheSameAfter)
{
    // The 2 among the appAssets is no dictionary. It stays in the list, so the comparisons below
    // also show that the entries are passed on unfiltered.
    const std::string text = R"({"runtime": {"version": "1.2.3.4", "assets": [{"src": "r.zip"}]},
        "shortcut": {"name": "caf\u00e9"}, "appAssets": [{"src": "a.zip", "args": "--x"}, 2],
        "platform": {"uuid": "u-1", "name": "One"}})";
    // Stays alive during the next load, so that there is a parsed document to share.
    auto look = Load(text);
    const auto config = Load(text);
    ASSERT_TRUE(m_loaded) << WideToUTF8(m_error);
    // Compares addresses, not contents: equal lists from two separate parses would fail.
    EXPECT_EQ(look->GetAppAssets().get(), config->GetAppAssets().get());
    // Drops the first configuration's hold on the document. Otherwise the expiry check further
    // down could fail because of this object and not because of the one under test.
    look.reset();

    // These three are deep copies taken before the release. Keeping the shared pointers instead
    // would hold the document in memory and defeat the test.
    const Base::QelValue::List runtimeAssets = *config->GetRuntimeAssets();
    const Base::QelValue::Dict shortcut = *config->GetShortcut();
    const Base::QelValue::List appAssets = *config->GetAppAssets();
    // A weak pointer watches the document without holding it; the shared pointer returned by the
    // getter is gone at the end of this statement.
    const std::weak_ptr<const Base::QelValue::List> document = config->GetAppAssets();
    const std::unique_ptr<App::AppManifest> held = config->GetAppManifest();
    config->ReleaseLoadedText();
    // The document must go even though "held" is still alive, so a manifest handed out may not own
    // the shared parse.
    EXPECT_TRUE(document.expired());

    EXPECT_EQ(*config->GetRuntimeAssets(), runtimeAssets);
    EXPECT_EQ(*config->GetShortcut(), shortcut);
    // Held in a variable on purpose. After the release the getters parse the kept text again, and
    // the next check, that a further call returns the same object, makes sense only while this
    // answer lives.
    const std::shared_ptr<const Base::QelValue::List> again = config->GetAppAssets();
    EXPECT_EQ(*again, appAssets);
    EXPECT_EQ(config->GetAppAssets().get(), again.get()) << "one parse while the first answer is held";
    EXPECT_EQ(config->GetAppManifest()->GetUuid().get_value(), L"u-1");
    EXPECT_EQ(held->GetName().get_value(), L"One");

    // A missing key still reads as null after the release, not as an empty list or dictionary.
    const auto bare = Load(std::string("{") + kRuntime + "}");
    bare->ReleaseLoadedText();
    EXPECT_EQ(bare->GetRuntimeAssets(), nullptr);
    EXPECT_EQ(bare->GetShortcut(), nullptr);
    EXPECT_EQ(bare->GetAppAssets(), nullptr);
}

TEST_F(AppConfigTest, ReadsEveryKeyOfTheTables)
{
    // Where a getter has a default, most values here differ from it, so a key that is not read
    // shows up. The exceptions are deliberate: an empty company, a number as the email and an
    // empty moreInfoUrl must leave the load successful.
    const auto config = Load(R"({
        "QEL": {"qelFallbackUrl": "https://f.example.com/"},
        "runtime": {"version": "stable", "fallbackVersion": "1.0.0.0", "arguments": "--a=1", "assets": [1],
                    "forceLatest": false, "enableCacheMigration": false, "futureVersion": "2.0.0.0"},
        "shortcut": {"name": "S"}, "appAssets": [{"src": "a.zip"}],
        "splashScreenForceDownload": true, "displayCertifiedInstallBanner": false,
        "optIntoCorvaneCertification": true, "enableAppDirectorySettings": true, "deleteRemovedAssets": true,
        "runtimeAssetsUrl": "https://r.example.com/", "DesktopOwnerSettings": "https://d.example.com/",
        "offlineAccess": true, "extensions": [{"serverURL": "https://e.example.com/"}, 3],
        "supportInformation": {"company": "", "product": "P", "email": 5, "enableErrorReporting": false,
                               "moreInfoUrl": ""}})");
    ASSERT_TRUE(m_loaded) << m_error;
    EXPECT_EQ(config->GetQelFallbackUrl(), L"https://f.example.com/");
    EXPECT_EQ(config->GetRuntimeVersion(), L"stable");
    EXPECT_EQ(config->GetRuntimeFallbackVersion(), L"1.0.0.0");
    EXPECT_EQ(config->GetRuntimeArguments(), L"--a=1");
    // The elements are not checked at load time: a list holding just the number 1 is handed out as
    // it is.
    EXPECT_EQ(*config->GetRuntimeAssets(), Base::QelValue::List().Append(1));
    EXPECT_FALSE(config->GetForceLatest());
    EXPECT_FALSE(config->GetEnableCacheMigration());
    EXPECT_EQ(config->GetRuntimeFutureVersion(), L"2.0.0.0");
    EXPECT_EQ(*config->GetShortcut()->FindString(L"name"), L"S");
    EXPECT_EQ(config->GetAppAssets()->size(), 1u);
    EXPECT_TRUE(config->GetSplashScreenForceDownload());
    // The manifest says false for displayCertifiedInstallBanner but true for
    // optIntoCorvaneCertification, and opting in is enough to show the banner.
    EXPECT_TRUE(config->ShouldDisplayCertifiedInstallBanner());
    EXPECT_TRUE(config->GetEnableAppDirectorySettings());
    EXPECT_TRUE(config->GetDeleteRemovedAssets());
    EXPECT_EQ(config->GetRuntimeAssetsUrl(), L"https://r.example.com/");
    EXPECT_EQ(config->GetDesktopOwnerSettings(), L"https://d.example.com/");
    EXPECT_TRUE(config->GetOfflineAccess());
    EXPECT_EQ(config->GetExtensions().size(), 2u);
    // An empty company counts as not given, so the default returns. The email of 5 is treated the
    // same way two lines below, without ending the parse.
    EXPECT_EQ(config->GetSupportCompany(), L"Corvane");
    EXPECT_EQ(config->GetSupportProduct(), L"P");
    EXPECT_TRUE(config->IsDefaultSupportEmail());
    EXPECT_FALSE(config->GetEnableErrorReporting());
    EXPECT_EQ(config->GetSupportMoreInfoUrl(), L"");
}

// The parser stops at the first bad key, so the error a user sees depends on the order in which
// keys are read. The table lists the keys in that order, and a new key that must have the right
// type belongs at its place in it.
TEST_F(AppConfigTest, AKeyOfTheWrongTypeEndsTheParseAtTheFirstSuchKeyInReadingOrder)
{
    // Reading order; "runtime" members first, then the top-level keys.
    const std::vector<std::tuple<bool, std::string, std::wstring>> wrong = {
        {true, R"("fallbackVersion": 1)", L"Failed to read the runtime fallback version"},
        {true, R"("arguments": ["a"])", L"Failed to read the runtime arguments"},
        {true, R"("assets": {})", L"Failed to read the runtime assets object"},
        {true, R"("forceLatest": "false")", L"Failed to read forceLatest"},
        {true, R"("enableCacheMigration": 1)", L"Failed to read enableCacheMigration"},
        {true, R"("futureVersion": null)", L"Failed to read futureVersion"},
        {false, R"("shortcut": [])", L"Failed to read the shortcut object"},
        {false, R"("appAssets": {})", L"Failed to read the appAssets object"},
        {false, R"("splashScreenImage": 1)", L"Failed to read the splash screen image URL"},
        {false, R"("services": {})", L"Failed to read services"},
        {false, R"("runtimeAssetsUrl": 1)", L"Failed to read runtimeAssetsUrl"},
        {false, R"("DesktopOwnerSettings": true)", L"Failed to read DesktopOwnerSettings"},
        {false, R"("offlineAccess": "yes")", L"Failed to read the offlineAccess flag"},
        {false, R"("registerProtocolHandlerForDomains": ["x", 5])",
            L"Failed to read the registerProtocolHandlerForDomains flag"},
    };
    // Each round drops one more key from the front of the table. With first at 12, the last two
    // keys are wrong, and the error must name offlineAccess, entry 12, although
    // registerProtocolHandlerForDomains stands before it in the text.
    for (size_t first = 0; first < wrong.size(); ++first) {
        // The wrong keys from `first` on, written in the reverse of their order.
        std::string runtime = R"("version": "1.2.3.4")";
        std::string topLevel;
        // Counts down from size - 1 to first. The comparison comes before the decrement takes
        // effect in the body, so the unsigned index does not wrap even when first is 0.
        for (size_t i = wrong.size(); i-- > first;) {
            // Each member brings its own leading comma. That works because both strings follow
            // something: the version in the runtime object, or the runtime object itself at the
            // top level.
            const auto& [inRuntime, member, error] = wrong[i];
            (inRuntime ? runtime : topLevel) += ", " + member;
        }
        SCOPED_TRACE(topLevel + " / " + runtime);
        Load("{\"runtime\": {" + runtime + "}" + topLevel + "}");
        EXPECT_FALSE(m_loaded);
        EXPECT_EQ(m_error, L"Failed to parse the app config - " + std::get<2>(wrong[first]));
    }
}

// The first row has a valid runtime, yet fails on its support information. The last two rows show
// that "snapshot" is matched exactly: a capital letter or a trailing space makes an ordinary
// manifest, which needs a runtime version.
TEST_F(AppConfigTest, RuntimeAndSupportInformationFailures)
{
    const struct {
        std::string json;
        bool loaded;
        std::wstring error;  // after "Failed to parse the app config - "
    } cases[] = {
        {std::string(R"({"supportInformation": "x", )") + kRuntime + "}", false, L"Failed to read support information"},
        {R"({"startup_app": {}})", false, L"Cannot find the runtime object"},
        {R"({"runtime": "1.2.3.4"})", false, L"Cannot find the runtime object"},
        {R"({"runtime": {"version": 1}})", false, L"Cannot find the version property inside the runtime object"},
        {R"({"runtime": {"version": 1}, "manifestType": "Snapshot"})", false,
            L"Cannot find the version property inside the runtime object"},
        {R"({"runtime": {"version": 1}, "manifestType": "snapshot "})", false,
            L"Cannot find the version property inside the runtime object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        Load(c.json);
        EXPECT_EQ(m_loaded, c.loaded);
        EXPECT_EQ(m_error, L"Failed to parse the app config - " + c.error);
    }
    // Valid JSON, but not an object. It fails a step earlier than the rows above, which is why the
    // error begins with a different text.
    Load("[1]");
    EXPECT_FALSE(m_loaded);
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(m_error.rfind(L"Failed to parse manifest JSON: ", 0), 0u);
    EXPECT_NE(m_error.find(L"JSON is not a dictionary"), std::wstring::npos) << WideToUTF8(m_error);
}

// In an ordinary manifest, "shortcut": 5 or a numeric version would end the parse with an error.
// Here both are passed over, and offlineAccess keeps its default of false although the text says
// true, which shows that the keys were not read at all.
TEST_F(AppConfigTest, ASnapshotNeedsNoRuntimeAndReadsNothingAfterIt)
{
    for (const char* runtime : {"", R"(, "runtime": {"version": 1})"}) {
        SCOPED_TRACE(runtime);
        const auto config =
            Load(std::string(R"({"manifestType": "snapshot", "shortcut": 5, "offlineAccess": true)") + runtime + "}");
        EXPECT_TRUE(m_loaded) << WideToUTF8(m_error);
        EXPECT_TRUE(config->IsSnapshot());
        EXPECT_EQ(config->GetShortcut(), nullptr);
        EXPECT_FALSE(config->GetOfflineAccess());
    }
}

TEST_F(AppConfigTest, ServicesKeepTheValidEntriesAndLogTheOthers)
{
    // Has to exist before the load, because the lines checked below are written while the services
    // are parsed.
    TestSupport::TestLog log;
    // Four entries, two of them usable: the string is no dictionary and the second entry has no
    // name. A null for "mandatory" does not cost an entry its place; it reads as false.
    const auto config = Load(std::string("{") + kRuntime + R"(, "services": ["s", {"mandatory": true},
        {"name": "a", "mandatory": null}, {"name": "b", "relaunchOnClose": true, "manifestUrl": "https://b/"}]})");
    ASSERT_TRUE(m_loaded) << WideToUTF8(m_error);
    const auto& services = config->GetServices();
    ASSERT_EQ(services.size(), 2u);
    EXPECT_EQ(services[0].name, L"a");
    EXPECT_FALSE(services[0].mandatory || services[0].relaunchOnClose);
    EXPECT_EQ(services[0].manifestUrl, L"");
    EXPECT_EQ(services[1].name, L"b");
    EXPECT_TRUE(services[1].relaunchOnClose);
    EXPECT_EQ(services[1].manifestUrl, L"https://b/");
    EXPECT_EQ(log.Count(Line(config, "VERBOSE",
                  "\tValidation failed: Type mismatch for service: Expected 'dictionary', got 'string'")),
        1);
    // Counts both rejected entries, including the one whose full message was matched just above.
    // Count also finds a text that is only part of a line.
    EXPECT_EQ(log.Count(Line(config, "VERBOSE", "\tValidation failed: ")), 2);
    EXPECT_EQ(
        log.Count(Line(config, "VERBOSE", "\t\tname: b; mandatory: 0; relaunchOnClose: 1; manifestUrl: https://b/")),
        1);
}

// Gathers the tolerant keys, the counterpart of the table of wrong types: a bad value here leaves
// the default in place and the load succeeds. When a key moves from one group to the other,
// manifests in use may stop loading.
TEST_F(AppConfigTest, IgnoredKeysAndWarnings)
{
    TestSupport::TestLog log;
    const auto config = Load(std::string("{") + kRuntime + R"(, "assetsUrl": 5, "qelVersion": "1",
        "splashScreenForceDownload": "true", "QEL": {"qelFallbackUrl": 1}, "extensions": {"a": 1},
        "registerProtocolHandlerForDomains": ["x", "", "x"]})");
    ASSERT_TRUE(m_loaded) << WideToUTF8(m_error);
    // The text "true" is not the boolean true, so the flag stays off.
    EXPECT_FALSE(config->GetSplashScreenForceDownload());
    EXPECT_EQ(config->GetQelFallbackUrl(), L"");
    EXPECT_TRUE(config->GetExtensions().empty());
    // Three entries become one: the empty name is dropped and the repeated "x" is merged.
    EXPECT_THAT(config->GetRegisterProtocolHandlerForDomains(), UnorderedElementsAre(L"x"));
    EXPECT_EQ(log.Count(Line(config, "VERBOSE",
                  "\tSetting assetsUrl through app config is deprecated. Use either the desktop owner settings or "
                  "the registry.")),
        1);
    EXPECT_EQ(log.Count(Line(config, "VERBOSE", "App Config \"qelVersion\" has been deprecated.")), 1);
}

// The root is the rootUrl key if present, otherwise the folder of a manifest whose name ends in
// .json. With neither, or with a rootUrl that is no URL, a relative path is left as written; the
// last row shows that a bad rootUrl does not fall back to the manifest's folder.
TEST_F(AppConfigTest, RelativePathsResolveAgainstTheRootUrl)
{
    // Without a closing slash. The first row's path starts with one, and the result must have
    // exactly one slash between the two parts.
    const std::string root = "file://" + m_folder.Path().string();
    const struct {
        const char* name;
        std::string fileName;
        std::string extra;
        std::wstring splash;
    } cases[] = {
        {"folder of a .json manifest", "app.json", R"("splashScreenImage": "/img/splash.png")",
            UTF8ToWide(root + "/img/splash.png")},
        {"full url unchanged", "app.json", R"("splashScreenImage": "https://s.example.com/x.png")",
            L"https://s.example.com/x.png"},
        {"no manifest ending", "manifest", R"("splashScreenImage": "img/splash.png")", L"img/splash.png"},
        {"rootUrl key", "manifest", R"("rootUrl": "https://r.example.com/a/", "splashScreenImage": "img\\s.png")",
            L"https://r.example.com/a/img\\s.png"},
        {"rootUrl not a url", "app.json", R"("rootUrl": "r/a", "splashScreenImage": "img/splash.png")",
            L"img/splash.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto config = Load(std::string("{") + kRuntime + ", " + c.extra + "}", c.fileName);
        ASSERT_TRUE(m_loaded) << WideToUTF8(m_error);
        EXPECT_EQ(config->GetSplashScreenImage(), c.splash);
    }
}

// One block describes the application, and the two are not merged. "platform" wins if it is an
// object; any permissions in "startup_app" are then ignored, as the first manifest shows. In the
// second, "platform" is a string and so does not count.
TEST_F(AppConfigTest, TheApplicationBlockIsPlatformElseStartupApp)
{
    const auto both = Load(std::string("{") + kRuntime + R"(, "platform": {"uuid": "p", "url": "https://u/",
        "providerUrl": "https://p/", "defaultSnapshotHandler": true},
        "startup_app": {"uuid": "s", "permissions": {"a": true}}})");
    ASSERT_TRUE(m_loaded) << WideToUTF8(m_error);
    EXPECT_TRUE(both->IsPlatform());
    EXPECT_TRUE(both->IsDefaultSnapshotHandler());
    EXPECT_EQ(both->GetUuid(), L"p");
    // providerUrl goes before url when a platform block has both.
    EXPECT_EQ(both->GetAppUrl(), L"https://p/");
    EXPECT_FALSE(both->HasPermissions());
    EXPECT_FALSE(both->HasEffectivePermissions());

    const auto startup = Load(std::string("{") + kRuntime + R"(, "platform": "p",
        "startup_app": {"uuid": "s", "url": "https://u/", "permissions": {"a": true}, "enableAppLogging": "false",
                        "reportErrorUrl": "https://e/", "disableErrorReporting": true, "minimumQELVersion": "9.1",
                        "apiDiagnostics": true, "securityPermissionsMoreInfoUrl": "https://m/"}})");
    ASSERT_TRUE(m_loaded) << WideToUTF8(m_error);
    EXPECT_FALSE(startup->IsPlatform());
    EXPECT_EQ(startup->GetUuid(), L"s");
    EXPECT_EQ(startup->GetAppUrl(), L"https://u/");
    // The manifest holds the text "false", not a boolean, so logging keeps its default and stays
    // on.
    EXPECT_TRUE(startup->GetEnableAppLogging());
    EXPECT_TRUE(startup->HasEffectivePermissions());
    EXPECT_EQ(startup->GetEffectivePermissions(), startup->GetPermissions());
    EXPECT_EQ(startup->GetReportErrorUrl(), L"https://e/");
    EXPECT_TRUE(startup->GetDisableErrorReporting());
    EXPECT_EQ(startup->GetMinimumQelVersion(), L"9.1");
    EXPECT_TRUE(startup->GetApiDiagnostics());
    EXPECT_EQ(startup->GetSecurityPermissionsMoreInfoUrl(), L"https://m/");

    // Permissions of a platform block count as effective too; the first manifest had none in its
    // platform block.
    const auto platform = Load(std::string("{") + kRuntime + R"(, "platform": {"permissions": {"b": 1}}})");
    EXPECT_TRUE(platform->HasPermissions());
    EXPECT_TRUE(platform->HasEffectivePermissions());
    EXPECT_EQ(platform->GetEffectivePermissions(), platform->GetPermissions());
}

// The name is known only after parsing, while the configuration was created with the unnamed
// directory, so the load has to switch directories. The two long names have 32 and 33 characters,
// on either side of the limit.
TEST_F(AppConfigTest, AValidNameMovesTheInstallDirectory)
{
    const struct {
        std::wstring name;
        bool moves;
    } cases[] = {
        {L"My App", true},
        {L"a2345678901234567890123456789012", true},
        {L"a23456789012345678901234567890123", false},
        {L"My.App", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUTF8(c.name));
        const auto config =
            Load(std::string("{") + kRuntime + R"(, "startup_app": {"name": ")" + WideToUTF8(c.name) + "\"}}");
        ASSERT_TRUE(m_loaded) << WideToUTF8(m_error);
        const std::wstring url = config->GetAppConfigUrl().GetUrl();
        // A name unfit for a folder is still reported in full and does not fail the load; only the
        // directory ignores it.
        EXPECT_EQ(config->GetName(), c.name);
        EXPECT_EQ(config->GetCachedConfigPath(),
            (c.moves ? QEL::GetNamedAppInstallDirectory(url, c.name) : QEL::GetAppInstallDirectory(url))
                .Append("config.json"));
    }
    // Spells out the folder name once, because the loop takes its expected paths from the same
    // function the configuration may use.
    EXPECT_EQ(
        QEL::GetNamedAppInstallDirectory(L"u", L"My App").BaseName().AsUTF8(), "My_App_" + QEL::HashAppConfigUrl(L"u"));
}

// With enableAppLogging off, the whole logManagement object is skipped, so the second row reports
// it as disabled with no key. In the third row the blank key refuses local encryption alone: log
// management itself stays enabled.
TEST_F(AppConfigTest, LogManagementIsReadOnlyWithLoggingOn)
{
    const struct {
        const char* block;
        bool enabled;
        std::wstring key;
        bool localEncryption;
    } cases[] = {
        {R"({"logManagement": {"enabled": true, "enableLocalAppLogEncryption": true, "encryptionKey": "K",
             "url": "https://l/"}})",
            true, L"K", true},
        {R"({"enableAppLogging": false, "logManagement": {"enabled": true, "encryptionKey": "K"}})", false, L"", false},
        {R"({"logManagement": {"enabled": true, "enableLocalAppLogEncryption": true, "encryptionKey": ""}})", true, L"",
            false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block);
        TestSupport::TestLog log;
        const auto config = Load(std::string("{") + kRuntime + ", \"startup_app\": " + c.block + "}");
        ASSERT_TRUE(m_loaded) << WideToUTF8(m_error);
        EXPECT_EQ(config->GetLogManagementEnabled(), c.enabled);
        EXPECT_EQ(config->GetLogManagementEncryptionKey(), c.key);
        EXPECT_EQ(config->GetEnableLocalAppLogEncryption(), c.localEncryption);
        // The first row is the one with a url and also the one with local encryption, so that flag
        // doubles as the sign that a url is expected.
        EXPECT_EQ(config->GetLogManagementUrl(), c.localEncryption ? L"https://l/" : L"");
        EXPECT_EQ(log.Count("Not parsing log management config because 'enableAppLogging' wasn't set to true"),
            config->GetEnableAppLogging() ? 0 : 1);
        // True for the third row only. The second row has no local encryption either, but its
        // object is never read and so gives no message.
        EXPECT_EQ(log.Count("Not enabling local encryption because 'encryptionKey' wasn't set or is blank"),
            c.enabled && !c.localEncryption ? 1 : 0);
    }
}

// Complements the earlier tests of empty and mistyped values: here each given value is usable and
// replaces its default.
TEST_F(AppConfigTest, SupportInformationAndItsLogLines)
{
    TestSupport::TestLog log;
    const auto config = Load(std::string("{") + kRuntime + R"(, "supportInformation": {"company": "C",
        "email": "a@b.example", "forwardErrorReports": true, "enableErrorReporting": false,
        "moreInfoUrl": "https://m/"}})");
    ASSERT_TRUE(m_loaded) << WideToUTF8(m_error);
    EXPECT_EQ(config->GetSupportCompany(), L"C");
    EXPECT_EQ(config->GetSupportEmail(), L"a@b.example");
    EXPECT_FALSE(config->IsDefaultSupportEmail());
    EXPECT_TRUE(config->GetForwardErrorReports());
    EXPECT_EQ(config->GetSupportMoreInfoUrl(), L"https://m/");
    // The switch is logged as 0 or 1, not as a word.
    EXPECT_EQ(log.Count("VERBOSE | \t\tenableErrorReporting : 0"), 1);

    // Writing the default address into the manifest gives the same answer as leaving it out, so
    // the check looks at the address and not at whether the key was present.
    EXPECT_TRUE(Load(std::string("{") + kRuntime + R"(, "supportInformation": {"email": "support@cvn.corvane"}})")
                    ->IsDefaultSupportEmail());
}

TEST_F(AppConfigTest, TheLoggedJsonIsTheWholeObjectIndented)
{
    // Enough members to be written in many pieces, with text beyond ASCII,
    // characters that need escapes and one long text.
    std::string json =
        std::string("{") + kRuntime + R"(, "long": ")" + std::string(70000, 'x') + R"(", "appAssets": [)";
    for (int i = 0; i < 2000; ++i) {
        // The number sets the entries apart, so a lost, repeated or swapped piece of the output
        // cannot go unnoticed. The escapes reach the file undecoded, and the parser turns them
        // into real characters that the writer has to handle again.
        json += (i == 0 ? "" : ",") + std::string(R"({"alias": "caf\u00e9 \u2603 \"q\"\n)") + std::to_string(i) +
            R"(", "size": 1.5, "mandatory": true, "platforms": ["mac", null]})";
    }
    json += "]}";
    const std::filesystem::path path = m_folder.Path() / "app.json";
    TestSupport::WriteFileText(path, json);
    const auto config = Create(path.string());
    TestSupport::TestLog log;
    // The helper of the fixture passes false, so the file is written by hand above and loaded here
    // with true, which puts the manifest's JSON in the log.
    ASSERT_TRUE(config->Load(m_error, true)) << WideToUTF8(m_error);

    // The expected text comes from parsing the same manifest and writing it in one go. Comparing
    // with the file's own text would not work, since the log shows it indented.
    const util::ValueOrError<Base::QelValue::Dict> parsed = Base::ParseJsonDict(UTF8ToWide(json));
    ASSERT_TRUE(parsed.has_value());
    const std::string expected = Line(config, "VERBOSE",
        "JSON from " + WideToUTF8(config->GetAppConfigUrl().GetUrl()) + ":\n" +
            WideToUTF8(Base::WriteJson(parsed.get_value(), true)) + "\n");
    // Looks for the whole message as one unbroken stretch. A prefix or line break between two
    // written pieces would make the search fail.
    EXPECT_NE(log.Contents().find(expected), std::string::npos);
}

TEST_F(AppConfigTest, TheManifestDocumentReadsTheLoadedTextOrFailsAsItsReaderDoes)
{
    std::unique_ptr<App::AppManifest> manifest;
    {
        // The inner block ends the configuration's life while the manifest lives on, so the checks
        // after it would catch a document that points into its configuration.
        const auto config = Load(std::string("{") + kRuntime + R"(, "platform": {"name": "One", "uuid": "u-1"},
            "fallbackManifests": [{"manifest": "https://f.example.com/app.json"}]})");
        ASSERT_TRUE(m_loaded) << WideToUTF8(m_error);
        manifest = config->GetAppManifest();
    }
    // The document stands on its own once the configuration is gone.
    ASSERT_NE(manifest, nullptr);
    EXPECT_EQ(manifest->GetName().get_value(), L"One");
    EXPECT_EQ(manifest->GetUuid().get_value(), L"u-1");
    ASSERT_EQ(manifest->GetFallbackManifestURLs().size(), 1u);
    EXPECT_EQ(manifest->GetFallbackManifestURLs()[0].spec(), "https://f.example.com/app.json");

    TestSupport::TestLog log;
    const auto broken = Load("[1]");
    ASSERT_FALSE(m_loaded);
    EXPECT_EQ(broken->GetAppManifest(), nullptr);
    // The reason is logged exactly once, counting the failed load and the request for the document
    // together.
    EXPECT_EQ(log.Count("MANIFEST | Manifest JSON is not a dictionary but a list"), 1);
}

// The value is normalised before it is compared or recorded. None of the rows fails the load: an
// unusable value is logged and ignored, and the configuration then has an empty override URL and
// directory.
TEST_F(AppConfigTest, AnOverrideManifestUrlIsRecordedOnlyWhenItNamesAnotherManifest)
{
    // Names the very manifest that Load writes, but with the scheme in capitals, so a plain
    // comparison of texts would take it for another one.
    const std::string self = "FILE://" + (m_folder.Path() / "app.json").string();
    const struct {
        std::string value;
        std::string line;  // the last VERBOSE message about the key
        std::wstring recorded;
    } cases[] = {
        {"5", "overrideConfigUrl must be a string.", L""},
        {"\"\"", "\tUnable to normalize , ignoring it.", L""},
        {"\"" + self + "\"", "\tSpecified overrideConfigUrl is the app currently loading, nothing to do.", L""},
        {"\"cvns://other.example.com/app.json?$$a=1\"", "\toverrideConfigUrl : cvns://other.example.com/app.json?$$a=1",
            L"https://other.example.com/app.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        TestSupport::TestLog log;
        const auto config = Load(std::string("{") + kRuntime + ", \"overrideConfigUrl\": " + c.value + "}");
        ASSERT_TRUE(m_loaded) << WideToUTF8(m_error);
        // The last row logs the value as written in the manifest, with cvns and "$$a=1", while the
        // recorded URL has https and no parameter.
        EXPECT_EQ(log.Count("VERBOSE | " + c.line), 1);
        EXPECT_EQ(config->HasOverrideConfigUrl(), !c.recorded.empty());
        EXPECT_EQ(config->GetOverrideConfigUrl(), c.recorded);
        // The override's folder is derived from the recorded URL, so it is the one that
        // application would use when started directly under that URL.
        EXPECT_EQ(config->GetOverrideAppDirectory(),
            c.recorded.empty() ? Base::FilePath() : QEL::GetAppInstallDirectory(c.recorded));
    }
}

}  // namespace
