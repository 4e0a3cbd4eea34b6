/*
 * Checks certification and permission lookups end to end, with the real caching fetcher talking to
 * a local HTTPS server. The fixture points the data folder, the state cache and the trusted CA
 * file at test-owned places. Each test sets the directory's answer for a manifest URL, then runs
 * Check for a whole certification or Permissions for the lookup alone, and compares the summary,
 * the log messages and the requests the server saw. The directory path contains the test's name,
 * which keeps the answers and requests of different tests apart.
 */
#include "CorvaneApp/CertifiedAppInformation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "App/AppConfig.h"
#include "App/AppRegistry.h"
#include "App/ResourceFactory.h"
#include "Cache/QELCache.h"
#include "FileText.h"
#include "ScopedEnvironment.h"
#include "SuiteReleaseServer.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/Common/TimeUtils.h"
#include "Utils/FileSystem/FileSystem.h"
#include "Utils/Network/CachingURLFetcherImpl.h"
#include "platform/Http/HttpTransport.h"

namespace {

using QEL::CertifiedAppInformation;
using Answer = TestSupport::ReleaseServer::AppDirectoryAnswer;

// 64 bits are needed: 31 days are 2678400000 ms, more than a signed 32-bit integer holds.
constexpr std::int64_t kHourMs = 3600 * 1000;
constexpr std::int64_t kDayMs = 24 * kHourMs;

class CertifiedAppInformationTest : public TestSupport::SuiteReleaseServer {
protected:
    // The bound lambda captures this fixture and the CA file is a global setting, so TearDown has
    // to undo both before the fixture is destroyed.
    void SetUp() override
    {
        std::filesystem::create_directories(DataFolder());
        Platform::HttpTransport::SetCaFileForTesting(Server().CaFile());
        ResourceFactory::MainObjectResources resources;
        resources.cache = [this] { return m_cache; };
        ResourceFactory::BindMainObject(resources);
    }
    void TearDown() override
    {
        ResourceFactory::BindMainObject(std::nullopt);
        Platform::HttpTransport::SetCaFileForTesting({});
    }

    // The directory of this test: /<test name>/api/v1/info.
    static std::string Directory() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }
    static GURL Endpoint() { return GURL(Server().HttpsUrl("/" + Directory() + "/api/v1/info")); }

    // A new object each time, so that neither m_hasRun nor m_info carries over from one lookup to
    // the next. What does persist between calls is the cache file and the last-access time.
    static std::unique_ptr<CertifiedAppInformation> Make()
    {
        return std::make_unique<CertifiedAppInformation>(
            [] { return Endpoint(); }, std::make_unique<Utils::Network::CachingURLFetcherImpl>());
    }

    // The summary of a check of the manifest URL.
    static CertifiedAppInformation::CertifiedInfo Check(const std::string& manifestUrl)
    {
        // The null configuration is enough, because IsCertified works from the manifest URL alone
        // and merely stores the configuration.
        const auto information = Make();
        information->SetAppInfo(QEL::AppConfigUrl(UTF8ToWide(manifestUrl)), nullptr, true);
        information->IsCertified();
        return information->GetCertifiedInfo();
    }

    // Needs a real configuration, unlike Check, because RequestPermissions takes the manifest URL
    // from it.
    static Base::QelValue::Dict Permissions(const std::string& manifestUrl)
    {
        const QEL::AppConfigUrl url(UTF8ToWide(manifestUrl));
        return Make()->RequestPermissions(CreateAppConfig(QEL::GetAppInstallDirectory(url.GetUrl()), url, false));
    }

    // The directory finds its answer by the manifest URL as it arrives after decoding, so
    // manifestUrl has to be in the normalised form that AppConfigUrl produces.
    static void Answer(const std::string& manifestUrl, const std::string& body, int status = 200)
    {
        Server().SetAppDirectoryAnswer(Directory(), manifestUrl, {status, body});
    }

    std::filesystem::path DataFolder() const { return m_data.Path() / "Corvane/qel"; }
    // Builds the name with the same two functions as the lookup, so this path follows any change
    // to the naming; the fixed names are checked in RequestUrlAndCacheName.
    std::filesystem::path CacheFile(const std::string& manifestUrl) const
    {
        return DataFolder() /
            WideToUTF8(CertifiedAppInformation::CacheFileName(
                CertifiedAppInformation::MakeRequestUrl(Endpoint(), UTF8ToWide(manifestUrl))));
    }

