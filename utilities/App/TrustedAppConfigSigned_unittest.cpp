// A manifest's "trustedAppConfigs" block checked with the real signature and
// certificate checks over certificates made at test time.

#include "TrustedApp/TrustedAppConfigImpl.h"

#include "App/AppConfig.h"
#include "App/AppManifestImpl.h"
#include "App/AppUniqueLogIdProvider.h"
#include "Utils/Base/StringUtil.h"
#include "platform/CodeSigning/Signer.h"
#include "platform/Http/HttpTransport.h"

#include "FileText.h"
#include "ScopedEnvironment.h"
#include "SignatureTestSuite.h"
#include "TestLog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

namespace CS = Platform::CodeSigning;
using namespace TrustedApp;
using ::testing::StartsWith;
using Configs = std::vector<std::unique_ptr<const TrustedAppConfig>>;

// The configurations of a manifest fetched over a secure connection.
Configs ReadTrustedAppConfigs(const std::wstring& manifest)
{
    const auto document = App::AppManifestImpl::FromJSONString(manifest, true);
    // EXPECT_NE records a null document but carries on, so the next line must still handle null.
    EXPECT_NE(document, nullptr);
    return document ? document->GetTrustedAppConfigs() : Configs();
}

// Adds the steps that make a signed manifest. Configuration writes one entry, the test puts
// entries in brackets to form the value, SignedBy signs those bytes and Manifest encodes both. The
// signature covers the text before Base64, so a block passes only when SignedBy and Manifest are
// given the same bytes.
class TrustedAppConfigSignedTest : public TestSupport::SignatureTestSuite {
protected:
    // Returns the raw signature made with the named identity. A signing failure is reported here
    // and gives an empty string, so the calling test goes on.
    static std::string SignedBy(const std::string& bytes, const std::string& leaf)
    {
        const auto signature = CS::SignData(bytes, Identity(leaf));
        EXPECT_TRUE(signature.has_value()) << signature.get_error();
        return signature.has_value() ? signature.get_value() : "";
    }

    // One configuration for the customer certificate, trusted for the
    // manifests under https://*.apps.example.com/, granting every API and a
    // codec list whose UTF-8 text is not ASCII.
    static std::string Configuration(const std::string& certificate)
    {
        // Escapes are not processed in a raw literal, so an ordinary one in the middle supplies
        // the UTF-8 bytes: c3 a9 for the accented e and e2 82 ac for the euro sign.
        return R"({"certificate": ")" + Base64Encode(s_fixtures->Der(certificate)) +
            R"(",
            "trustedSources": [{"type": "configMatchPattern", "value": "https://*.apps.example.com/*"}],
            "features": [{"name": "allowedAPIs", "enabled": true, "parameters": {"type": "all"}},
                         {"name": "licenses", "enabled": true, "parameters": [")"
            "caf\xc3\xa9 \xe2\x82\xac"
            R"("]}]})";
    }

    // Both parts are carried as Base64, which keeps the manifest text ASCII whatever bytes were
    // signed. The signature goes under "mac"; "win" holds only a plain word, so the accepted cases
    // depend on "mac" being the one read.
    static std::wstring Manifest(const std::string& signedBytes, const std::string& signature)
    {
        return L"{\"runtime\": {\"version\": \"1.2.3.4\"}, \"startup_app\": {\"name\": \"Sample\", \"url\": "
               L"\"https://x.apps.example.com/\"},"
               L" \"trustedAppConfigs\": {\"signature\": {\"mac\": \"" +
            UTF8ToWide(Base64Encode(signature)) + L"\", \"win\": \"ignored\"}, \"value\": \"" +
            UTF8ToWide(Base64Encode(signedBytes)) + L"\"}}";
    }
};

