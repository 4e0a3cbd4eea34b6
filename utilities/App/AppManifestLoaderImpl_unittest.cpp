/*
 * Runs the manifest loader against a test server that has trusted https, untrusted https and http
 * listeners, and checks the result, the log and the requests that arrived. An https load starts
 * with a secure attempt, and an ordinary one may follow it; the result tells which one delivered
 * the content. The suite shares one server and one published manifest, so each check counts only
 * requests made after a remembered mark. A stub client covers the response without a status, and
 * file URLs cover loading from disk.
 */
#include "App/AppManifestLoaderImpl.h"

#include "App/AppUniqueLogIdProvider.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FileText.h"
#include "SuiteReleaseServer.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/Network/HttpRequestData.h"
#include "Utils/Network/HttpRequestLinux.h"
#include "platform/Http/HttpTransport.h"

namespace App {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr char kManifest[] = "{\"runtime\": {\"version\": \"1.2.3.4\"}, \"name\": \"caf\xc3\xa9\"}";

// A client whose every response carries no status, as some clients report a
// response they could not read to the end.
class NoStatusRequest : public Utils::Network::HttpRequestLinux {
public:
    util::ValueOrError<Utils::Network::HttpResponseData> MakeRequest(const Utils::Network::HttpRequestData&) override
    {
        // A default-built response is a value and not an error, so the loader has to notice the
        // absent status itself.
        return Utils::Network::HttpResponseData{};
    }
};

// A MANIFEST message about the manifest at the URL.
std::string Line(const std::string& url, const std::string& text)
{
    return "MANIFEST | " + WideToUTF8(GetAppLogPrefix(UTF8ToWide(url))) + text;
}

class AppManifestLoaderTest : public TestSupport::SuiteReleaseServer {
protected:
    static void SetUpTestSuite()
    {
        // This static function hides the one of the base class, so that one must be called by
        // hand, and before Server() is used below.
        SuiteReleaseServer::SetUpTestSuite();
        TestSupport::WriteFileText(Server().FilesFolder() / "app.json", kManifest);
    }

    void SetUp() override
    {
        // With this CA file the test server's https listener is accepted; the setting is static
        // and outlasts the test object, so TearDown clears it.
        Platform::HttpTransport::SetCaFileForTesting(Server().CaFile());
        m_seen = Server().Requests().size();
    }
    void TearDown() override { Platform::HttpTransport::SetCaFileForTesting({}); }

    // "listener METHOD target" of each request since the test began.
    std::vector<std::string> NewRequests() const
    {
        std::vector<std::string> requests;
        const auto all = Server().Requests();
        // With 5 requests on the server at the mark and 7 now, entries 5 and 6 are returned, in
        // order of arrival.
        for (size_t i = m_seen; i < all.size(); ++i) {
            requests.push_back(all[i].listener + " " + all[i].method + " " + all[i].target);
        }
        return requests;
    }

