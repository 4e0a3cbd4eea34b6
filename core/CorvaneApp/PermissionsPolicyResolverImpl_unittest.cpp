// The permissions policy of an application from the desktop owner's policies,
// the manifest's trusted-app configurations (signed at test time under the
// maker's test identity and served over HTTPS), an app-directory record and
// the default policy.

#include "CorvaneApp/PermissionsPolicyResolverImpl.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Utils/Base/TextConversions.h"
#include "platform/Http/HttpTransport.h"

#include "AppObjectHost.h"
#include "JsonDict.h"
#include "SignatureTestSuite.h"
#include "TestLog.h"

namespace {

using TestSupport::JsonDict;

// An app-directory record source that answers the test's dictionary.
class DirectoryRecord : public GlobalAllowedList {
public:
    explicit DirectoryRecord(Base::QelValue::Dict permissions) : m_permissions(std::move(permissions)) { }
    // Gives the same record for any application, as a copy, so it can be asked repeatedly.
    Base::QelValue::Dict RequestPermissions(std::shared_ptr<const IAppConfig>) override { return m_permissions; }

private:
    Base::QelValue::Dict m_permissions;
};

// Runs the resolver against a real application object whose signed manifest comes over HTTPS, with
// policies and a directory record set by each row.
class PermissionsPolicyResolverTest : public TestSupport::SignatureTestSuite {
protected:
    void SetUp() override
    {
        SignatureTestSuite::SetUp();
        // The manifest is fetched over HTTPS, which needs the test server's CA to be accepted.
        Platform::HttpTransport::SetCaFileForTesting(s_server->CaFile());
    }
    // Cleared because the setting is static and would carry over into other tests.
    void TearDown() override { Platform::HttpTransport::SetCaFileForTesting({}); }

