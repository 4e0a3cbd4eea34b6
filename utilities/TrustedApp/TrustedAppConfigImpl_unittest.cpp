/*
 * Runs TrustedAppConfigImpl::Create with the real feature factories and, mostly, the real source
 * validator, but with fake signature and certificate checks, so that blocks can be built without
 * keys. Config writes the JSON of one configuration, Block joins several into a list, and
 * BlockOfBytes encodes the bytes and attaches a signature. The tests compare log messages as well
 * as results, so a reworded warning or a changed order of checks shows up here.
 */
#include "TrustedApp/TrustedAppConfigImpl.h"

#include "TrustedApp/TrustedSourceValidatorImpl.h"
#include "Utils/Base/StringUtil.h"

#include "AssertRecorder.h"
#include "TestLog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace TrustedApp;
using ::testing::StartsWith;
using Configs = std::vector<std::unique_ptr<const TrustedAppConfig>>;

constexpr const char* kGoodSignature = "R09PRA==";

// Stand-ins for the signature and certificate checks: a block is signed
// when its signature is kGoodSignature; a certificate is Base64 of the
// subject name, which must pass the subject test given.
util::VoidOrError FakeVerifySignature(const Base::Base64String&, const Base::Base64String& signature)
{
    // The content is ignored, so a test can change a block's value and keep the same signature.
    // What the check is given is covered by a separate test with a recording callback.
    return signature.value() == kGoodSignature ? util::Success() : util::MakeError("bad signature");
}

util::VoidOrError FakeVerifyCertificate(
    const Base::Base64String& certificate, const std::function<bool(const std::string&)>& isExpectedSubject)
{
    // The subject test applied is the one Create passes in, so the real host rule is exercised.
    // The refusal repeats the subject, which the table of rejections compares.
    const std::string subject = Base64Decode(certificate.value());
    return isExpectedSubject(subject) ? util::Success() : util::MakeError("unexpected subject: " + subject);
}

// Does not return null, so the case of a refused validator needs a callback of its own.
std::unique_ptr<TrustedSourceValidator> RealValidator(const Base::QelValue::List& sources)
{
    return std::make_unique<TrustedSourceValidatorImpl>(sources);
}

Configs Create(const Base::QelValue::Dict& block,
    const TrustedAppConfigImpl::CreateTrustedSourceValidatorCallback& validator = RealValidator)
{
    return TrustedAppConfigImpl::Create(block, FakeVerifySignature, FakeVerifyCertificate, validator,
        AllowedApisImpl::Create, CodecsImpl::Create, ExtensionServersImpl::Create);
}

std::wstring Wide(const std::string& text)
{
    return UTF8ToWide(text);
}

// A configuration for the customer host with the given sources and
// features (JSON texts).
std::string Config(const std::string& features, const std::string& sources = R"([
        {"type": "configUrl", "value": "https://a.example.com/app.json"}])",
    const std::string& host = "app.cvn.corvane")
{
    // The host is encoded because FakeVerifyCertificate decodes it again. Sources and features are
    // pasted in as raw JSON, so a case can pass "{}" to put an object where a list is required.
    return R"({"certificate": ")" + Base64Encode(host) + R"(", "trustedSources": )" + sources + R"(, "features": )" +
        features + "}";
}

// A feature that passes every check. Cases that test something else use it, so that the warnings
// they expect come from the part under test.
const std::string kAllApis = R"({"name": "allowedAPIs", "enabled": true, "parameters": {"type": "all"}})";

// Takes bytes rather than JSON values, so that broken JSON and text that is not UTF-8 can reach
// the decoding step under a good signature.
Base::QelValue::Dict BlockOfBytes(const std::string& bytes, const std::string& signature = kGoodSignature)
{
    return Base::QelValue::Dict()
        .Set(L"signature", Base::QelValue::Dict().Set(L"mac", Wide(signature)))
        .Set(L"value", Wide(Base64Encode(bytes)));
}

