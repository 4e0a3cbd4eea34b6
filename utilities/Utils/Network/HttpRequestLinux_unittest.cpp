/*
 * Runs the client against a local test server and checks what it sends, what it accepts and what
 * it leaves behind after a failure. The server's routes produce the case wanted: an echo, a given
 * status, a redirect, a stalled, dripping or shortened body. A test makes its request and then
 * reads the client's results, the log or the folder. The trusted CA file and the time-outs are
 * process-wide, so the fixture sets the first before each test and resets both afterwards.
 */
#include "Utils/Network/HttpRequestLinux.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "FileText.h"
#include "ScopedEnvironment.h"
#include "SuiteReleaseServer.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "Utils/Base/Environment.h"
#include "Utils/Base/StringUtil.h"
#include "platform/Http/HttpTransport.h"

namespace Utils::Network {
namespace {

using namespace std::chrono_literals;
using TestSupport::ReadFileText;

// The code that a refused redirect ends with. It lies outside the client's SSL range, so the
// Redirect failure comes from the transport's error kind and not from the number.
constexpr int kCancelledCode = -999;
// Short enough for a stalled body to fail quickly, long enough that a
// server slowed by a loaded machine is not taken for a stalled one.
constexpr std::chrono::milliseconds kStallTimeout = 2s;

// The lower-case names and values of the header lines the echo route saw.
std::map<std::string, std::string> EchoedHeaders(const std::wstring& echo)
{
    std::map<std::string, std::string> headers;
    std::istringstream lines(WideToUTF8(echo));
    std::string line;
    // The first line is the request line, not a header, and is dropped.
    std::getline(lines, line);
    // getline removes only the line feed, so the blank line that ends the headers still holds its
    // carriage return.
    while (std::getline(lines, line) && line != "\r") {
        const size_t colon = line.find(':');
        // The 3 stands for the colon, the space after it and the final carriage return. In "Host:
        // a\r" the colon is at 4 and the size is 8, so the value starts at 6 and is 8 - 4 - 3 = 1
        // character long. If a name repeats, the last value stays.
        headers[ToLower(line.substr(0, colon))] = line.substr(colon + 2, line.size() - colon - 3);
    }
    return headers;
}

// The log's messages without the version line, which depends on whether
// the test runs inside a bundle.
std::vector<std::string> MessagesOf(const TestSupport::TestLog& log)
{
    std::vector<std::string> messages = log.Messages();
    std::erase(messages, "HTTP_REQUEST | Failed to obtain QEL's version. It won't be sent in the request");
    return messages;
}

// Trusts the server's own authority for the length of each test, so that its HTTPS endpoint is
// accepted. A test that needs the opposite clears the CA file itself.
class HttpRequestLinuxTest : public TestSupport::SuiteReleaseServer {
protected:
    void SetUp() override { Platform::HttpTransport::SetCaFileForTesting(Server().CaFile()); }
    void TearDown() override
    {
        // Neither setting belongs to a client object, so without this reset they would carry over
        // into the next test of the process.
        Platform::HttpTransport::SetCaFileForTesting({});
        HttpRequestLinux::SetTimeoutsForTesting(std::nullopt, std::nullopt);
    }

    static GURL Http(const std::string& path) { return GURL(Server().HttpUrl(path)); }
    static GURL Https(const std::string& path) { return GURL(Server().HttpsUrl(path)); }
    static std::wstring Wide(const GURL& url) { return UTF8ToWide(url.spec()); }

