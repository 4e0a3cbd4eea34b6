// The requested permissions of a manifest against a policy and against the
// permissions stored for the manifest URL in the real state cache.

#include "CorvaneApp/PermissionsResolverImpl.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "AppObjectHost.h"
#include "JsonDict.h"
#include "TestLog.h"

namespace {

using Permissions::PermissionsCollection;
using TestSupport::JsonDict;

// A policy source that answers every API (no set), the set, or null, and
// counts the questions.
class ScriptedPolicy : public Permissions::PermissionsPolicyResolver {
public:
    // The outer optional empty means the policy cannot be resolved, the inner one empty means
    // every API is allowed, and text is the JSON of the granted set. The counter belongs to the
    // test, because the resolver takes ownership of this object and the test cannot ask it
    // afterwards.
    ScriptedPolicy(std::optional<std::optional<std::wstring>> answer, int* asked) : m_answer(answer), m_asked(asked) { }
    std::unique_ptr<const TrustedApp::AllowedApis> ResolvePermissionsPolicy(
        std::shared_ptr<const IAppConfig>) const override
    {
        // The method is const, so the count goes through the pointer to the test's variable.
        ++*m_asked;
        if (!m_answer) {
            return nullptr;
        }
        // An empty optional passed on here makes AllowsAllApis answer true; a set makes the
        // resolver compare entry by entry.
        return std::make_unique<TrustedApp::AllowedApisImpl>(
            *m_answer ? std::optional(Permissions::ReadPermissions(JsonDict(**m_answer))) : std::nullopt);
    }

private:
    const std::optional<std::optional<std::wstring>> m_answer;
    int* m_asked;
};

TEST(PermissionsResolverTest, GrantedAmbiguousAndUndecidedFollowThePolicyAndTheStoredPermissions)
{
    // A typed empty value is needed: it becomes a filled outer optional around an empty inner one.
    // A bare std::nullopt in the table would leave the outer one empty and mean failure instead.
    const std::optional<std::wstring> all;
    const std::optional<std::optional<std::wstring>> failed;
    const struct {
        const char* name;
        std::wstring requested;
        std::optional<std::optional<std::wstring>> policy;
        std::wstring stored;
        std::wstring granted;
        std::wstring ambiguous;
        std::wstring undecided;
        bool asked;
        std::string line;
    } cases[] = {
        {"nothing requested", LR"({"System": 5})", all, L"{}", L"{}", L"{}", L"{}", false,
            "SBD | Application did not request permissions to secure APIs."},
        {"every API allowed", LR"({"System": {"a": true, "b": false}})", all, LR"({"System": {"a": false}})",
            LR"({"System": {"a": true, "b": false}})", L"{}", L"{}", true, "SBD | All permissions granted"},
        {"a grant without properties decides openUrlWithBrowser",
            LR"({"System": {"openUrlWithBrowser": {"enabled": true, "protocols": ["mailto"]}}})",
            LR"({"System": {"openUrlWithBrowser": true}})", L"{}", LR"({"System": {"openUrlWithBrowser": true}})",
            L"{}", L"{}", true, "SBD | All permissions covered by the policy."},
        {"list and dictionary forms do not match", LR"({"System": ["a"]})", LR"({"System": {"a": true}})", L"{}",
            LR"({"System": {"a": true}})", LR"({"System": ["a"]})", LR"({"System": ["a"]})", true,
            "SBD | Using permissions policy: "},
        {"a stored disabled entry decides", LR"({"System": {"a": true}})", LR"({"Other": ["x"]})",
            LR"({"System": {"a": false}})", LR"({"Other": ["x"]})", LR"({"System": {"a": true}})", L"{}", true,
            "SBD | Using permissions policy: "},
        {"no policy, nothing stored", LR"({"System": {"a": true, "b": false}})", failed, L"{}", L"{}",
            LR"({"System": {"a": true}})", LR"({"System": {"a": true}})", true,
            "SBD | Failed to resolve permissions policy."},
    };
    // Each case builds its own host, so a stored entry cannot leak into the next case although all
    // use the same URL.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::AppObjectHost host;
        const std::wstring url = L"https://apps.test/app.json";
        const auto app = host.MakeFromText(url,
            LR"({"runtime": {"version": "20.0.0.0"}, "startup_app": {"name": "a",
            "permissions": )" +
                c.requested + L"}}");
        // Stored before the resolver runs, since the second pass reads the entry during the call.
        host.host.cache->SetAllowedApis(url, JsonDict(c.stored));
        int asked = 0;
        const Permissions::PermissionsResolverImpl resolver(
            host.host.cache.get(), std::make_unique<ScriptedPolicy>(c.policy, &asked));

        // Created after the setup, right before the call whose lines are counted.
        TestSupport::TestLog log;
        const auto result = resolver.ResolvePermissions(app->GetAppConfig());
        EXPECT_EQ(PermissionsCollection::ToDict(result.granted), JsonDict(c.granted));
        EXPECT_EQ(PermissionsCollection::ToDict(result.ambiguous), JsonDict(c.ambiguous));
        EXPECT_EQ(PermissionsCollection::ToDict(result.undecided), JsonDict(c.undecided));
        // Zero is expected only for the case with nothing readable requested, which shows that the
        // resolver returns before it asks for a policy.
        EXPECT_EQ(asked, c.asked ? 1 : 0);
        // The expected text for a used policy stops before the printed set.
        EXPECT_EQ(log.Count(c.line), 1);
        // The stored entry must come out unchanged, because resolving only reads the cache.
        EXPECT_EQ(host.host.cache->GetAllowedApis(url), JsonDict(c.stored));
    }
}

}  // namespace