    // Ages the stored answer without waiting, by writing the present time less age, in
    // milliseconds as decimal text, under the manifest URL.
    void SetLastAccess(const std::string& manifestUrl, std::int64_t age)
    {
        m_cache->SetAppDirectoryInfoLastAccessed(
            UTF8ToWide(manifestUrl), std::to_wstring(Utils::Common::TimeUtils::GetCurrentTimeInMilliseconds() - age));
    }

    // Declared first because the environment and the cache below take their paths from it; being
    // destroyed last, the folder also outlives both.
    TestSupport::TempFolder m_data;
    TestSupport::ScopedEnvironment m_environment{{"XDG_DATA_HOME", m_data.Path().c_str()}};
    std::shared_ptr<QEL::Models::QELCache> m_cache = std::make_shared<QEL::Models::QELCache>(
        std::make_shared<FileSystem>(), (m_data.Path() / "cache.dat").wstring());
    TestSupport::TestLog m_log;
};

// Shows that each field is read on its own: a bad one costs one message and keeps its default,
// while the others still apply. A body that is not a JSON object reaches no field at all.
TEST_F(CertifiedAppInformationTest, DirectoryAnswerFields)
{
    const std::string all = R"({"isCertified": true, "enableDosCapture": true, "appAnalytics": false,
        "desktopOwnerSettings": {"a": 1}, "permissions": {"System": {"getPid": true}}, "other": 1})";
    const char* fieldMessages[] = {"Failed to parse isCertified field", "Failed to parse enableDosCapture field",
        "Failed to parse appAnalytics field", "Failed to parse desktopOwnerSettings field",
        "Failed to parse permissions field"};
    // In fieldMessagesLogged, "{}" gives 5, one for each absent field, but the last three bodies
    // give 0, because parsing returns before the first field is read. "other" in the first body is
    // ignored without a message.
    const struct {
        const char* name;
        std::string body;
        bool certified;
        bool appAnalytics;
        std::wstring permissions;
        int fieldMessagesLogged;
        const char* message;
    } cases[] = {
        {"all", all, true, false, LR"({"System":{"getPid":true}})", 0, nullptr},
        {"string-flag", R"({"isCertified": "true", "enableDosCapture": false, "appAnalytics": true,
            "desktopOwnerSettings": {}, "permissions": {}})",
            false, true, L"{}", 1, "Failed to parse isCertified field"},
        {"empty-object", "{}", false, true, L"{}", 5, nullptr},
        {"empty-body", "", false, true, L"{}", 0, nullptr},
        {"not-an-object", "[true]", false, true, L"{}", 0, nullptr},
        {"not-json", "{isCertified", false, true, L"{}", 0, "Unable to parse Corvane App Directory response: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A manifest of its own for each case, so that no case can be served another's answer. The
        // server need not hold the file, since any HTTP status passes the certificate check.
        const std::string manifest = Server().HttpsUrl("/files/") + c.name + ".json";
        Answer(manifest, c.body);
        // Opened anew in each round, so the counts below cover this case alone.
        TestSupport::TestLog log;
        const auto info = Check(manifest);
        EXPECT_TRUE(info.hasValidSSLCert);
        EXPECT_EQ(info.isCertified, c.certified);
        EXPECT_EQ(info.isCertifiedInAppDirectory, c.certified);
        // One expectation serves both flags, because in each row enableDosCapture ends equal to
        // isCertified.
        EXPECT_EQ(info.enableDosCapture, c.certified);
        EXPECT_EQ(info.appAnalytics, c.appAnalytics);
        EXPECT_EQ(Base::WriteJson(info.permissions), c.permissions);
        EXPECT_EQ(info.protocolUsed, L"https-protocol");
        EXPECT_TRUE(info.isOptedIntoCertifiedApp);
        int logged = 0;
        for (const char* message : fieldMessages) {
            logged += log.Count(message);
        }
        EXPECT_EQ(logged, c.fieldMessagesLogged);
        if (c.message) {
            EXPECT_EQ(log.Count(c.message), 1);
        }
        // Whatever the body held, an answer counts as retrieved.
        EXPECT_EQ(log.Count("Cannot retrieve certified app info."), 0);
        // std::to_string turns the bool into "1" or "0", the same text PrintCertifiedInfo writes.
        EXPECT_EQ(log.Count("\tIsCertified : " + std::to_string(c.certified)), 1);
    }
}