    // The framework builds a new fixture object for every test, so each starts with a folder of
    // its own; the checks that count files depend on that.
    TestSupport::TempFolder folder;
};

TEST_F(HttpRequestLinuxTest, SendsTheStandardHeadersACallersHeaderReplacingOne)
{
    HttpRequestLinux client;
    HttpRequestData data = MakePostRequestData(Http("/echo"), {{"k", "v"}}, {});
    // Spelled in another case than the client's "user-agent", to show that the replacement ignores
    // case.
    data.AddHeader(L"User-Agent", L"mine");
    const util::ValueOrError<HttpResponseData> response = client.MakeRequest(data);
    ASSERT_TRUE(response.has_value()) << response.get_error();

    const std::map<std::string, std::string> headers = EchoedHeaders(response->body);
    EXPECT_EQ(headers.at("user-agent"), "mine");
    EXPECT_EQ(headers.at("x-machine-id"), WideToUTF8(Utils::Environment::GetMachineGuid()));
    EXPECT_EQ(headers.at("content-type"), "application/x-www-form-urlencoded");
    const auto version = Utils::Environment::GetQELVersion();
    // Whether a version can be read depends on where the test runs, so either outcome is checked
    // against what the environment reports.
    if (version.has_value()) {
        EXPECT_EQ(headers.at("x-qel-version"), version->ToString());
    } else {
        EXPECT_EQ(headers.count("x-qel-version"), 0u);
    }
    // The echo gives back the request's head, a blank line and the body, so the form field comes
    // last.
    EXPECT_TRUE(response->body.ends_with(L"\r\n\r\nk=v"));

    std::wstring body;
    // The same client sends its own user agent again: the replacement belonged to the description,
    // not to the client.
    ASSERT_TRUE(client.Get(Wide(Http("/echo")), body));
    EXPECT_EQ(EchoedHeaders(body).at("user-agent"), "CorvaneQEL");
}

TEST_F(HttpRequestLinuxTest, OnlyStatus200IsSuccess)
{
    HttpRequestLinux client;
    // A client that has sent nothing has neither an error nor a status.
    EXPECT_EQ(client.GetErrorDescription(), L"No error");
    EXPECT_EQ(client.GetResultSummary(), "HTTP --- ");

    const auto ok = client.MakeRequest(MakeGetRequestData(Http("/status/200")));
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->statusCode, 200);
    EXPECT_EQ(ok->body, L"status 200\n");
    // "status 200" has 10 characters and the line feed makes 11.
    EXPECT_EQ(ok->headers.GetAsInt(L"Content-Length"), 11);
    EXPECT_EQ(client.GetResultSummary(), "HTTP 200 ");

