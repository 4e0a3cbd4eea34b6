// The codecs and extension server URLs an application takes from the trusted
// app configurations of a manifest fetched over HTTPS (signed at test time
// under the maker's test identity), or from the desktop-owner settings.

#include "CorvaneApp/CorvaneApp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Config/MasterConfigKeys.h"
#include "Utils/Base/TextConversions.h"
#include "platform/CodeSigning/Signer.h"
#include "platform/Http/HttpTransport.h"

#include "AppObjectHost.h"
#include "SignatureTestSuite.h"
#include "TestLog.h"

namespace {

using List = Base::QelValue::List;

// Serves manifests with signed configurations over HTTPS from the suite's server. The rows reuse
// one file name, since a configuration is made for one exact manifest URL.
class CorvaneAppTrustedFeaturesTest : public TestSupport::SignatureTestSuite {
protected:
    void SetUp() override
    {
        SignatureTestSuite::SetUp();
        // Lets the HTTPS client accept the test server's certificate when the manifest is fetched.
        Platform::HttpTransport::SetCaFileForTesting(s_server->CaFile());
    }
    // The CA file is set through a static call and outlives the fixture, so it is cleared for the
    // tests that follow.
    void TearDown() override { Platform::HttpTransport::SetCaFileForTesting({}); }

    // A manifest at /files/<name> over HTTPS with the configurations signed
    // by the maker (none when empty) and the extensions list; its URL.
    static std::wstring Serve(
        const std::string& name, const std::vector<std::string>& configurations, const std::string& extensions)
    {
        // The object is left open so that the configurations can follow as a further member; the
        // closing brace is added on writing.
        std::string manifest = R"({"runtime": {"version": "20.1.1.1"}, "extensions": )" + extensions;
        if (!configurations.empty()) {
            manifest += ", " + SignedTrustedAppConfigs(configurations);
        }
        TestSupport::WriteFileText(s_server->FilesFolder() / name, manifest + "}");
        return UTF8ToWide(s_server->HttpsUrl("/files/" + name));
    }
};

TEST_F(CorvaneAppTrustedFeaturesTest, TheFirstTrustingConfigurationWithTheFeatureSuppliesIt)
{
    // This must be the URL that Serve returns for features.json, or no configuration would cover
    // the manifest.
    const std::string url = s_server->HttpsUrl("/files/features.json");
    const std::string other = s_server->HttpsUrl("/files/other.json");
    const std::string extensions =
        R"([{"serverURL": "https://E1.test"}, {"serverURL": "https://e3.test/"}, "x", {"id": 1}])";
    const struct {
        const char* name;
        std::vector<std::string> configurations;
        List desktopOwnerUrls;
        // Every row expects a list, empty when nothing is found; nullopt would fail the
        // comparison.
        std::optional<List> codecs;
        List extensions;
        std::vector<std::string> lines;
    } cases[] = {
        {"first trusting configuration without codecs, second with",
            {TrustedAppConfiguration(other, TrustedAppFeature("licenses", R"(["c0"])")),
                TrustedAppConfiguration(url, TrustedAppFeature("extensionServerURLs", R"(["https://e1.test/"])")),
                TrustedAppConfiguration(url,
                    TrustedAppFeature("licenses", R"(["c2"])") + ", " +
                        TrustedAppFeature("extensionServerURLs", R"(["https://e3.test/"])"))},
            {}, List().Append(L"c2"), List().Append(Base::QelValue::Dict().Set(L"serverURL", L"https://E1.test")),
            {"EXTENSION_SERVER_URLS | Did not find extension server urls from DesktopOwnerSettings, trying "
             "trustedAppConfig.",
                "EXTENSION_SERVER_URLS | Retrieved extension server urls from trustedAppConfig. "}},
        {"desktop-owner settings win", {TrustedAppConfiguration(url, TrustedAppFeature("licenses", R"(["c1"])"))},
            List().Append(L"https://e3.test/"), List().Append(L"c1"),
            List().Append(Base::QelValue::Dict().Set(L"serverURL", L"https://e3.test/")),
            {"EXTENSION_SERVER_URLS | Retrieved extension server urls from DesktopOwnerSettings. "}},
        {"no configuration trusts the manifest",
            {TrustedAppConfiguration(other, TrustedAppFeature("licenses", R"(["c0"])"))}, {}, List(), List(),
            {"CODECS | No valid 'codecs' entry.", "EXTENSION_SERVER_URLS | No valid 'extensionServerURLs' entry."}},
        {"no configurations", {}, {}, List(), List(),
            {"CODECS | No valid 'trustedAppConfig' entry.",
                "EXTENSION_SERVER_URLS | No valid 'trustedAppConfig' "
                "entry."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::AppObjectHost host;
        host.masterConfig.Set(MasterConfigKeys::kExtensionServerURLs, c.desktopOwnerUrls);
        const std::wstring served = Serve("features.json", c.configurations, extensions);
        // Opened before Make, so a lookup is counted whether it runs during construction or in a
        // getter.
        TestSupport::TestLog log;
        const auto app = host.Make(served);
        EXPECT_EQ(app->GetCodecs(), c.codecs);
        EXPECT_EQ(app->GetExtensionServerUrls(), c.extensions);
        for (const std::string& line : c.lines) {
            // The text is looked for within a message, as the "Retrieved" lines go on with the
            // list itself. A count of one also shows that the lookup is not repeated.
            EXPECT_EQ(log.Count(line), 1) << line;
        }
    }
}

}  // namespace