// A 404 passes, because the server answered under a trusted certificate. An untrusted certificate,
// a redirect down to HTTP and a plain HTTP manifest each fail, with their own message before the
// common warning.
TEST_F(CertifiedAppInformationTest, ManifestServerCheck)
{
    // The directory certifies every one; only the manifest's server decides.
    const struct {
        std::string manifest;
        bool valid;
        const char* message;
    } cases[] = {
        {Server().HttpsUrl("/status/404"), true, nullptr},
        {Server().UntrustedHttpsUrl("/status/200"), false,
            "' is unreachable or server's certificate it is served from is invalid: "},
        {Server().HttpsUrl("/redirect?to=http&path=/status/200"), false,
            "' is unreachable or server's certificate it is served from is invalid: "},
        {Server().HttpUrl("/status/200"), false, "App manifest url scheme is not HTTPS."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manifest);
        Answer(c.manifest, R"({"isCertified": true, "permissions": {"System": {"getPid": true}}})");
        TestSupport::TestLog log;
        const auto info = Check(c.manifest);
        EXPECT_EQ(info.hasValidSSLCert, c.valid);
        EXPECT_EQ(info.isCertified, c.valid);
        // Holds in the failing cases too, because IsCertified asks the directory even after the
        // certificate check has failed.
        EXPECT_TRUE(info.isCertifiedInAppDirectory);
        if (c.message) {
            EXPECT_EQ(log.Count(c.message), 1);
            EXPECT_EQ(log.Count("App manifest url has invalid SSL certificate. Cannot certify app installation."), 1);
        }
        // The permissions do not depend on the check.
        EXPECT_EQ(Base::WriteJson(Permissions(c.manifest)), LR"({"System":{"getPid":true}})");
    }
}

// The first lookup fills the cache while the directory still answers; after that the directory
// returns 503, so only the stored copy can supply the permissions.
TEST_F(CertifiedAppInformationTest, CachedAnswerServesForThirtyWholeDays)
{
    const std::string manifest = Server().HttpsUrl("/files/cached.json");
    Answer(manifest, R"({"permissions": {"System": {"getPid": true}}})");
    ASSERT_EQ(Base::WriteJson(Permissions(manifest)), LR"({"System":{"getPid":true}})");
    EXPECT_TRUE(std::filesystem::exists(CacheFile(manifest)));
    EXPECT_GT(m_cache->GetAppDirectoryInfoLastAccessed(UTF8ToWide(manifest)), 0);
    // The answer is kept in the state file at once.
    EXPECT_NE(
        TestSupport::ReadFileText(m_data.Path() / "cache.dat").find("appDirectoryInfoLastAccessed"), std::string::npos);

    // The directory fails from now on.
    Answer(manifest, "down", 503);
    // 30 days and 23 hours count as 30 whole days, the last age allowed. The hour left before day
    // 31 keeps a slow run from tipping over.
    SetLastAccess(manifest, 30 * kDayMs + 23 * kHourMs);
    EXPECT_EQ(Base::WriteJson(Permissions(manifest)), LR"({"System":{"getPid":true}})");

    // Exactly 31 days is the first expired age. The few milliseconds that pass before the lookup
    // do not change the day count in the message.
    SetLastAccess(manifest, 31 * kDayMs);
    TestSupport::TestLog log;
    EXPECT_TRUE(Permissions(manifest).empty());
    EXPECT_EQ(log.Count("Failed to retrieve certified info for AppConfig from url " + manifest +
                  ": could not retrieve data either from remote location or from local storage"),
        1);
    EXPECT_EQ(log.Count("It has been 31 day(s) since Config was cached. The cached copy has expired."), 1);
    EXPECT_EQ(log.Count("Cannot retrieve certified app info."), 1);
}