    // 204 and 304 are no errors in HTTP, yet they fail here like 404 and 500, because the client
    // accepts 200 alone.
    for (int status : {204, 304, 404, 500}) {
        const auto failed = client.MakeRequest(MakeGetRequestData(Http("/status/" + std::to_string(status))));
        ASSERT_TRUE(failed.has_error());
        EXPECT_EQ(failed.get_error(), "Unhandled HTTP status code: " + std::to_string(status));
        EXPECT_EQ(client.GetHttpStatusCode(), status);
        // The server did answer, so the summary keeps the HTTP form; ERR is for requests that
        // ended without a usable answer.
        EXPECT_EQ(client.GetResultSummary(), "HTTP " + std::to_string(status) + " ");
        EXPECT_EQ(client.GetSecurityFailure(), std::nullopt);
    }
    // Given a text beforehand, so that a write on failure would show.
    std::wstring body = L"untouched";
    EXPECT_FALSE(client.Get(Wide(Http("/status/404")), body));
    EXPECT_EQ(body, L"untouched");
}

TEST_F(HttpRequestLinuxTest, RefusedRedirectsEndAsCancelledWithTheRedirectFailure)
{
    struct Case {
        std::string from;  // "http" or "https"
        std::string to;
        bool disallowHttpToHttps;
        bool disallowHttpsToHttp;
        bool followed;
    };
    // Each change of scheme is tried first with its own ban and then with only the opposite one,
    // which must not stop it. The last two rows set both bans and keep the scheme, so they are
    // followed.
    const Case cases[] = {
        {"http", "https", true, false, false},
        {"http", "https", false, true, true},
        {"https", "http", false, true, false},
        {"https", "http", true, false, true},
        {"https", "https", true, true, true},
        {"http", "http", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from + " -> " + c.to);
        HttpRequestLinux client;
        if (c.disallowHttpToHttps) {
            client.DisallowHttpToHttpsRedirects();
        }
        if (c.disallowHttpsToHttp) {
            client.DisallowHttpsToHttpRedirects();
        }
        // The server answers with a redirect to the given path on the scheme named in "to".
        const std::string path = "/redirect?to=" + c.to + "&path=/status/200";
        const GURL url = c.from == "http" ? Http(path) : Https(path);
        const auto response = client.MakeRequest(MakeGetRequestData(url));
        if (c.followed) {
            EXPECT_TRUE(response.has_value()) << response.get_error();
            EXPECT_EQ(client.GetSecurityFailure(), std::nullopt);
            continue;
        }
        ASSERT_TRUE(response.has_error());
        // The error text is the client's description, which appends the transport's code in
        // brackets.
        EXPECT_TRUE(response.get_error().ends_with(" (" + std::to_string(kCancelledCode) + ")"))
            << response.get_error();
        EXPECT_EQ(client.GetSecurityFailure(), SecurityFailure::Redirect);
        // The redirect answer had a status of its own, but the transfer ended as an error, and
        // then no status is kept.
        EXPECT_EQ(client.GetHttpStatusCode(), std::nullopt);
        EXPECT_TRUE(client.GetResultSummary().starts_with("ERR: ")) << client.GetResultSummary();
    }
}

TEST_F(HttpRequestLinuxTest, UntrustedCertificatesAreNeverAccepted)
{
    HttpRequestLinux client;
    // Changes nothing: the getter answers false and the certificate is refused with or without
    // this call.
    client.DisallowInvalidCertificates();
    EXPECT_FALSE(client.AreInvalidCertificatesAllowed());
    const auto response = client.MakeRequest(MakeGetRequestData(GURL(Server().UntrustedHttpsUrl("/status/200"))));
    ASSERT_TRUE(response.has_error());
    EXPECT_EQ(client.GetSecurityFailure(), SecurityFailure::SSL);
    EXPECT_TRUE(client.GetResultSummary().starts_with("ERR: ")) << client.GetResultSummary();
    // -1202 lies between -1206 and -1200, the range that the client reports as SSL.
    EXPECT_TRUE(response.get_error().ends_with("(-1202)")) << response.get_error();

    // Without the test authority the endpoint's own certificate is untrusted too.
    Platform::HttpTransport::SetCaFileForTesting({});
    HttpRequestLinux other;
    EXPECT_TRUE(other.MakeRequest(MakeGetRequestData(Https("/status/200"))).has_error());
    EXPECT_EQ(other.GetSecurityFailure(), SecurityFailure::SSL);

    // A later request clears what the last one left.
    Platform::HttpTransport::SetCaFileForTesting(Server().CaFile());
    EXPECT_TRUE(other.MakeRequest(MakeGetRequestData(Https("/status/200"))).has_value());
    EXPECT_EQ(other.GetSecurityFailure(), std::nullopt);
    EXPECT_EQ(other.GetErrorDescription(), L"No error");
}

TEST_F(HttpRequestLinuxTest, TheTestCaFileVariableReplacesTheSystemsAuthorities)
{
    // Drops the fixture's CA file, so that only the environment variable can supply the authority.
    Platform::HttpTransport::SetCaFileForTesting({});
    // Kept in a named string because the environment entry below is given a pointer into it.
    const std::string caFile = Server().CaFile().string();
    {
        TestSupport::ScopedEnvironment environment({{Platform::HttpTransport::kCaFileTestVariable, caFile.c_str()}});
        HttpRequestLinux client;
        const auto response = client.MakeRequest(MakeGetRequestData(Https("/status/200")));
        ASSERT_TRUE(response.has_value()) << response.get_error();
        EXPECT_EQ(response->body, L"status 200\n");
        // It adds no trust in certificates the authority did not issue.
        EXPECT_TRUE(
            client.MakeRequest(MakeGetRequestData(GURL(Server().UntrustedHttpsUrl("/status/200")))).has_error());
        EXPECT_EQ(client.GetSecurityFailure(), SecurityFailure::SSL);
    }
    // Neither a null value nor a relative path brings in the test authority, so both requests fail
    // on the certificate.
    for (const char* value : {static_cast<const char*>(nullptr), "relative/ca.pem"}) {
        TestSupport::ScopedEnvironment environment({{Platform::HttpTransport::kCaFileTestVariable, value}});
        HttpRequestLinux client;
        EXPECT_TRUE(client.MakeRequest(MakeGetRequestData(Https("/status/200"))).has_error());
        EXPECT_EQ(client.GetSecurityFailure(), SecurityFailure::SSL);
    }
}

TEST_F(HttpRequestLinuxTest, RequestsRefusedBeforeSending)
{
    TestSupport::TestLog log;
    HttpRequestLinux client;
    // The unclosed bracket makes the host unparsable, while the text still carries a user name and
    // password. Neither the error nor the log may repeat the password.
    const auto invalid = client.MakeRequest(MakeGetRequestData(GURL("http://user:secret@[::1")));
    ASSERT_TRUE(invalid.has_error());
    EXPECT_EQ(invalid.get_error().rfind("URL is invalid: ", 0), 0u);
    EXPECT_EQ(invalid.get_error().find("secret"), std::string::npos) << invalid.get_error();
    // A refusal has no error code, so the description and the returned error are the same text.
    EXPECT_EQ(client.GetErrorDescription(), UTF8ToWide(invalid.get_error()));

    // The URL is valid here, which leaves the callback as the only reason to refuse.
    const auto progress = client.MakeRequest(HttpRequestData(Http("/status/200"), [](std::uint64_t, std::uint64_t) {}));
    ASSERT_TRUE(progress.has_error());
    EXPECT_EQ(progress.get_error(), "Progress indication is not yet implemented on macOS");
    EXPECT_EQ(client.GetErrorDescription(), L"Progress indication is not yet implemented on macOS");

    const std::string contents = log.Contents();
    EXPECT_EQ(contents.find("secret"), std::string::npos) << contents;
    // Two requests with a start line and an end line each, although nothing was sent.
    EXPECT_EQ(MessagesOf(log).size(), 4u) << contents;

    std::wstring body;
    // This overload answers only true or false, so the reason has to be read from the client
    // afterwards.
    EXPECT_FALSE(client.Get(L"not a url", body));
    EXPECT_TRUE(client.GetErrorDescription().starts_with(L"URL is invalid"))
        << WideToUTF8(client.GetErrorDescription());
}

TEST_F(HttpRequestLinuxTest, LogsAStartAndAnEndLinePerRequest)
{
    TestSupport::TestLog log;
    HttpRequestLinux client;
    // The query sets the content type of the answer, and its 2048 bytes are logged as "2 kB".
    ASSERT_TRUE(client.MakeRequest(MakeGetRequestData(Http("/download/2048?type=application/json"))).has_value());
    ASSERT_TRUE(client.MakeRequest(MakeHeadRequestData(Http("/head"))).has_value());

    const std::vector<std::string> messages = MessagesOf(log);
    ASSERT_EQ(messages.size(), 4u);
    const std::regex start(
        R"(HTTP_REQUEST \| \[(\d+)\] GET )" + Http("/download/2048").spec() + R"(\?type=application/json )");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(messages[0], match, start)) << messages[0];
    // The number is taken from the first line instead of being fixed in the test. The end line
    // must repeat it, and the next request must carry the number after it.
    const unsigned long number = std::stoul(match[1]);
    EXPECT_TRUE(std::regex_match(messages[1],
        std::regex(
            R"(HTTP_REQUEST \| \[)" + std::to_string(number) + R"(\] \[[^\]]+\] HTTP 200  2 kB \(application/json\))")))
        << messages[1];
    EXPECT_TRUE(messages[2].starts_with("HTTP_REQUEST | [" + std::to_string(number + 1) + "] HEAD ")) << messages[2];
    // A HEAD answer has no body, hence the 0 bytes.
    EXPECT_TRUE(messages[3].ends_with("HTTP 200  0 bytes (Content-Type empty)")) << messages[3];
}