    // Length of the server's request list at the mark; a test may move it forward to look at one
    // case alone.
    size_t m_seen = 0;
    // The log-id provider the loads build goes with the test.
    ScopedTestingFactory m_logIds{AppUniqueLogIdProviderFactory::GetInstance(), {}};
};

TEST_F(AppManifestLoaderTest, SecureAttemptFirstAndTheOrdinaryOneOnlyWhereItsRulesAllowWhatWasRefused)
{
    const std::string redirect = "/redirect?to=http&path=/files/app.json";
    // The redirect row makes three requests: the secure attempt asks https once and stops at the
    // redirect, then the ordinary attempt asks https again and follows it to http. A 404 over
    // https ends after one request, without a second attempt. With the untrusted certificate no
    // request is received at all, because the connection fails before one is sent.
    const struct {
        const char* name;
        std::string url;
        int connection;  // 0: an error
        // Part of the expected message; left empty in the rows that succeed.
        std::string error;
        std::vector<std::string> requests;
    } cases[] = {
        {"https 200", Server().HttpsUrl("/files/app.json"), AppManifestLoader::Secure, "",
            {"https GET /files/app.json"}},
        {"https 404", Server().HttpsUrl("/status/404"), 0,
            "Unable to get app manifest from '" + Server().HttpsUrl("/status/404") +
                "' by secure connection. HTTPS response status is 404",
            {"https GET /status/404"}},
        {"https redirected to http", Server().HttpsUrl(redirect), AppManifestLoader::Insecure, "",
            {"https GET " + redirect, "https GET " + redirect, "http GET /files/app.json"}},
        {"untrusted certificate", Server().UntrustedHttpsUrl("/files/app.json"), 0, "certificate", {}},
        {"http 200", Server().HttpUrl("/files/app.json"), AppManifestLoader::Insecure, "",
            {"http GET /files/app.json"}},
        {"http 404", Server().HttpUrl("/status/404"), 0,
            "Unable to get app manifest from '" + Server().HttpUrl("/status/404") +
                "' by insecure connection. HTTP response status is 404",
            {"http GET /status/404"}},
        {"invalid url", "https://", 0, "The app manifest url is invalid: 'https:'", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp marks the list only once per test, so each row needs its own mark.
        m_seen = Server().Requests().size();
        const util::ValueOrError<AppManifestLoader::Data> result = AppManifestLoaderImpl::Create()->Load(GURL(c.url));
        if (c.connection != 0) {
            // Stops the whole test on failure, because the value must not be read from a result
            // that holds an error.
            ASSERT_TRUE(result.has_value()) << result.get_error();
            EXPECT_EQ(result.get_value().connection, c.connection);
            EXPECT_EQ(
                result.get_value().content, L"{\"runtime\": {\"version\": \"1.2.3.4\"}, \"name\": \"caf\u00e9\"}");
        } else {
            ASSERT_TRUE(result.has_error());
            EXPECT_THAT(result.get_error(), HasSubstr(c.error));
        }
        EXPECT_EQ(NewRequests(), c.requests);
    }
}

TEST_F(AppManifestLoaderTest, LogsWhyTheOrdinaryAttemptRanOrWasForbidden)
{
    const std::string redirectUrl = Server().HttpsUrl("/redirect?to=http&path=/files/app.json");
    // Made before the first load, and kept for all three, so the last count below spans them all.
    TestSupport::TestLog log;
    ASSERT_TRUE(AppManifestLoaderImpl::Create()->Load(GURL(redirectUrl)).has_value());
    EXPECT_EQ(log.Count(Line(redirectUrl,
                  "Security requirements are disabled by the policy; enabling them for the secure connection")),
        1);
    EXPECT_EQ(log.Count(Line(redirectUrl, "Redirect forbidden for '" + redirectUrl + "'")), 1);
    EXPECT_EQ(log.Count(Line(redirectUrl, "The app manifest fetched by insecure connection successfully")), 1);

    const std::string notFound = Server().HttpsUrl("/status/404");
    ASSERT_TRUE(AppManifestLoaderImpl::Create()->Load(GURL(notFound)).has_error());
    EXPECT_EQ(log.Count(Line(notFound, "Fallback to insecure connection forbidden for '" + notFound + "'")), 1);

    const std::string untrusted = Server().UntrustedHttpsUrl("/files/app.json");
    ASSERT_TRUE(AppManifestLoaderImpl::Create()->Load(GURL(untrusted)).has_error());
    EXPECT_EQ(log.Count(Line(untrusted, "SSL or certificate failure for '" + untrusted + "'")), 1);
    // Counts over all three loads. One match is the success line checked above, so an ordinary
    // attempt that ran and said so for either refused URL would raise the number.
    EXPECT_EQ(log.Count("by insecure connection"), 2);
}

TEST_F(AppManifestLoaderTest, AResponseWithoutStatusIsReportedWithStatusMinusOne)
{
    // The loader takes a function that makes its client, which lets the stub replace the real one.
    AppManifestLoaderImpl loader([] { return std::make_unique<NoStatusRequest>(); });
    for (const auto& [url, error] : {
             // The server would answer both URLs with the manifest, so the error can come only
             // from the stub's response.
             std::pair{Server().HttpsUrl("/files/app.json"), "by secure connection. HTTPS response status is -1"},
             std::pair{Server().HttpUrl("/files/app.json"), "by insecure connection. HTTP response status is -1"},
         }) {
        const util::ValueOrError<AppManifestLoader::Data> result = loader.Load(GURL(url));
        ASSERT_TRUE(result.has_error());
        EXPECT_EQ(result.get_error(), "Unable to get app manifest from '" + url + "' " + error);
    }
    EXPECT_THAT(NewRequests(), IsEmpty());
}

TEST_F(AppManifestLoaderTest, FileManifestsAreReadFromDiskByTheOrdinaryAttempt)
{
    TestSupport::TempFolder folder;
    TestSupport::WriteFileText(folder.Path() / "app.json", std::string(kManifest) + "\xff");
    const GURL url("file://" + (folder.Path() / "app.json").string());
    const util::ValueOrError<AppManifestLoader::Data> result = AppManifestLoaderImpl::Create()->Load(url);
    ASSERT_TRUE(result.has_value()) << result.get_error();
    EXPECT_EQ(result.get_value().connection, AppManifestLoader::Insecure);
    EXPECT_EQ(result.get_value().content, L"{\"runtime\": {\"version\": \"1.2.3.4\"}, \"name\": \"caf\u00e9\"}\ufffd");

    const util::ValueOrError<AppManifestLoader::Data> missing =
        AppManifestLoaderImpl::Create()->Load(GURL("file://" + (folder.Path() / "none.json").string()));
    ASSERT_TRUE(missing.has_error());
    // The system's own error text has to reach the caller.
    EXPECT_THAT(missing.get_error(), HasSubstr("No such file"));
    EXPECT_THAT(NewRequests(), IsEmpty());
}

}  // namespace
}  // namespace App