Base::QelValue::Dict Block(const std::vector<std::string>& configs)
{
    std::string list = "[";
    for (const std::string& config : configs) {
        // The list starts as "[" with size 1, so the first entry gets no comma: "5" and "{}" give
        // "[5, {}]", and no entries give "[]".
        list += (list.size() > 1 ? ", " : "") + config;
    }
    return BlockOfBytes(list + "]");
}

TEST(TrustedAppConfigImplTest, EachRejectionIsOneWarning)
{
    // Rows follow the order of the checks and expect the first failure to end the work on a block
    // or configuration. The wrongly signed row shows this: its value is not JSON either, yet the
    // signature warning is the only one.
    const struct {
        const char* name;
        Base::QelValue::Dict block;
        // Counts the configurations that remain, not the features: rows where only features are
        // rejected still expect 1.
        size_t configs;
        std::vector<std::string> warnings;  // message prefixes, after "TRUSTED_APP | "
    } cases[] = {
        {"valid", Block({Config("[" + kAllApis + "]")}), 1, {}},
        {"signature as a string", Base::QelValue::Dict().Set(L"signature", L"x").Set(L"value", L"W10="), 0,
            {"Missing config signature"}},
        {"no mac signature",
            Base::QelValue::Dict().Set(L"signature", Base::QelValue::Dict().Set(L"win", L"x")).Set(L"value", L"W10="),
            0, {"Missing config platform signature value"}},
        {"no value", Base::QelValue::Dict().Set(L"signature", Base::QelValue::Dict().Set(L"mac", L"x")), 0,
            {"Missing config value"}},
        {"wrongly signed", BlockOfBytes("not even JSON", "QkFE"), 0,
            {"Signature validation failed with error: 'bad signature'."}},
        {"value with no UTF-8 form",
            Base::QelValue::Dict()
                .Set(L"signature", Base::QelValue::Dict().Set(L"mac", Wide(kGoodSignature)))
                .Set(L"value", std::wstring(L"W10=") + wchar_t(0xD800)),
            0, {"Signature validation failed with error: 'text that has no UTF-8 form'."}},
        {"value not JSON", BlockOfBytes("[1,"), 0,
            {"Failed to read decoded config value with error: 'JSON parse error: "}},
        {"value not UTF-8", BlockOfBytes("[\"caf\xe9\"]"), 0,
            {"Failed to read decoded config value with error: 'the decoded value is not UTF-8 text'."}},
        {"value an object", BlockOfBytes("{}"), 0, {"Config value is not a list."}},
        {"a number beside a valid configuration", Block({"5", Config("[" + kAllApis + "]")}), 1,
            {"Config is not a dict: '5'"}},
        {"no certificate", Block({R"({"trustedSources": [], "features": [1]})"}), 0, {"Missing customer certificate"}},
        {"certificate outside the maker group", Block({Config("[" + kAllApis + "]", "[]", "app.example.com")}), 0,
            {"Customer certificate validation failed with error: 'unexpected subject: app.example.com'."}},
        {"no trusted sources", Block({Config("[" + kAllApis + "]", "{}")}), 0, {"Failed to get trusted sources."}},
        {"no features", Block({Config("[]")}), 0, {"Features not defined."}},
        {"features not a list", Block({Config("{}")}), 0, {"Features not defined."}},
        {"disabled, then defined again",
            Block({Config(
                R"([{"name": "allowedAPIs", "enabled": false, "parameters": {"type": "all"}}, )" + kAllApis + "]")}),
            1,
            {"Disabled feature: 'allowedAPIs'.",
                "Feature: 'allowedAPIs' is defined more than once, but only first entry will be used for given "
                "trustedSources."}},
        {"enabled as a string", Block({Config(R"([{"name": "licenses", "enabled": "true", "parameters": []}])")}), 1,
            {"Disabled feature: 'licenses'."}},
        {"other features",
            Block({Config(R"(["x", {"enabled": true}, {"name": "AllowedAPIs", "enabled": true, "parameters": {}}])")}),
            1, {"Feature is not a dict: '\"x\"'", "Feature without name.", "Unknown feature: 'AllowedAPIs'."}},
        {"rejected parameters", Block({Config(R"([{"name": "licenses", "enabled": true, "parameters": {}}])")}), 1,
            {"'parameters' missing or not a list, required by: 'licenses'."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new log for each row, started before Create runs, keeps the warnings of one row out of
        // the next.
        TestSupport::TestLog log;
        EXPECT_EQ(Create(c.block).size(), c.configs);
        const std::vector<std::string> messages = log.Messages();
        // Has to stop the test on a mismatch, because the loop below uses the message index to
        // read the row's warnings and would run past their end.
        ASSERT_EQ(messages.size(), c.warnings.size()) << ::testing::PrintToString(messages);
        for (size_t i = 0; i < messages.size(); ++i) {
            // Compares only the beginning, since the row with broken JSON leaves out the parser's
            // own words after "JSON parse error: ".
            EXPECT_THAT(messages[i], StartsWith("TRUSTED_APP | " + c.warnings[i]));
        }
    }
}

TEST(TrustedAppConfigImplTest, ChecksTheSignatureOverTheValueTextBeforeDecodingIt)
{
    std::vector<std::pair<std::string, std::string>> calls;
    // Records its arguments and then refuses, so Create has to stop right after this call and
    // return no configurations.
    const auto recordingCheck = [&calls](const Base::Base64String& content, const Base::Base64String& signature) {
        calls.emplace_back(content.value(), signature.value());
        return util::VoidOrError(util::MakeError("refused"));
    };
    const Base::QelValue::Dict block = BlockOfBytes("[{}]", "c2ln");
    const Configs configs = TrustedAppConfigImpl::Create(block, recordingCheck, FakeVerifyCertificate, RealValidator,
        AllowedApisImpl::Create, CodecsImpl::Create, ExtensionServersImpl::Create);
    EXPECT_TRUE(configs.empty());
    // One recorded pair means one call. Its content is the Base64 text, not the decoded "[{}]", so
    // the signature covers the encoded form.
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, std::string>>{{Base64Encode("[{}]"), "c2ln"}}));
}

