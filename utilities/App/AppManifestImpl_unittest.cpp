/*
 * Checks the manifest view through its public getters, building each manifest from literal JSON
 * text. Most cases also compare the log records, because skipped or refused input shows up there
 * and not in the returned value. A TestLog is therefore created before the calls whose records it
 * is to collect.
 */
#include "App/AppManifestImpl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TestLog.h"
#include "Utils/Base/TextConversions.h"

namespace App {
namespace {

using ::testing::ElementsAre;

// An empty dictionary is enough for an object; a list and broken JSON each give null and one
// record, in the order of the calls.
TEST(AppManifestImplTest, OnlyJsonDictionariesMakeADocument)
{
    TestSupport::TestLog log;
    EXPECT_NE(AppManifestImpl::FromJSONString(L"{}", false), nullptr);
    EXPECT_EQ(AppManifestImpl::FromJSONString(L"[1]", true), nullptr);
    EXPECT_EQ(AppManifestImpl::FromJSONString(L"{", true), nullptr);
    const std::vector<std::string> messages = log.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "MANIFEST | Manifest JSON is not a dictionary but a list");
    // rfind with position 0 tests for a prefix; the rest of the message is the parser's own
    // wording and is left open.
    EXPECT_EQ(messages[1].rfind("MANIFEST | Failed to read manifest JSON: JSON parse error: ", 0), 0u) << messages[1];
}

TEST(AppManifestImplTest, FallbackManifestsKeepTheValidUrlsInOrder)
{
    TestSupport::TestLog log;
    // Six entries: a plain string, a dictionary without "manifest", one with a number there, one
    // with text that is no URL, then two good ones. The first four give one warning each, and the
    // last two come back in order. The source is insecure, which does not matter for this getter.
    const auto manifest = AppManifestImpl::FromJSONString(LR"({"fallbackManifests": [
        "https://a.example.com/text.json", {"url": "https://b.example.com/"}, {"manifest": 5},
        {"manifest": "not a url"}, {"manifest": "https://c.example.com/app.json"},
        {"manifest": "https://d.example.com/app.json"}]})",
        false);
    ASSERT_NE(manifest, nullptr);
    const std::vector<GURL> urls = manifest->GetFallbackManifestURLs();
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls[0].spec(), "https://c.example.com/app.json");
    EXPECT_EQ(urls[1].spec(), "https://d.example.com/app.json");
    EXPECT_THAT(log.Messages(),
        ElementsAre("MANIFEST | Skipping item in `fallbackManifests' as it's not a dictionary",
            "GENERAL | Fallback manifest URL is missing or not a string",
            "GENERAL | Fallback manifest URL is missing or not a string",
            "GENERAL | Fallback manifest URL is not valid: 'not a url'"));
}

// The rows cover, in turn, a "platform" that wins although it lacks the uuid, a "platform" of the
// wrong type that gives way to "startup_app", a uuid that is a number and counts as absent, and a
// manifest with no usable section.
TEST(AppManifestImplTest, StartSectionTextsComeFromPlatformElseStartupApp)
{
    const struct {
        const wchar_t* json;
        const char* uuid;  // the text, or the error
        const char* name;
    } cases[] = {
        {LR"({"platform": {"name": "P"}, "startup_app": {"uuid": "s", "name": "S"}})",
            "'uuid' is not present in platform/startup_app", "P"},
        {LR"({"platform": "text", "startup_app": {"uuid": "s", "name": "S"}})", "s", "S"},
        {LR"({"startup_app": {"uuid": 5, "name": "S"}})", "'uuid' is not present in platform/startup_app", "S"},
        {LR"({"platform": []})", "Neither manifest nor startup_app found in manifest",
            "Neither manifest nor startup_app found in manifest"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.json)));
        const auto manifest = AppManifestImpl::FromJSONString(c.json, false);
        ASSERT_NE(manifest, nullptr);
        const auto uuid = manifest->GetUuid();
        // Text and error are folded into one narrow string, so a single column of the table can
        // expect either.
        EXPECT_EQ(uuid.has_value() ? WideToUTF8(uuid.get_value()) : uuid.get_error(), c.uuid);
        const auto name = manifest->GetName();
        EXPECT_EQ(name.has_value() ? WideToUTF8(name.get_value()) : name.get_error(), c.name);
    }
    const auto manifest =
        AppManifestImpl::FromJSONString(LR"({"startup_app": {"standaloneAppUrl": "not a url"}})", false);
    // The text is present, so the call succeeds, and the bad URL shows only in is_valid().
    ASSERT_TRUE(manifest->GetStandaloneAppUrl().has_value());
    EXPECT_FALSE(manifest->GetStandaloneAppUrl().get_value().is_valid());
}

TEST(AppManifestImplTest, AnInsecureManifestHasNoTrustedAppConfigs)
{
    const std::wstring json = LR"({"trustedAppConfigs": {"value": "W10=", "signature": {"mac": "AA=="}}})";
    TestSupport::TestLog log;
    const auto manifest = AppManifestImpl::FromJSONString(json, false);
    EXPECT_TRUE(manifest->GetTrustedAppConfigs().empty());
    // The second call is deliberate: with the first it must leave two records, which shows that
    // the refusal is logged per call.
    EXPECT_TRUE(manifest->GetTrustedAppConfigs().empty());
    EXPECT_EQ(log.Count("TRUSTED_APP | Cannot use 'trustedAppConfig' for application loaded from insecure source."), 2);
    EXPECT_TRUE(AppManifestImpl::FromJSONString(L"{}", true)->GetTrustedAppConfigs().empty());
    // Still two records: a secure manifest without the block returns an empty list silently.
    EXPECT_EQ(log.Messages().size(), 2u);
}

}  // namespace
}  // namespace App
