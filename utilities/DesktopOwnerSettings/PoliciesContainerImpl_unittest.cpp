/*
 * Tests the container together with real PolicyImpl objects built from JSON, so the search order
 * and the pattern rules are checked as one. A lookup is reduced to the name of the policy found,
 * and log counts show which entries were skipped or chosen. The last test looks at PolicyImpl
 * alone, for its default name and its permissions.
 */
#include "DesktopOwnerSettings/PoliciesContainerImpl.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopOwnerSettings/PolicyImpl.h"
#include "JsonDict.h"
#include "TestLog.h"
#include "Utils/MatchPattern/url/GURL.h"

namespace {

using TestSupport::JsonDict;

std::unique_ptr<App::PoliciesContainer> MakeContainer(const std::wstring& policies)
{
    auto container =
        std::make_unique<App::PoliciesContainerImpl>([](const std::string& name, const Base::QelValue::Dict& policy) {
            return std::make_unique<App::PolicyImpl>(name, policy);
        });
    container->Update(JsonDict(policies));
    return container;
}

// Turns null into "(none)", so that a missing match can be compared and printed like a name.
std::string MatchingName(const App::PoliciesContainer& container, const char* url)
{
    const std::shared_ptr<const App::Policy> policy = container.GetMatchingPolicyForAppConfigUrl(GURL(url));
    return policy ? policy->GetName() : "(none)";
}

TEST(PoliciesContainerTest, NamePatternsWinOverUrlListsThenKeyOrderDecides)
{
    // For the first URL below, "a", "b" and the policy named by a pattern all match. "a" comes
    // first in key order, yet the name match wins. "single" holds a text where a list is needed,
    // so the second URL falls to "a".
    const auto container = MakeContainer(LR"({
        "a": {"urls": ["<all_urls>"]},
        "b": {"urls": ["https://apps.example.com/*"]},
        "https://apps.example.com/*": {},
        "single": {"urls": "https://other.example.com/*"},
        "not a pattern": {}
    })");
    const struct {
        const char* url;
        const char* policy;
    } cases[] = {
        {"https://apps.example.com/app.json", "https://apps.example.com/*"},
        {"https://other.example.com/app.json", "a"},
        {"http://elsewhere.example.com/", "a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MatchingName(*container, c.url), c.policy) << c.url;
    }
    // "b" and "a" both match only through "urls": the first key wins.
    EXPECT_EQ(MatchingName(*MakeContainer(LR"({"b": {"urls": ["*"]}, "a": {"urls": ["*"]}})"), "https://x.com/"), "a");
    // A single text in place of a list matches nothing.
    EXPECT_EQ(MatchingName(*MakeContainer(LR"({"single": {"urls": "<all_urls>"}})"), "https://x.com/"), "(none)");
}

TEST(PoliciesContainerTest, SkipsEntriesThatAreNotDictionariesAndFindsTheDefault)
{
    // Must exist before the container is built, since MakeContainer already runs the Update that
    // logs the skipped entry.
    TestSupport::TestLog log;
    const auto container = MakeContainer(LR"({"default": {"urls": ["https://d.example.com/*"]}, "a": 5})");
    EXPECT_EQ(log.Count("APP_DOS | Ignoring policy entry for key: 'a', because it has non dict value: '5'"), 1);
    const std::shared_ptr<const App::Policy> byDefault = container->GetDefaultAppPolicy();
    // Stops the test on null, because the lines below dereference the pointer.
    ASSERT_NE(byDefault, nullptr);
    EXPECT_TRUE(byDefault->IsDefault());
    EXPECT_EQ(log.Count("APP_DOS | Using default policy: '"), 1);
    // "default" is no match pattern: it matches only through its "urls".
    EXPECT_EQ(MatchingName(*container, "https://d.example.com/app.json"), "default");
    EXPECT_EQ(log.Count("APP_DOS | Matched to policy default:"), 1);
    // The default policy is no automatic fallback: matching gives null here, and a caller that
    // wants the default has to ask for it with GetDefaultAppPolicy.
    EXPECT_EQ(MatchingName(*container, "https://a.example.com/app.json"), "(none)");

    // An update with no policy empties the container; what was handed out
    // stays valid.
    container->Update({});
    EXPECT_EQ(container->GetDefaultAppPolicy(), nullptr);
    EXPECT_EQ(log.Count("APP_DOS | Default policy not found."), 1);
    EXPECT_EQ(MatchingName(*container, "https://d.example.com/app.json"), "(none)");
    EXPECT_EQ(byDefault->GetPolicyDict(), JsonDict(LR"({"urls": ["https://d.example.com/*"]})"));
}

TEST(PolicyTest, DefaultNameAndPermissions)
{
    // The comparison is exact, so a capital letter, a trailing space or an additional letter makes
    // an ordinary policy.
    for (const char* name : {"Default", "default ", "defaults"}) {
        EXPECT_FALSE(App::PolicyImpl(name, {}).IsDefault()) << name;
    }
    EXPECT_TRUE(App::PolicyImpl("default", {}).IsDefault());

    // A missing entry and a list both give nullopt, while an empty dictionary gives an empty
    // collection, so a caller can tell no usable entry from one that grants nothing.
    EXPECT_EQ(App::PolicyImpl("p", {}).GetPermissions(), std::nullopt);
    EXPECT_EQ(App::PolicyImpl("p", JsonDict(LR"({"permissions": ["System"]})")).GetPermissions(), std::nullopt);
    EXPECT_EQ(App::PolicyImpl("p", JsonDict(LR"({"permissions": {}})")).GetPermissions(),
        Permissions::PermissionsCollection());
    EXPECT_EQ(App::PolicyImpl("p", JsonDict(LR"({"permissions": {"System": ["a"]}})")).GetPermissions(),
        (Permissions::PermissionsCollection{Permissions::ApiPermission(L"System", L"a", true, {}, false)}));
}

}  // namespace