    // Builds the feature in its "given" form, which lists permissions; the rows write the "all"
    // form out themselves.
    static std::string Given(const std::string& permissions)
    {
        return TrustedAppFeature("allowedAPIs", R"({"type": "given", "permissions": )" + permissions + "}");
    }
};

// Each row sets up the sources, resolves once and checks both the answer and the log, which shows
// the path taken.
TEST_F(PermissionsPolicyResolverTest, TheFirstSourceThatAnswersDecides)
{
    const std::string url = s_server->HttpsUrl("/files/policy.json");
    // No manifest is served here; a configuration made for this URL must be passed over.
    const std::string other = s_server->HttpsUrl("/files/other.json");
    const std::string resolving = "SBD | Resolving persmissions for '" + url + "'";
    // Policy "p" matches the server's address but defines no permissions, so its rows expect
    // neither a "No matching" line nor a decision from it. In the directory row "Bad": 5 is no set
    // of permissions and is missing from the answer. The two rows with a default of {"System":
    // ["d"]} differ in the record: an empty one leaves the default in force, a filled one wins
    // over it.
    const struct {
        const char* name;
        std::wstring policies;
        std::vector<std::string> configurations;
        // The app-directory record; none: the directory is not asked.
        std::optional<std::wstring> directory;
        // None: every API.
        std::optional<std::wstring> answer;
        // The complete output of the resolver's channel in order, not a selection.
        std::vector<std::string> lines;
    } cases[] = {
        {"matching policy with permissions",
            LR"({"*://127.0.0.1/*": {"permissions": {"System": ["a"]}}, "default": {"permissions": {}}})",
            {TrustedAppConfiguration(url, TrustedAppFeature("allowedAPIs", R"({"type": "all"})"))}, L"{}",
            LR"({"System": ["a"]})", {resolving, "SBD | Using DOS permissions policy."}},
        {"a default with permissions skips the trusted-app configurations",
            LR"({"p": {"urls": ["*://127.0.0.1/*"]}, "default": {"permissions": {"System": ["d"]}}})",
            {TrustedAppConfiguration(url, TrustedAppFeature("allowedAPIs", R"({"type": "all"})"))}, L"{}",
            LR"({"System": ["d"]})", {resolving, "SBD | Using DOS default permissions policy."}},
        {"a directory record wins over the default",
            LR"({"p": {"urls": ["*://127.0.0.1/*"]}, "default": {"permissions": {"System": ["d"]}}})", {},
            LR"({"System": {"g": true}, "Bad": 5})", LR"({"System": {"g": true}})",
            {resolving, "SBD | Using GAL permissions policy."}},
        {"the second of two configurations covers the URL", L"{}",
            {TrustedAppConfiguration(other, Given(R"({"System": ["first"]})")),
                TrustedAppConfiguration(url, Given(R"({"System": ["second"]})"))},
            L"{}", LR"({"System": ["second"]})",
            {resolving, "SBD | No matching DOS persmission policy.",
                "SBD | 'trustedAppConfig' defined set of permissions.",
                "SBD | Using 'trustedAppConfig' permissions policy."}},
        {"a configuration granting every API", L"{}",
            {TrustedAppConfiguration(url, TrustedAppFeature("allowedAPIs", R"({"type": "all"})"))}, L"{}", std::nullopt,
            {resolving, "SBD | No matching DOS persmission policy.",
                "SBD | 'trustedAppConfig' granted all permissions.",
                "SBD | Using 'trustedAppConfig' permissions policy."}},
        {"no configuration has the feature", L"{}",
            {TrustedAppConfiguration(url, TrustedAppFeature("licenses", R"(["c"])"))}, std::nullopt, L"{}",
            {resolving, "SBD | No matching DOS persmission policy.", "SBD | No valid 'allowedAPIs' entry.",
                "SBD | Skipping GAL fetching, GAL retrievier disabled", "SBD | Couldn't get default DOS policy."}},
        {"the directory switched off, nothing else", L"{}", {}, std::nullopt, L"{}",
            {resolving, "SBD | No matching DOS persmission policy.", "SBD | No valid 'trustedAppConfig' entry.",
                "SBD | Skipping GAL fetching, GAL retrievier disabled", "SBD | Couldn't get default DOS policy."}},
        {"an empty directory record counts as none", LR"({"default": {}})", {}, L"{}", L"{}",
            {resolving, "SBD | No matching DOS persmission policy.", "SBD | No valid 'trustedAppConfig' entry.",
                "SBD | DOS default policy does not define permissions."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Left without its closing brace so that the signed configurations can be added as a
        // further member.
        std::string manifest = R"({"runtime": {"version": "20.1.1.1"})";
        if (!c.configurations.empty()) {
            manifest += ", " + SignedTrustedAppConfigs(c.configurations);
        }
        TestSupport::WriteFileText(s_server->FilesFolder() / "policy.json", manifest + "}");
        // A new host for each row keeps one row's policies from reaching the next.
        TestSupport::AppObjectHost host;
        host.desktopOwnerSettings.policies->Update(JsonDict(c.policies));
        const auto app = host.Make(UTF8ToWide(url));
        // Without a configuration the resolver would take its assertion path and the row would
        // prove nothing.
        ASSERT_TRUE(app->GetAppConfig());
        // A record of {} and no record are different cases. The first passes a source that answers
        // with nothing, and no line is logged for it; the second passes null, and the skipping is
        // logged.
        const Permissions::PermissionsPolicyResolverImpl resolver(host.desktopOwnerSettings.GetDosReader(),
            c.directory ? std::make_unique<DirectoryRecord>(JsonDict(*c.directory)) : nullptr);

        // Opened after construction, so that only what the resolver logs is compared.
        TestSupport::TestLog log;
        const auto answer = resolver.ResolvePermissionsPolicy(app->GetAppConfig());
        ASSERT_TRUE(answer);
        // A row without an answer stands for every API, hence the negation.
        EXPECT_EQ(answer->AllowsAllApis(), !c.answer);
        if (c.answer) {
            // Stops the test before an absent set would be dereferenced below.
            ASSERT_TRUE(answer->GetGivenPermissions());
            // Compared as dictionaries, so the expected value can be written as JSON.
            EXPECT_EQ(Permissions::PermissionsCollection::ToDict(*answer->GetGivenPermissions()), JsonDict(*c.answer));
        }
        std::vector<std::string> lines;
        for (const std::string& message : log.Messages()) {
            // True only if the message starts with the channel's prefix; lines of other channels
            // are dropped.
            if (message.rfind("SBD | ", 0) == 0) {
                lines.push_back(message);
            }
        }
        // Comparing the whole list also proves what did not happen. When the matching policy
        // decides, just two lines are expected, so a later source that logged anything would fail
        // the row.
        EXPECT_EQ(lines, c.lines);
    }
}

}  // namespace