TEST_F(CertifiedAppInformationTest, ManifestUrlArrivesAsOneValue)
{
    // Its own "&manifest=" and "#" would otherwise fetch another
    // application's record.
    const std::string other = Server().HttpsUrl("/files/other.json");
    // Holds all four escaped characters. Sent raw, its '&' would start a second manifest parameter
    // naming the other application, whose record grants getPid; the empty permissions expected
    // below show that this did not happen.
    const std::string manifest = Server().HttpsUrl("/files/app.json?a=1+2&manifest=") + other + "%41#top";
    // The lookup sends the URL as AppConfigUrl normalises it, so the answer and the expected
    // request use that form, not the literal text.
    const std::string normalised = WideToUTF8(QEL::AppConfigUrl(UTF8ToWide(manifest)).GetUrl());
    Answer(other, R"({"isCertified": true, "permissions": {"System": {"getPid": true}}})");
    Answer(normalised, R"({"permissions": {}})");

    EXPECT_EQ(Base::WriteJson(Permissions(manifest)), L"{}");
    const auto requests = Server().AppDirectoryRequests(Directory());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], std::vector<std::string>{normalised});
}

// The expected text also shows that GURL lower-cases the scheme and host and drops the default
// port 443, so differently written endpoints share one cache file.
TEST_F(CertifiedAppInformationTest, RequestUrlAndCacheName)
{
    // Without the escaped characters the manifest URL is appended as it is.
    const std::wstring request =
        CertifiedAppInformation::MakeRequestUrl(GURL("HTTPS://Dir.test:443/api/v1/info"), L"https://a.test/app.json");
    EXPECT_EQ(request, L"https://dir.test/api/v1/info?manifest=https://a.test/app.json");
    EXPECT_EQ(CertifiedAppInformation::MakeRequestUrl(GURL("https://dir.test/i"), L"https://a.test/?q=%&b#c+d"),
        L"https://dir.test/i?manifest=https://a.test/?q=%25%26b%23c%2Bd");
    // The hash of the request URL's UTF-32LE code units.
    EXPECT_EQ(CertifiedAppInformation::CacheFileName(
                  L"https://127.0.0.1:1/app-directory/api/v1/info?manifest=https://a.test/app.json"),
        L"certified_app_info_cache_2844414952528086097");
    // Zero bytes are hashed here. The result exceeds 9223372036854775807, the largest signed
    // 64-bit value, so it also shows that the hash is printed as unsigned.
    EXPECT_EQ(CertifiedAppInformation::CacheFileName(L""), L"certified_app_info_cache_11160318154034397263");
}

TEST_F(CertifiedAppInformationTest, RequestsOnlyWhenItMayHelp)
{
    // A file manifest asks nothing.
    EXPECT_TRUE(Permissions("file:///tmp/app.json").empty());
    // Has to come before the Check below, which fails to retrieve as well and would log the same
    // message a second time.
    EXPECT_EQ(m_log.Count("Cannot retrieve certified app info."), 1);
    EXPECT_EQ(Check("file:///tmp/app.json").protocolUsed, L"file-protocol");
    EXPECT_TRUE(Server().AppDirectoryRequests(Directory()).empty());

    // A check is done once.
    const std::string manifest = Server().HttpsUrl("/files/once.json");
    Answer(manifest, R"({"isCertified": true})");
    const auto information = Make();
    // Not opted in, and still certified below: the opt-in flag does not enter the verdict.
    information->SetAppInfo(QEL::AppConfigUrl(UTF8ToWide(manifest)), nullptr, false);
    EXPECT_TRUE(information->IsCertified());
    EXPECT_TRUE(information->IsCertified());
    // Two calls but one request, since the second returned the stored result.
    EXPECT_EQ(Server().AppDirectoryRequests(Directory()).size(), 1u);
}

// With both variables empty there is no data folder to find. The lookup still has to succeed, and
// the answer must not be written anywhere.
TEST_F(CertifiedAppInformationTest, WithoutDataFolderNothingIsCached)
{
    const TestSupport::ScopedEnvironment noFolders({{"HOME", ""}, {"XDG_DATA_HOME", ""}});
    const std::string manifest = Server().HttpsUrl("/files/uncached.json");
    Answer(manifest, R"({"permissions": {"System": {"getPid": true}}})");
    EXPECT_EQ(Base::WriteJson(Permissions(manifest)), LR"({"System":{"getPid":true}})");
    const std::wstring name = CertifiedAppInformation::CacheFileName(
        CertifiedAppInformation::MakeRequestUrl(Endpoint(), UTF8ToWide(manifest)));
    // Looks for the bare name in the working folder, where a relative path would have put the
    // file.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / WideToUTF8(name)));
    EXPECT_FALSE(std::filesystem::exists(CacheFile(manifest)));
}

}  // namespace