// Each refused case changes either the bytes or the signature of the accepted one, and must give
// no configuration and exactly one warning.
TEST_F(TrustedAppConfigSignedTest, BlockSignedByTheMakerIsAcceptedAndOthersAreRefused)
{
    const std::string value = "[" + Configuration("customer") + "]";
    std::string tampered = value;
    // Replaces the five characters of "all", quotes included, with "ALL". The length stays the
    // same and the JSON stays well formed, so it is the signature check that notices the change.
    tampered.replace(tampered.find("\"all\""), 5, "\"ALL\"");
    // Status -3 is expected where the signature does not fit the bytes or cannot be read, and -5
    // where it fits but the signer is not acceptable.
    const struct {
        const char* name;
        std::string bytes;
        std::string signature;
        size_t configs;
        const char* warning;  // prefix after "TRUSTED_APP | "; empty: none
    } cases[] = {
        {"signed by the maker", value, SignedBy(value, "maker"), 1, ""},
        {"value tampered after signing", tampered, SignedBy(value, "maker"), 0,
            "Signature validation failed with error: 'Failed to verify detached signature with status: -3 error: "},
        {"signed by another name", value, SignedBy(value, "other"), 0,
            "Signature validation failed with error: 'Failed to verify detached signature with status: -5 error: the "
            "signer's common name"},
        {"signed under a foreign root", value, SignedBy(value, "foreign-maker"), 0,
            "Signature validation failed with error: 'Failed to verify detached signature with status: -5 error: "},
        {"signer revoked", value, SignedBy(value, "maker-revoked"), 0,
            "Signature validation failed with error: 'Failed to verify detached signature with status: -5 error: the "
            "signer's chain does not satisfy the requirement: certificate revoked"},
        {"not a signature", value, "garbage", 0,
            "Signature validation failed with error: 'Failed to verify detached signature with status: -3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Created anew in each round, so a case sees only its own messages.
        TestSupport::TestLog log;
        EXPECT_EQ(ReadTrustedAppConfigs(Manifest(c.bytes, c.signature)).size(), c.configs);
        const std::vector<std::string> messages = log.Messages();
        if (std::string(c.warning).empty()) {
            EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(messages);
        } else {
            // ASSERT rather than EXPECT, because the next line reads messages[0], which must
            // exist.
            ASSERT_EQ(messages.size(), 1u) << ::testing::PrintToString(messages);
            EXPECT_THAT(messages[0], StartsWith(std::string("TRUSTED_APP | ") + c.warning));
        }
    }
}

// A good signature only gets the configuration accepted; what it grants is then decided for each
// URL asked about.
TEST_F(TrustedAppConfigSignedTest, AcceptedBlockAnswersPerManifestUrl)
{
    const std::string value = "[" + Configuration("customer") + "]";
    const Configs configs = ReadTrustedAppConfigs(Manifest(value, SignedBy(value, "maker")));
    ASSERT_EQ(configs.size(), 1u);

    const GURL trusted("https://x.apps.example.com/app.json");
    ASSERT_NE(configs[0]->GetAllowedApis(trusted), nullptr);
    EXPECT_TRUE(configs[0]->GetAllowedApis(trusted)->AllowsAllApis());
    ASSERT_NE(configs[0]->GetCodecs(trusted), nullptr);
    // Expects the accented e and the euro sign as single characters, which shows that the signed
    // bytes are decoded as UTF-8 and not widened byte by byte.
    EXPECT_EQ(*configs[0]->GetCodecs(trusted)->GetCodecList(), Base::QelValue::List().Append(L"caf\u00e9 \u20ac"));
    // Null although the URL is trusted, because Configuration grants no feature of this kind.
    EXPECT_EQ(configs[0]->GetExtensionServers(trusted), nullptr);

    // The first URL differs from the trusted one only in its scheme, the second only in its host.
    for (const char* untrusted : {"http://x.apps.example.com/app.json", "https://x.example.com/app.json"}) {
        EXPECT_EQ(configs[0]->GetAllowedApis(GURL(untrusted)), nullptr) << untrusted;
        EXPECT_EQ(configs[0]->GetCodecs(GURL(untrusted)), nullptr) << untrusted;
    }
}

// One signature covers the whole array, but a bad certificate drops only its own entry. Of the
// four, "two-cn" fails for its two common names and "maker" for its purpose, leaving two.
// "customer" stands last, so it also shows that reading continues after a refusal.
TEST_F(TrustedAppConfigSignedTest, EachCustomerCertificateIsCheckedOnItsOwn)
{
    const std::string value = "[" + Configuration("customer-san") + ", " + Configuration("two-cn") + ", " +
        Configuration("maker") + ", " + Configuration("customer") + "]";
    TestSupport::TestLog log;
    EXPECT_EQ(ReadTrustedAppConfigs(Manifest(value, SignedBy(value, "maker"))).size(), 2u);
    // Compares the full list, so the order of the warnings counts and a further message would fail
    // the test.
    EXPECT_EQ(log.Messages(),
        (std::vector<std::string>{
            "TRUSTED_APP | Customer certificate validation failed with error: 'Invalid common name entry value, "
            "expected one element got: 2'.",
            "TRUSTED_APP | Customer certificate validation failed with error: 'Failed to verify certificate "
            "trust: Failed to verify certificate, error: unsuitable certificate purpose'.",
        }));
}

// Serves one correctly signed manifest by different routes, so a difference in the result comes
// from the route and not from the block.
TEST_F(TrustedAppConfigSignedTest, OnlyAManifestFetchedOverTheSecureConnectionCarriesItsConfigurations)
{
    const std::string value = "[" + Configuration("customer") + "]";
    TestSupport::WriteFileText(
        s_server->FilesFolder() / "signed.json", WideToUTF8(Manifest(value, SignedBy(value, "maker"))));
    TestSupport::TempFolder data;
    // Set before the first load, so that the install directories and the saved manifest belong to
    // the temporary folder, which is declared first and so outlives this setting.
    TestSupport::ScopedEnvironment environment({{"XDG_DATA_HOME", data.Path().c_str()}});
    ScopedTestingFactory logIds(App::AppUniqueLogIdProviderFactory::GetInstance(), {});
    // Lets the HTTPS requests accept the test server's certificate. The setting is not tied to a
    // scope, so the last statement of the test clears it; the checks in between are EXPECTs, which
    // do not leave the test early.
    Platform::HttpTransport::SetCaFileForTesting(s_server->CaFile());
    auto load = [](const std::string& text) {
        const QEL::AppConfigUrl url(UTF8ToWide(text));
        auto config = CreateAppConfig(QEL::GetAppInstallDirectory(url.GetUrl()), url, false);
        std::wstring error;
        EXPECT_TRUE(config->Load(error, false)) << WideToUTF8(error);
        return config;
    };
    const std::string https = s_server->HttpsUrl("/files/signed.json");
    const auto secure = load(https);
    EXPECT_TRUE(secure->WasFetchedSecurely());
    // Saved while the server still has the file; the end of the test loads this copy.
    secure->SaveJSONToCache();
    // The redirect case asks for an https address but receives the manifest over http, and so gets
    // nothing: the address asked for is not enough.
    const struct {
        const char* name;
        std::string url;
        size_t configs;
    } cases[] = {
        {"https", https, 1},
        {"http", s_server->HttpUrl("/files/signed.json"), 0},
        {"https redirected to http", s_server->HttpsUrl("/redirect?to=http&path=/files/signed.json"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TestLog log;
        EXPECT_EQ(load(c.url)->GetAppManifest()->GetTrustedAppConfigs().size(), c.configs);
        // The refusal must be logged exactly once for a refused route and not at all for https.
        EXPECT_EQ(log.Count("TRUSTED_APP | Cannot use 'trustedAppConfig' for application loaded from insecure source."),
            c.configs == 0 ? 1 : 0);
    }

    // With the file gone, loading the same https address can succeed only from the saved copy.
    // That copy was first fetched securely and its signature is unchanged, yet its configurations
    // are refused, because this load did not get it over a secure connection.
    std::filesystem::remove(s_server->FilesFolder() / "signed.json");
    TestSupport::TestLog log;
    const auto cached = load(https);
    EXPECT_FALSE(cached->WasManifestLoadedFromUrl());
    EXPECT_TRUE(cached->GetAppManifest()->GetTrustedAppConfigs().empty());
    EXPECT_EQ(log.Count("TRUSTED_APP | Cannot use 'trustedAppConfig' for application loaded from insecure source."), 1);
    Platform::HttpTransport::SetCaFileForTesting({});
}

}  // namespace
