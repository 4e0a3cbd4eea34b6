// The secure-by-default gate in an application's load, over the real state
// cache and the desktop owner's policies, default and trusted legacy apps.

#include "CorvaneApp/SecureByDefault.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "App/AppConfigUrl.h"
#include "App/ResourceFactory.h"
#include "Config/MasterConfigKeys.h"

#include "AppObjectHost.h"
#include "FileText.h"
#include "JsonDict.h"
#include "RecordingAnalytics.h"
#include "ScriptedRuntimeManager.h"
#include "TestLog.h"

namespace {

using TestSupport::JsonDict;

// Connects the host's isAppSecure hook to a real gate, so a test loads an application with Launch
// and then inspects its permissions, the saved cache file, the log lines or the recorded events.
class SecureByDefaultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The factory given to the gate takes its configuration and cache from this binding, so
        // the gate works on the same objects the tests change and inspect.
        ResourceFactory::BindMainObject(
            ResourceFactory::MainObjectResources{.masterConfig = [this] { return &m_host.masterConfig; },
                .registry = {},
                .cache = [this] { return m_host.host.cache; },
                .messageSender = {}});
        m_host.SetRuntimeManager(m_manager);
        // Keeps the gate from creating the app-directory retriever and its URL fetcher.
        m_host.masterConfig.Set(MasterConfigKeys::kDisableGAL, true);
        m_host.desktopOwnerSettings.document = Base::QelValue::Dict();
        // The policy applies to every URL and grants only System.a, so a request for System.b is
        // what it leaves open.
        m_host.desktopOwnerSettings.policies->Update(
            JsonDict(LR"({"p": {"urls": ["<all_urls>"], "permissions": {"System": {"a": true}}}})"));
        m_host.host.isAppSecure = [this](std::shared_ptr<CorvaneApp> app, std::shared_ptr<IAppConfig> appConfig) {
            // A fresh gate per check, since reason, granted and ambiguous would otherwise carry
            // over from the application before.
            QEL::Security::SecureByDefault gate(L"https://dos.test/dos.json", &m_host.desktopOwnerSettings,
                &m_resources, {}, [this] { return m_analytics; });
            return gate.IsSecure(std::move(app), std::move(appConfig));
        };
    }
    // The bound functions capture this fixture, so the binding must not outlive it.
    void TearDown() override { ResourceFactory::BindMainObject(std::nullopt); }

    // Loads the application of the manifest through the gate; the
    // application, launched.
    std::shared_ptr<CorvaneApp> Launch(
        const std::wstring& url, const std::wstring& version, const std::optional<std::wstring>& requested)
    {
        // Left open after the name so that the permissions can be added; without a request the key
        // is missing altogether, which differs from an empty request. The closing braces follow
        // when the application is made.
        std::wstring manifest = LR"({"runtime": {"version": ")" + version + LR"("}, "startup_app": {"name": "a")";
        if (requested) {
            manifest += L", \"permissions\": " + *requested;
        }
        const auto app = m_host.MakeFromText(url, manifest + L"}}");
        // Cleared so that the single report expected below belongs to this load, even when a test
        // launches several applications.
        m_host.reports.clear();
        m_host.Load(app);
        EXPECT_EQ(m_host.reports.size(), 1u);
        // The emptiness test comes first because back() on an empty vector is undefined and
        // EXPECT_EQ above does not stop the function.
        EXPECT_TRUE(!m_host.reports.empty() && m_host.reports.back().launched);
        return app;
    }

    // The entry of "allowedApis" in the saved state cache for the URL.
    std::optional<Base::QelValue::Dict> SavedAllowedApis(const std::wstring& url) const
    {
        // Reads the file instead of asking the cache object, so the tests see what was really
        // saved. A missing file, a missing "allowedApis" and a missing entry all give none, while
        // a saved empty entry gives an empty dictionary.
        const std::filesystem::path file = m_host.DataFolder() / "cache.dat";
        if (!std::filesystem::exists(file)) {
            return std::nullopt;
        }
        const Base::QelValue::Dict saved = JsonDict(UTF8ToWide(TestSupport::ReadFileText(file)));
        const Base::QelValue::Dict* allowed = saved.FindDict(L"allowedApis");
        // Entries are keyed by "app_" and the hash of the manifest URL, not by the URL itself.
        const Base::QelValue::Dict* entry =
            allowed ? allowed->FindDict(L"app_" + QEL::HashAppConfigUrlWide(url)) : nullptr;
        return entry ? std::optional(*entry) : std::nullopt;
    }

    TestSupport::AppObjectHost m_host;
    ResourceFactory m_resources;
    std::shared_ptr<TestSupport::RecordingAnalytics> m_analytics = std::make_shared<TestSupport::RecordingAnalytics>();
    std::shared_ptr<TestSupport::ScriptedRuntimeManager> m_manager =
        std::make_shared<TestSupport::ScriptedRuntimeManager>();
};