TEST(TrustedAppConfigImplTest, RefusedValidatorDropsTheConfiguration)
{
    TestSupport::TestLog log;
    const auto refuse = [](const Base::QelValue::List&) { return std::unique_ptr<TrustedSourceValidator>(); };
    // Certificate, sources and features are all valid here, so the null from the factory is the
    // only thing that can drop the configuration.
    EXPECT_TRUE(Create(Block({Config("[" + kAllApis + "]")}), refuse).empty());
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"TRUSTED_APP | Invalid trusted sources."});
}

TEST(TrustedAppConfigImplTest, FeaturesAnswerPerManifestUrlAndTheFirstConfigurationWins)
{
    const std::string onlyA = R"([{"type": "configUrl", "value": "https://a.example.com/app.json"}])";
    const std::string aAndB = R"([{"type": "configUrl", "value": "https://a.example.com/app.json"},
                                  {"type": "configMatchPattern", "value": "https://*.b.example.com/*"}])";
    const std::string given =
        R"({"name": "allowedAPIs", "enabled": true, "parameters": {"type": "given", "permissions": {"S": ["x"]}}})";
    const std::string licenses = R"({"name": "licenses", "enabled": true, "parameters": ["codec"]})";
    const std::string servers =
        R"({"name": "extensionServerURLs", "enabled": true, "parameters": ["https://ext.example.com/"]})";
    const std::string unknown = R"({"name": "other", "enabled": true, "parameters": []})";
    // Configuration 0 grants every API to a single URL. Configuration 1 grants a given set,
    // licenses and servers to that URL and to the pattern. Configuration 2 holds only an unknown
    // feature, so it survives with all its slots null.
    const Configs configs = Create(Block({Config("[" + kAllApis + "]", onlyA),
        Config("[" + given + "," + licenses + "," + servers + "]", aAndB), Config("[" + unknown + "]", aAndB)}));
    // The arrays in the table below have three places each, so any other count must end the test
    // before the loop indexes them.
    ASSERT_EQ(configs.size(), 3u);

    enum Answer { kNone, kAll, kGiven };
    const auto allowedApisOf = [](const TrustedAppConfig& config, const GURL& url) {
        const AllowedApis* apis = config.GetAllowedApis(url);
        // kNone stands for an untrusted URL as well as for a missing feature; the number of
        // warnings tells the two apart.
        return apis == nullptr ? kNone : apis->AllowsAllApis() ? kAll : kGiven;
    };
    const struct {
        const char* url;
        Answer apis[3];
        // Serves for the extension servers too, because configuration 1 has both features and the
        // other two have neither.
        bool codecs[3];
        // Three configurations with three getters each make nine lookups. The pattern URL is
        // untrusted only by configuration 0, which gives 3 warnings; with "?v=2" added, or with
        // http, no configuration trusts the URL, which gives 9. Null from configuration 2 for a
        // trusted URL adds none.
        int warnings;  // trust warnings of the nine lookups
    } cases[] = {
        {"https://a.example.com/app.json", {kAll, kGiven, kNone}, {false, true, false}, 0},
        {"https://app.b.example.com/x.json", {kNone, kGiven, kNone}, {false, true, false}, 3},
        {"https://a.example.com/app.json?v=2", {kNone, kNone, kNone}, {false, false, false}, 9},
        {"http://app.b.example.com/x.json", {kNone, kNone, kNone}, {false, false, false}, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        TestSupport::TestLog log;
        const GURL url(c.url);
        for (size_t i = 0; i < configs.size(); ++i) {
            EXPECT_EQ(allowedApisOf(*configs[i], url), c.apis[i]) << i;
            EXPECT_EQ(configs[i]->GetCodecs(url) != nullptr, c.codecs[i]) << i;
            EXPECT_EQ(configs[i]->GetExtensionServers(url) != nullptr, c.codecs[i]) << i;
        }
        // Builds the same message c.warnings times, so the comparison also fails if any other
        // message was logged.
        const std::vector<std::string> expected(
            c.warnings, "TRUSTED_APP | Application manifest URL did not satisfy trust requirements.");
        EXPECT_EQ(log.Messages(), expected);
    }

    // Checks that the contents of "parameters" arrive and not just that a feature is present:
    // {"S": ["x"]} becomes one permission entry, and the two lists written back as JSON match the
    // feature texts above.
    const GURL b("https://app.b.example.com/x.json");
    EXPECT_EQ(configs[1]->GetAllowedApis(b)->GetGivenPermissions(),
        (Permissions::PermissionsCollection{{L"S", L"x", true, {}, false}}));
    EXPECT_EQ(Base::WriteJson(*configs[1]->GetCodecs(b)->GetCodecList()), L"[\"codec\"]");
    EXPECT_EQ(Base::WriteJson(configs[1]->GetExtensionServers(b)->GetServerUrls()), L"[\"https://ext.example.com/\"]");
}

TEST(TrustedAppConfigImplTest, WithoutValidatorAssertsAndTrustsNothing)
{
    TestSupport::AssertRecorder asserts;
    // The allowed APIs are set, so the null expected at the end can only come from the missing
    // validator and not from an empty slot.
    const TrustedAppConfigImpl config(std::make_unique<AllowedApisImpl>(std::nullopt), nullptr, nullptr, nullptr);
    ASSERT_EQ(asserts.Reports().size(), 1u);
    EXPECT_EQ(asserts.Reports()[0].expression, "trustedSourceValidator_");
    EXPECT_EQ(asserts.Reports()[0].function, "TrustedAppConfigImpl");
    EXPECT_EQ(config.GetAllowedApis(GURL("https://a.example.com/app.json")), nullptr);
}

}  // namespace