TEST_F(HttpRequestLinuxTest, BodiesAndHeadersAreDecodedAsUtf8WithReplacement)
{
    // C3 A9 is the UTF-8 form of U+00E9, and FF cannot occur in UTF-8. The exclamation mark shows
    // that decoding goes on after the bad byte.
    std::ofstream(Server().FilesFolder() / "text", std::ios::binary) << "h\xC3\xA9\xFF!";
    HttpRequestLinux client;
    std::wstring body;
    ASSERT_TRUE(client.Get(Wide(Http("/files/text")), body));
    EXPECT_EQ(body, L"h\u00e9\ufffd!");
}

TEST_F(HttpRequestLinuxTest, StalledAndShortBodiesFail)
{
    // Set before the request, because the time-outs are read when a request builds its options.
    HttpRequestLinux::SetTimeoutsForTesting(std::nullopt, kStallTimeout);
    HttpRequestLinux client;
    const auto stalled = client.MakeRequest(MakeGetRequestData(Http("/stall?after=10")));
    ASSERT_TRUE(stalled.has_error());
    // The body stops after 10 bytes, so the idle time-out ends the request and the part received
    // is not returned.
    EXPECT_TRUE(stalled.get_error().ends_with("(-1001)")) << stalled.get_error();

    // 1000 bytes are declared and 10 arrive. The early end is an error of its own, not a shorter
    // success.
    const auto shortBody = client.MakeRequest(MakeGetRequestData(Http("/short?length=1000&send=10")));
    ASSERT_TRUE(shortBody.has_error());
    EXPECT_TRUE(shortBody.get_error().ends_with("(-1005)")) << shortBody.get_error();
}

// The deadline holds for every later request of the client, text and
// download alike, where the idle time-out (a minute) never ends a body that
// drips.
TEST_F(HttpRequestLinuxTest, TheDeadlineEndsEveryLaterRequest)
{
    HttpRequestLinux client;
    const auto start = std::chrono::steady_clock::now();
    // The deadline is a point in time, not a span for each request. The first request uses it up,
    // so the download starts when it has already passed.
    client.SetDeadline(start + 800ms);
    std::wstring body = L"untouched";
    EXPECT_FALSE(client.Get(Wide(Http("/drip")), body));
    EXPECT_EQ(body, L"untouched");
    EXPECT_TRUE(client.GetErrorDescription().ends_with(L"(-1001)")) << client.GetErrorDescription();
    EXPECT_FALSE(client.Get(Wide(Http("/drip")), Base::FilePath::FromUTF8((folder.Path() / "dripped").string())));
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "dripped"));
    // A loose bound: enough for a loaded machine, yet well below the minute that the idle time-out
    // would allow.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