// Each case requests a and b. The policy settles a, so the outcome turns on b, which an earlier
// allowance, the localhost rule or the configured default decides in that order, except that
// "deny" first wipes the earlier allowance.
TEST_F(SecureByDefaultTest, GrantsThePolicyAndWhatTheDefaultOrEarlierAllowancesSettle)
{
    const std::wstring requested = LR"({"System": {"a": true, "b": true}})";
    const std::wstring both = requested;
    const std::wstring policyOnly = LR"({"System": {"a": true}})";
    // The part beyond the policy, and so all that an allowance may save; a must not appear in the
    // entry.
    const std::wstring ambiguousOne = LR"({"System": {"b": true}})";
    const struct {
        const char* name;
        std::wstring url;
        std::wstring defaultPermission;
        bool localhostTrusted;
        std::optional<std::wstring> storedBefore;
        std::wstring granted;
        // None: nothing saved for the URL.
        std::optional<std::wstring> saved;
        // The reason's log line; none when the decision logs none.
        std::optional<std::string> reason;
    } cases[] = {
        {"an earlier allowance decides under prompt", L"https://apps.test/a.json", L"prompt", true, ambiguousOne, both,
            ambiguousOne, std::nullopt},
        {"prompt", L"https://apps.test/a.json", L"prompt", true, std::nullopt, policyOnly, L"{}", std::nullopt},
        {"a capitalised Allow is no allow", L"https://apps.test/a.json", L"Allow", true, std::nullopt, policyOnly,
            L"{}", std::nullopt},
        {"allow", L"https://apps.test/a.json", L"allow", true, std::nullopt, both, ambiguousOne,
            "VERBOSE | SBD: Not in trusted legacy app list. Allowed by Desktop Owner Settings"},
        {"deny empties the earlier allowance before resolving", L"https://apps.test/a.json", L"deny", true,
            ambiguousOne, policyOnly, L"{}",
            "VERBOSE | SBD: Not in trusted legacy app list. Denied by Desktop Owner Settings"},
        {"localhost", L"http://localhost/a.json", L"prompt", true, std::nullopt, both, ambiguousOne,
            "VERBOSE | SBD: Not in trusted legacy app list. Allowed because app config domain is localhost"},
        {"127.0.0.1 is no localhost", L"http://127.0.0.1/a.json", L"prompt", true, std::nullopt, policyOnly, L"{}",
            std::nullopt},
        {"localhost not trusted", L"http://localhost/a.json", L"prompt", false, std::nullopt, policyOnly, L"{}",
            std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one host and mostly one URL, so both the file and the cache in memory
        // are emptied before each.
        std::filesystem::remove(m_host.DataFolder() / "cache.dat");
        m_host.host.cache->ClearAllAllowedApis();
        if (c.storedBefore) {
            m_host.host.cache->SetAllowedApis(c.url, JsonDict(*c.storedBefore));
        }
        m_host.masterConfig.Set(MasterConfigKeys::kSecureAPIDefaultPermission, c.defaultPermission);
        // Set before the launch, because the gate reads both values while it decides.
        m_host.masterConfig.Set(MasterConfigKeys::kEnableSBDLocalhostTrusted, c.localhostTrusted);
        TestSupport::TestLog log;
        const auto app = Launch(c.url, L"20.0.0.0", requested);
        EXPECT_EQ(app->GetPermissions(), JsonDict(c.granted));
        EXPECT_EQ(SavedAllowedApis(c.url), c.saved ? std::optional(JsonDict(*c.saved)) : std::nullopt);
        // Counts by the common beginning, so a reason logged where none is expected fails the case
        // too.
        EXPECT_EQ(log.Count("VERBOSE | SBD: "), c.reason ? 1 : 0);
        if (c.reason) {
            EXPECT_EQ(log.Count(*c.reason), 1);
        }
        // SbdAction writes this line as soon as it starts, so its absence shows that the earlier
        // allowance settled the request before the default was consulted. The "deny" case also has
        // an earlier allowance but still expects the line, because the entry was emptied before
        // resolving.
        EXPECT_EQ(log.Count("SBD | bIsLocalhostTrusted" + std::string(c.localhostTrusted ? "1" : "0")),
            c.storedBefore && c.defaultPermission == L"prompt" ? 0 : 1);
    }
}

TEST_F(SecureByDefaultTest, ExemptApplicationsKeepTheirPermissionsAndNothingIsStored)
{
    m_host.desktopOwnerSettings.document =
        JsonDict(LR"({"trustedLegacyApps": ["https://legacy.test/*", "https://other.test/*"]})");
    // With "deny" a gated application would get an empty entry saved, so finding none below proves
    // that the exemption is tested before the default is applied.
    m_host.masterConfig.Set(MasterConfigKeys::kSecureAPIDefaultPermission, L"deny");
    const std::wstring requested = LR"({"System": {"b": true}})";
    const struct {
        const char* name;
        std::wstring url;
        std::wstring version;
        std::optional<std::wstring> requested;
    } cases[] = {
        {"no requested permissions", L"https://apps.test/a.json", L"20.0.0.0", std::nullopt},
        {"runtime below 20", L"https://apps.test/a.json", L"19.9.9.9", requested},
        {"trusted legacy app", L"https://legacy.test/app.json", L"20.0.0.0", requested},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TestLog log;
        const auto app = Launch(c.url, c.version, c.requested);
        // Empty because the gate did not write to the application; not even the policy's System.a
        // was added.
        EXPECT_TRUE(app->GetPermissions().empty());
        EXPECT_EQ(SavedAllowedApis(c.url), std::nullopt);
        // Neither the resolver nor SbdAction may have run, as both log under this category.
        EXPECT_EQ(log.Count("SBD | "), 0);
    }
}

TEST_F(SecureByDefaultTest, TheDecisionIsReportedAsOneSecureByDefaultEvent)
{
    // The pattern does not match the launched URL, so the reason opens with the "Not in" half.
    m_host.desktopOwnerSettings.document = JsonDict(LR"({"trustedLegacyApps": ["https://legacy.test/*"]})");
    m_host.masterConfig.Set(MasterConfigKeys::kSecureAPIDefaultPermission, L"allow");
    const std::wstring url = L"https://apps.test/sbd.json";
    // Requests only b, which the policy does not grant, so the decision falls to the "allow"
    // default and the second half of the reason is added.
    const auto app = Launch(url, L"20.0.0.0", LR"({"System": {"b": true}})");
    const std::vector<AnalyticsEvent> events = m_analytics->Events();
    // An assertion rather than an expectation, because events[0] is read next.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].GetType(), L"secureByDefault");
    // Compares the whole payload, so a key added to or dropped from the event fails here and must
    // be changed in both places.
    EXPECT_EQ(events[0].GetPayload(),
        Base::QelValue::Dict()
            .Set(L"isSecure", true)
            .Set(L"reason", L"Not in trusted legacy app list. Allowed by Desktop Owner Settings")
            .Set(L"elapsedTime", 0)
            .Set(L"isDosAvailable", true)
            .Set(L"dosUrl", L"https://dos.test/dos.json")
            .Set(L"dosWhiteListObj", L"")
            .Set(L"dosTrustedLegacyApps", Base::QelValue::List().Append(L"https://legacy.test/*"))
            .Set(L"dosApplicationSettings", L"{}")
            .Set(L"manifestUrl", url)
            .Set(L"appConfig",
                LR"({"runtime": {"version": "20.0.0.0"}, "startup_app": {"name": "a", "permissions": {"System": {"b": true}}}})")
            .Set(L"runtimeVersion", L"20.0.0.0")
            .Set(L"appRequestsPermissions", true));
}

TEST_F(SecureByDefaultTest, AMissingApplicationOrConfigurationIsRefused)
{
    const auto app = m_host.MakeFromText(L"https://apps.test/a.json", LR"({"runtime": {"version": "20.0.0.0"}})");
    TestSupport::TestLog log;
    // One round passes only the configuration and the other only the application, so each null
    // check is exercised alone.
    for (const bool withApp : {false, true}) {
        // Built without an analytics provider, which leaves the log as the only trace of an
        // attempted event.
        QEL::Security::SecureByDefault gate(L"", &m_host.desktopOwnerSettings, &m_resources);
        EXPECT_FALSE(gate.IsSecure(withApp ? app : nullptr, withApp ? nullptr : app->GetAppConfig()));
    }
    EXPECT_EQ(log.Count("SBD | Nullptr encountered"), 2);
    // The refusal returns before the event is built, so even the line about an event that is not
    // queued must be absent.
    EXPECT_EQ(log.Count("Not queuing analytics event"), 0);
}

}  // namespace
