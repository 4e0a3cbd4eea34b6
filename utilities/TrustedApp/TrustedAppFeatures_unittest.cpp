/*
 * Feeds small JSON feature dictionaries to the Create functions of AllowedApisImpl, CodecsImpl and
 * ExtensionServersImpl and checks what gets built. An accepted dictionary is judged through the
 * getters of the resulting object. A refused one must give a null result, and a table pairs it
 * with the exact warning expected in a log that lives for that case alone. The two list features
 * are compared as JSON text, which shows that their elements come through unchanged.
 */
#include "TrustedApp/AllowedApis.h"
#include "TrustedApp/Codecs.h"
#include "TrustedApp/ExtensionServers.h"

#include "TestLog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace TrustedApp;

// A parse error fails the test but still yields an empty dictionary, so the caller goes on without
// reading a missing value.
Base::QelValue::Dict Feature(const std::wstring& json)
{
    auto dict = Base::ParseJsonDict(json);
    // The streamed get_error() is evaluated only when the expectation fails, so a good result is
    // not asked for its error.
    EXPECT_FALSE(dict.has_error()) << dict.get_error();
    return dict.has_value() ? dict.get_value() : Base::QelValue::Dict();
}

// A list of exactly one entry: comparing it with the whole log also fails when a second message
// was written.
std::vector<std::string> Warning(const std::string& text)
{
    return {"TRUSTED_APP | " + text};
}

TEST(AllowedApisImplTest, GrantsAllOrTheGivenSet)
{
    // The permissions written next to type "all" must have no effect: GetGivenPermissions has no
    // value, not a list with System in it.
    const auto all = AllowedApisImpl::Create(Feature(LR"({"name": "allowedAPIs", "enabled": true,
             "parameters": {"type": "all", "permissions": {"System": ["a"]}}})"));
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->AllowsAllApis());
    EXPECT_FALSE(all->GetGivenPermissions().has_value());

    // Covers both spellings of a permission. The list form ["a"] gives true in the third field and
    // false in the last; the dictionary form {"write": false} gives the reverse.
    const auto given = AllowedApisImpl::Create(Feature(
        LR"({"parameters": {"type": "given", "permissions": {"System": ["a"], "Clipboard": {"write": false}}}})"));
    ASSERT_TRUE(given);
    EXPECT_FALSE(given->AllowsAllApis());
    EXPECT_EQ(given->GetGivenPermissions(),
        (Permissions::PermissionsCollection{
            {L"Clipboard", L"write", false, {}, true}, {L"System", L"a", true, {}, false}}));

    // An empty dictionary is a valid grant of nothing: the optional holds an empty collection. A
    // missing "permissions" is refused instead, as the table below shows.
    const auto empty = AllowedApisImpl::Create(Feature(LR"({"parameters": {"type": "given", "permissions": {}}})"));
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->AllowsAllApis());
    EXPECT_EQ(empty->GetGivenPermissions(), Permissions::PermissionsCollection{});
}

TEST(TrustedAppFeaturesTest, WrongParametersGiveNoFeatureAndOneWarning)
{
    const struct {
        const char* name;
        std::function<bool(const Base::QelValue::Dict&)> create;  // true when a feature was built
        const wchar_t* feature;
        std::string warning;  // empty: built without a log line
    } cases[] = {
        {"allowedAPIs capital type", [](const auto& f) { return AllowedApisImpl::Create(f) != nullptr; },
            LR"({"parameters": {"type": "All"}})", "Unknown type: 'All' for feature: 'allowedAPIs'."},
        {"allowedAPIs given without permissions", [](const auto& f) { return AllowedApisImpl::Create(f) != nullptr; },
            LR"({"parameters": {"type": "given"}})",
            "'permissions' missing or not a dictionary, required by: 'allowedAPIs' with type: 'given'."},
        {"allowedAPIs parameters as a list", [](const auto& f) { return AllowedApisImpl::Create(f) != nullptr; },
            LR"({"parameters": [{"type": "all"}]})",
            "'parameters' missing or not a dictionary, required by: 'allowedAPIs'."},
        {"allowedAPIs type not a string", [](const auto& f) { return AllowedApisImpl::Create(f) != nullptr; },
            LR"({"parameters": {"type": true}})", "'type' missing or not a string, required by: 'allowedAPIs'."},
        {"licenses parameters as a dictionary", [](const auto& f) { return CodecsImpl::Create(f) != nullptr; },
            LR"({"parameters": {}})", "'parameters' missing or not a list, required by: 'licenses'."},
        {"licenses without parameters", [](const auto& f) { return CodecsImpl::Create(f) != nullptr; }, LR"({})",
            "'parameters' missing or not a list, required by: 'licenses'."},
        {"extensionServerURLs parameters as a string",
            [](const auto& f) { return ExtensionServersImpl::Create(f) != nullptr; },
            LR"({"parameters": "https://ext.example.com"})",
            "'parameters' missing or not a list, required by: 'extensionServerURLs'."},
        {"licenses empty list", [](const auto& f) { return CodecsImpl::Create(f) != nullptr; },
            LR"({"parameters": []})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Must be opened before Create runs, and anew for each case, so that Messages() holds the
        // lines of this case only.
        TestSupport::TestLog log;
        EXPECT_EQ(c.create(Feature(c.feature)), c.warning.empty());
        EXPECT_EQ(log.Messages(), c.warning.empty() ? std::vector<std::string>{} : Warning(c.warning));
    }
}

TEST(TrustedAppFeaturesTest, ListsAreKeptUnread)
{
    // The object, the number and the null must all survive in order; CodecsImpl checks only that
    // "parameters" is a list.
    const auto codecs = CodecsImpl::Create(Feature(LR"({"parameters": [{"codec": "h264"}, 7, null]})"));
    ASSERT_TRUE(codecs);
    ASSERT_TRUE(codecs->GetCodecList().has_value());
    EXPECT_EQ(Base::WriteJson(*codecs->GetCodecList()), L"[{\"codec\":\"h264\"},7,null]");

    // An empty list stays a present value, distinct from having no list.
    const auto noCodecs = CodecsImpl::Create(Feature(LR"({"parameters": []})"));
    ASSERT_TRUE(noCodecs);
    ASSERT_TRUE(noCodecs->GetCodecList().has_value());
    EXPECT_TRUE(noCodecs->GetCodecList()->empty());

    const auto servers = ExtensionServersImpl::Create(Feature(LR"({"parameters": ["https://ext.example.com/", 1]})"));
    ASSERT_TRUE(servers);
    EXPECT_EQ(Base::WriteJson(servers->GetServerUrls()), L"[\"https://ext.example.com/\",1]");
}

}  // namespace