TEST_F(HttpRequestLinuxTest, DownloadReplacesTheDestinationWithTheWholeBody)
{
    TestSupport::TestLog log;
    const std::filesystem::path destination = folder.Path() / "runtime.zip";
    // An existing file, so that the test covers replacement and not just creation.
    std::ofstream(destination) << "old";
    HttpRequestLinux client;
    ASSERT_TRUE(client.Get(Wide(Http("/download/100000")), Base::FilePath::FromUTF8(destination.string())));
    const std::string bytes = ReadFileText(destination);
    ASSERT_EQ(bytes.size(), 100000u);
    // Samples every 997th byte, 101 in all. As 997 is prime, the samples do not keep step with a
    // pattern that repeats at a power of two.
    for (size_t i = 0; i < bytes.size(); i += 997) {
        ASSERT_EQ(bytes[i], TestSupport::ReleaseServer::GeneratedByte(i)) << i;
    }
    const std::vector<std::string> messages = MessagesOf(log);
    // The start line, the three records of the download and the end line. The end line is last
    // because the context closes as the method returns, and it shows no size because a download
    // hands the context no headers.
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[1], "NETWORK | Status Code : \"200\"");
    EXPECT_EQ(messages[2], "NETWORK | Copying file to : \"" + destination.string() + "\"");
    EXPECT_EQ(messages[3], "NETWORK | Request complete.");
    EXPECT_TRUE(messages[4].ends_with("HTTP 200 ")) << messages[4];
    // The destination is the only entry, so no temporary file stayed beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
}

TEST_F(HttpRequestLinuxTest, AFailedDownloadLeavesNoFile)
{
    HttpRequestLinux::SetTimeoutsForTesting(std::nullopt, kStallTimeout);
    const std::filesystem::path destination = folder.Path() / "file";
    const Base::FilePath path = Base::FilePath::FromUTF8(destination.string());
    struct Case {
        std::string path;
        std::optional<int> status;
        std::optional<SecurityFailure> failure;
        std::wstring description;
    };
    // Only the 404 row has a status, because the other transfers end in an error. Its description
    // carries no code in brackets for the same reason.
    const Case cases[] = {
        {"/status/404", 404, std::nullopt, L"Unhandled HTTP status code: 404"},
        {"/short?length=5000&send=100", std::nullopt, std::nullopt, L"(-1005)"},
        {"/stall?after=100", std::nullopt, std::nullopt, L"(-1001)"},
        {"/redirect?to=https&path=/download/10", std::nullopt, SecurityFailure::Redirect, L"(-999)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TestSupport::TestLog log;
        HttpRequestLinux client;
        // Matters to the redirect row alone; the other rows stay on plain HTTP.
        client.DisallowHttpToHttpsRedirects();
        EXPECT_FALSE(client.DownloadFile(Wide(Http(c.path)), path));
        EXPECT_EQ(client.GetHttpStatusCode(), c.status);
        EXPECT_EQ(client.GetSecurityFailure(), c.failure);
        EXPECT_TRUE(client.GetErrorDescription().ends_with(c.description)) << WideToUTF8(client.GetErrorDescription());
        // The cases share one folder that is never emptied between them, so a file left by any of
        // them would show here.
        EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
        const std::vector<std::string> messages = MessagesOf(log);
        // Guards the index below. The last record is the context's end line, which puts the
        // client's own failure record just before it.
        ASSERT_GE(messages.size(), 2u);
        EXPECT_EQ(messages[messages.size() - 2], "NETWORK | Request failed.");
    }

    // A destination that cannot be replaced is a failure, not a success.
    std::filesystem::create_directory(destination);
    // A file cannot be renamed over a directory that has entries. The ten bytes arrive whole, and
    // the request must still fail because they could not be put in place.
    std::filesystem::create_directory(destination / "inside");
    HttpRequestLinux client;
    EXPECT_FALSE(client.DownloadFile(Wide(Http("/download/10")), path));
    EXPECT_TRUE(client.GetErrorDescription().ends_with(L"(-3003)")) << WideToUTF8(client.GetErrorDescription());
}

}  // namespace
}  // namespace Utils::Network
