#include "platform/Http/HttpTransport.h"

#include "FileText.h"
#include "ReleaseServer.h"
#include "ScopedEnvironment.h"
#include "TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <set>
#include <sstream>
#include <thread>

namespace Platform {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;
using Kind = HttpTransport::ErrorKind;
using TestSupport::ClosedPort;
using TestSupport::ReadFileText;
using TestSupport::WriteFileText;

std::string GeneratedBody(std::size_t size)
{
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        body[i] = TestSupport::ReleaseServer::GeneratedByte(i);
    }
    return body;
}

std::vector<std::string> FolderEntries(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// Every byte but letters and digits as a percent escape.
std::string QueryEscaped(const std::string& text)
{
    std::string escaped;
    for (const unsigned char c : text) {
        if (std::isalnum(c)) {
            escaped += static_cast<char>(c);
        } else {
            constexpr const char* kDigits = "0123456789ABCDEF";
            escaped += {'%', kDigits[c >> 4], kDigits[c & 15]};
        }
    }
    return escaped;
}

// Bytes as a trace shows them, CR and LF spelled out.
std::string Visible(const std::string& bytes)
{
    std::string shown;
    for (const char c : bytes) {
        shown += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
    }
    return shown;
}

// The echo route answers with the request it read: "METHOD /path", the
// header lines, a blank line and the body.
struct EchoedRequest {
    std::string requestLine;
    std::vector<std::string> headerLines;
    std::string body;
};

EchoedRequest ParseEcho(const std::string& echo)
{
    EchoedRequest parsed;
    const auto end = echo.find("\r\n\r\n");
    std::istringstream head(echo.substr(0, end));
    std::getline(head, parsed.requestLine);
    parsed.requestLine.pop_back();
    for (std::string line; std::getline(head, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        parsed.headerLines.push_back(line);
    }
    parsed.body = echo.substr(end + 4);
    return parsed;
}

std::vector<std::string> LinesNamed(const EchoedRequest& request, const std::string& lowerName)
{
    std::vector<std::string> found;
    for (const auto& line : request.headerLines) {
        std::string name = line.substr(0, line.find(':'));
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        if (name == lowerName) {
            found.push_back(line);
        }
    }
    return found;
}

class HttpTransportTest : public ::testing::Test {
protected:
    void SetUp() override { HttpTransport::SetCaFileForTesting(server.CaFile()); }
    void TearDown() override { HttpTransport::SetCaFileForTesting({}); }

    static HttpTransport::Response ExpectResponse(const HttpTransport::Outcome& outcome)
    {
        if (outcome.has_error()) {
            const HttpTransport::Error error = outcome.get_error();
            ADD_FAILURE() << "unexpected error " << static_cast<int>(error.kind) << ": " << error.description;
            return {};
        }
        return outcome.get_value();
    }

    static HttpTransport::Error ExpectError(const HttpTransport::Outcome& outcome)
    {
        if (outcome.has_value()) {
            ADD_FAILURE() << "unexpected response with status " << outcome->status;
            return {};
        }
        return outcome.get_error();
    }

    static HttpTransport::Request Get(std::string url) { return {HttpTransport::Method::Get, std::move(url), {}, {}}; }

    // The requests the endpoint received from the index'th on, as
    // "LISTENER METHOD TARGET" each.
    std::vector<std::string> RequestsFrom(size_t index) const
    {
        std::vector<std::string> requests;
        const auto logged = server.Requests();
        for (size_t i = index; i < logged.size(); ++i) {
            requests.push_back(logged[i].listener + " " + logged[i].method + " " + logged[i].target);
        }
        return requests;
    }

    // A CONNECT to the HTTPS listener, as the request log holds it.
    std::string ConnectToHttps() const { return "proxy CONNECT " + server.HttpsUrl("").substr(sizeof("https://") - 1); }

    TestSupport::ReleaseServer server;
    TestSupport::TempFolder folder;
};

TEST_F(HttpTransportTest, SendsTheGivenHeadersALaterOneReplacingAnEarlierOfTheSameName)
{
    HttpTransport transport;
    auto request = Get(server.HttpUrl("/echo"));
    request.headers = {
        {"x-qel-version", "1.2.3.4"}, {"user-agent", "CorvaneQEL"}, {"X-Empty", ""}, {"User-Agent", "Caller/1"}};

    const auto echo = ParseEcho(ExpectResponse(transport.Perform(request)).body);

    EXPECT_EQ(echo.requestLine, "GET /echo");
    EXPECT_THAT(LinesNamed(echo, "user-agent"), ElementsAre("user-agent: Caller/1"));
    EXPECT_THAT(LinesNamed(echo, "x-qel-version"), ElementsAre("x-qel-version: 1.2.3.4"));
    EXPECT_THAT(LinesNamed(echo, "x-empty"), ElementsAre("X-Empty: "));
    EXPECT_THAT(LinesNamed(echo, "content-type"), IsEmpty());
    EXPECT_THAT(LinesNamed(echo, "expect"), IsEmpty());
}

TEST_F(HttpTransportTest, RefusesHeadersThatCouldEndTheHeaderLine)
{
    HttpTransport transport;
    for (const auto& header : std::vector<std::pair<std::string, std::string>>{
             {"x-a", "1\r\nx-injected: 2"}, {"x-a\n", "1"}, {"", "1"}, {"x a", "1"}}) {
        auto request = Get(server.HttpUrl("/echo"));
        request.headers = {header};
        EXPECT_EQ(ExpectError(transport.Perform(request)).kind, Kind::InvalidRequest) << header.first;
    }
}

TEST_F(HttpTransportTest, ReportsStatusHeadersAndBodyOfEveryStatus)
{
    HttpTransport transport;
    for (int status : {200, 204, 304, 404, 500}) {
        const auto response =
            ExpectResponse(transport.Perform(Get(server.HttpsUrl("/status/" + std::to_string(status)))));
        EXPECT_EQ(response.status, status);
        if (status == 204 || status == 304) {
            EXPECT_EQ(response.body, "");
        } else {
            EXPECT_EQ(response.body, "status " + std::to_string(status) + "\n");
            EXPECT_THAT(response.headers, ::testing::Contains(Pair("Content-Type", "text/plain")));
        }
    }
}

TEST_F(HttpTransportTest, HeadReportsTheChosenLengthAndTypeWithoutABody)
{
    HttpTransport transport;
    const auto response = ExpectResponse(transport.Perform(
        {HttpTransport::Method::Head, server.HttpUrl("/head?length=41943040&type=Application/Zip"), {}, {}}));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "");
    EXPECT_THAT(response.headers, ::testing::Contains(Pair("Content-Length", "41943040")));
    EXPECT_THAT(response.headers, ::testing::Contains(Pair("Content-Type", "Application/Zip")));

    const auto bare = ExpectResponse(transport.Perform({HttpTransport::Method::Head, server.HttpUrl("/head"), {}, {}}));
    EXPECT_EQ(bare.status, 200);
    for (const auto& [name, value] : bare.headers) {
        EXPECT_NE(name, "Content-Length");
        EXPECT_NE(name, "Content-Type");
    }
}

TEST_F(HttpTransportTest, PostSendsTheBodyByteForByte)
{
    std::string multipart = "--B\r\nContent-Disposition: form-data; name=\"logFile\"; filename=\"app.zip\"\r\n"
                            "Content-Type: text/plain\r\n\r\n";
    multipart += std::string("\0\x01\xff\r\n", 5) + GeneratedBody(2 * 1024 * 1024) + "\r\n--B--";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"application/x-www-form-urlencoded", "a=1&b=%20x"},
        {"multipart/form-data; boundary=B", multipart},
        {"", ""},
    };
    HttpTransport transport;
    for (const auto& [contentType, body] : cases) {
        HttpTransport::Request request{HttpTransport::Method::Post, server.HttpUrl("/echo"), {}, body};
        if (!contentType.empty()) {
            request.headers = {{"Content-Type", contentType}};
        }
        const auto echo = ParseEcho(ExpectResponse(transport.Perform(request)).body);
        EXPECT_EQ(echo.requestLine, "POST /echo");
        EXPECT_TRUE(echo.body == body) << contentType;
        EXPECT_THAT(LinesNamed(echo, "content-length"), ElementsAre("Content-Length: " + std::to_string(body.size())));
        if (contentType.empty()) {
            EXPECT_THAT(LinesNamed(echo, "content-type"), IsEmpty());
        } else {
            EXPECT_THAT(LinesNamed(echo, "content-type"), ElementsAre("Content-Type: " + contentType));
        }
    }
}

TEST_F(HttpTransportTest, AsksTheDecisionOnEveryHopAndEndsARefusedOneAsRedirectRefused)
{
    struct Case {
        std::string start;
        bool allowHttpToHttps;
        bool allowHttpsToHttp;
        bool followed;
    };
    const std::vector<Case> cases = {
        {server.HttpUrl("/redirect?to=https"), true, true, true},
        {server.HttpUrl("/redirect?to=https"), false, true, false},
        {server.HttpUrl("/redirect?to=https"), true, false, true},
        {server.HttpsUrl("/redirect?to=http"), true, true, true},
        {server.HttpsUrl("/redirect?to=http"), true, false, false},
        {server.HttpsUrl("/redirect?to=http"), false, true, true},
        {server.HttpsUrl("/redirect?to=https"), false, false, true},
        {server.HttpUrl("/redirect?to=http"), false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start + " " + std::to_string(c.allowHttpToHttps) + std::to_string(c.allowHttpsToHttp));
        std::vector<HttpTransport::RedirectHop> hops;
        const auto policy = HttpTransport::SchemeChangePolicy(c.allowHttpToHttps, c.allowHttpsToHttp);
        HttpTransport::Options options;
        options.redirectDecision = [&](const HttpTransport::RedirectHop& hop) {
            hops.push_back(hop);
            return policy(hop);
        };
        HttpTransport transport(options);
        const auto outcome = transport.Perform(Get(c.start));

        ASSERT_EQ(hops.size(), 1u);
        EXPECT_EQ(hops[0].fromUrl, c.start);
        EXPECT_EQ(hops[0].status, 302);
        if (c.followed) {
            EXPECT_EQ(ExpectResponse(outcome).body, "status 200\n");
        } else {
            const auto error = ExpectError(outcome);
            EXPECT_EQ(error.kind, Kind::RedirectRefused);
            EXPECT_EQ(error.code, -999);
        }
    }
}

TEST_F(HttpTransportTest, RedirectsKeepOrDropThePostByStatus)
{
    HttpTransport transport;
    for (const auto& [code, method, body] :
        std::vector<std::tuple<int, std::string, std::string>>{
            {307, "POST", "payload"}, {308, "POST", "payload"}, {301, "GET", ""}, {302, "GET", ""}, {303, "GET", ""}}) {
        HttpTransport::Request request{HttpTransport::Method::Post,
            server.HttpUrl("/redirect?to=https&path=/echo&code=" + std::to_string(code)),
            {{"Content-Type", "text/plain"}}, "payload"};
        const auto echo = ParseEcho(ExpectResponse(transport.Perform(request)).body);
        EXPECT_EQ(echo.requestLine, method + " /echo") << code;
        EXPECT_EQ(echo.body, body) << code;
        EXPECT_EQ(LinesNamed(echo, "content-type").size(), body.empty() ? 0u : 1u) << code;
    }
}

TEST_F(HttpTransportTest, TheEndpointLogsEveryHopWithItsListenerAndTheFormFields)
{
    HttpTransport transport;
    ExpectResponse(transport.Perform(Get(server.HttpUrl("/redirect?to=https&path=/status/204&code=302"))));
    ExpectResponse(transport.Perform({HttpTransport::Method::Post, server.HttpsUrl("/status/200"),
        {{"Content-Type", "application/x-www-form-urlencoded"}}, "d=%7B%22a%22%3A1%7D+x&h=&d=2"}));

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].listener + " " + requests[0].method + " " + requests[0].target,
        "http GET /redirect?to=https&path=/status/204&code=302");
    EXPECT_EQ(requests[1].listener + " " + requests[1].method + " " + requests[1].target, "https GET /status/204");
    EXPECT_THAT(requests[1].form, IsEmpty());
    EXPECT_EQ(requests[2].method, "POST");
    EXPECT_THAT(requests[2].form, ElementsAre(Pair("d", "{\"a\":1} x"), Pair("h", ""), Pair("d", "2")));
    EXPECT_EQ(requests[2].FormField("d"), "{\"a\":1} x");
}

TEST_F(HttpTransportTest, FollowsTwentyRedirectsAndNoMore)
{
    HttpTransport transport;
    EXPECT_EQ(ExpectResponse(transport.Perform(Get(server.HttpUrl("/redirect-chain/20")))).body, "done");

    const auto error = ExpectError(transport.Perform(Get(server.HttpUrl("/redirect-chain/21"))));
    EXPECT_EQ(error.kind, Kind::TooManyRedirects);
    EXPECT_EQ(error.code, -1007);
}

// A redirect goes to its first Location that is not empty (an empty one is
// no target; with none, the redirect is the final answer), kept in memory or
// downloaded; one to another scheme, or to a target that cannot be
// resolved, is never followed.
TEST_F(HttpTransportTest, ARedirectGoesToItsFirstLocationAndNeverToAnotherScheme)
{
    HttpTransport transport;
    EXPECT_EQ(ExpectError(transport.Perform(Get("file:///etc/hostname"))).kind, Kind::InvalidRequest);
    for (const std::string location :
        {"file:///etc/hostname", "mailto:someone@example.com", "javascript:alert(1)", "data:text/plain,x", "ftp:x",
            "http:x", "http://127.0.0.1:99999/status/200", "http://127.0.0.1/status/200 x"}) {
        SCOPED_TRACE(location);
        const auto error =
            ExpectError(transport.Perform(Get(server.HttpUrl("/redirect?location=" + QueryEscaped(location)))));
        EXPECT_EQ(error.kind, Kind::UnsupportedRedirect);
        EXPECT_EQ(error.code, -1002);
        EXPECT_EQ(error.description, "redirect to a scheme other than http or https");
    }
    struct Case {
        std::string locations;
        int status;  // of the final answer
    };
    const std::vector<Case> cases = {
        {"location=/status/200&also=/status/404", 200},
        {"location=&also=/status/200", 200},
        {"location=%20%20&also=/status/200", 200},
        {"location=/status/200&also=", 200},
        {"location=&also=", 302},
        {"location=", 302},
    };
    const auto destination = folder.Path() / "target";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locations);
        const std::string url = server.HttpUrl("/redirect?" + c.locations);
        const auto performed = ExpectResponse(transport.Perform(Get(url)));
        EXPECT_EQ(performed.status, c.status);
        EXPECT_EQ(performed.body, c.status == 200 ? "status 200\n" : "redirect\n");
        std::filesystem::remove(destination);
        EXPECT_EQ(ExpectResponse(transport.Download(Get(url), destination)).status, c.status);
        EXPECT_EQ(std::filesystem::exists(destination), c.status == 200);
    }
}

TEST_F(HttpTransportTest, RefusesServerCertificatesNotIssuedByATrustedAuthority)
{
    HttpTransport transport;
    const auto untrusted = ExpectError(transport.Perform(Get(server.UntrustedHttpsUrl("/status/200"))));
    EXPECT_EQ(untrusted.kind, Kind::TlsUntrusted);
    EXPECT_EQ(untrusted.code, -1202);
    EXPECT_THAT(untrusted.description, HasSubstr("certificate"));

    // Without the test authority the system's store applies, which does not
    // know it either.
    HttpTransport::SetCaFileForTesting({});
    EXPECT_EQ(ExpectError(transport.Perform(Get(server.HttpsUrl("/status/200")))).kind, Kind::TlsUntrusted);
}

TEST_F(HttpTransportTest, ARedirectToAnUntrustedServerFailsOnTheCertificate)
{
    HttpTransport transport;
    const auto url = server.HttpUrl("/redirect?location=" + server.UntrustedHttpsUrl("/status/200"));
    EXPECT_EQ(ExpectError(transport.Perform(Get(url))).kind, Kind::TlsUntrusted);
}

TEST_F(HttpTransportTest, EndsAnExchangeIdleForTheIdleTimeOut)
{
    constexpr auto kIdle = std::chrono::milliseconds(1000);
    HttpTransport::Options options;
    options.idleTimeout = kIdle;
    HttpTransport transport(options);
    for (const std::string path : {"/stall?after=1000", "/stall?headers=0"}) {
        const auto start = std::chrono::steady_clock::now();
        const auto error = ExpectError(transport.Perform(Get(server.HttpUrl(path))));
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(error.kind, Kind::TimedOut) << path;
        EXPECT_EQ(error.code, -1001);
        EXPECT_THAT(error.description, ::testing::StartsWith("no data for ")) << path;
        EXPECT_GE(elapsed, kIdle) << path;
        EXPECT_LT(elapsed, 30 * kIdle) << path;
    }
}

// A server that never answers and one that sends a byte now and then, so
// that the idle time-out never ends it: the deadline ends both, whatever the
// connect and idle time-outs (a minute each here).
TEST_F(HttpTransportTest, EndsAnExchangeAtItsDeadlineHoweverSteadilyBytesArrive)
{
    constexpr auto kDeadline = std::chrono::milliseconds(800);
    for (const std::string& url :
        {server.HttpUrl("/drip"), server.HttpsUrl("/stall?headers=0"), server.HttpsUrl("/stalled/root/file")}) {
        HttpTransport::Options options;
        const auto start = std::chrono::steady_clock::now();
        options.deadline = start + kDeadline;
        HttpTransport transport(options);
        const auto error = ExpectError(transport.Perform(Get(url)));
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(error.kind, Kind::TimedOut) << url;
        EXPECT_EQ(error.description, "the exchange's deadline passed") << url;
        EXPECT_GE(elapsed, kDeadline) << url;
        EXPECT_LT(elapsed, 25 * kDeadline) << url;
    }
}

// A body kept in memory has a deadline of its own, none given: a server that
// drips or never answers ends at the perform time-out. A download is not
// bound by it (it ends here only when cancelled, after ten bytes).
TEST_F(HttpTransportTest, APerformEndsAtItsTimeOutWithoutADeadlineAndADownloadDoesNot)
{
    EXPECT_EQ(HttpTransport::Options{}.performTimeout, std::chrono::seconds(60));
    constexpr auto kTimeOut = std::chrono::milliseconds(800);
    HttpTransport::Options options;
    options.performTimeout = kTimeOut;
    for (const std::string& url : {server.HttpUrl("/drip"), server.HttpsUrl("/stalled/root/file")}) {
        HttpTransport transport(options);
        const auto start = std::chrono::steady_clock::now();
        const auto error = ExpectError(transport.Perform(Get(url)));
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(error.kind, Kind::TimedOut) << url;
        EXPECT_EQ(error.description, "the exchange's deadline passed") << url;
        EXPECT_GE(elapsed, kTimeOut) << url;
        EXPECT_LT(elapsed, 25 * kTimeOut) << url;
    }

    options.lowSpeedBytesPerSecond = 0;
    HttpTransport transport(options);
    // Ten bytes of the drip take twice the time-out at least.
    const auto error = ExpectError(
        transport.Download(Get(server.HttpUrl("/drip")), folder.Path() / "dripped", [&](std::uint64_t received, auto) {
            if (received >= 10) {
                transport.Cancel();
            }
        }));
    EXPECT_EQ(error.kind, Kind::Cancelled) << error.description;
}

// A download slower than the low-speed bound over a whole window ends as
// timed out, whether bytes drip or none come at all; the destination stays
// as it was.
TEST_F(HttpTransportTest, ADownloadSlowerThanTheBoundForAWindowEnds)
{
    EXPECT_EQ(HttpTransport::Options{}.lowSpeedBytesPerSecond, 1024u);
    EXPECT_EQ(HttpTransport::Options{}.lowSpeedWindow, std::chrono::seconds(60));
    constexpr auto kWindow = std::chrono::milliseconds(800);
    HttpTransport::Options options;
    options.lowSpeedWindow = kWindow;
    const auto destination = folder.Path() / "archive.zip";
    for (const std::string& url : {server.HttpUrl("/drip"), server.HttpsUrl("/stalled/root/file")}) {
        HttpTransport transport(options);
        const auto start = std::chrono::steady_clock::now();
        const auto error = ExpectError(transport.Download(Get(url), destination));
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(error.kind, Kind::TimedOut) << url;
        EXPECT_EQ(error.description, "fewer than 819 bytes in 800 ms") << url;
        EXPECT_GE(elapsed, kWindow) << url;
        EXPECT_LT(elapsed, 25 * kWindow) << url;
        EXPECT_THAT(FolderEntries(folder.Path()), IsEmpty()) << url;
    }
}

// A download is bound in bytes: a final response declaring more than the
// bound is refused before a byte reaches the file (the default bound against
// a declared 5.5 GB), a body without a length ends once it passes the bound,
// and one that sends more than it declared is never read past its length.
// A download that must declare its length is refused at its headers without
// one. The destination folder holds nothing after a refusal.
TEST_F(HttpTransportTest, ADownloadEndsAtItsBoundInBytesDeclaredOrReceived)
{
    EXPECT_EQ(HttpTransport::Options{}.maxDownloadBytes, HttpTransport::kMaxDownloadBytes);
    EXPECT_FALSE(HttpTransport::Options{}.requireLength);
    constexpr std::uint64_t kBound = 64 * 1024;
    struct Case {
        std::string path;
        std::optional<std::uint64_t> bound;  // none: the default
        bool requireLength = false;
        std::optional<std::string> refusal;  // none: the file holds the declared bytes
        // The most bytes written on the way (those kept, when kept).
        std::uint64_t written = 0;
    };
    const std::vector<Case> cases = {
        {"/download/5500000000?send=100000", std::nullopt, false,
            "the response declares a body of 5500000000 bytes, more than " +
                std::to_string(HttpTransport::kMaxDownloadBytes),
            0},
        {"/redirect?to=https&path=/download/65537", kBound, false,
            "the response declares a body of 65537 bytes, more than 65536", 0},
        {"/download/1000000?declared=no", kBound, false, "the response body is longer than 65536 bytes", kBound},
        {"/download/65536?declared=no", kBound, false, std::nullopt, 65536},
        {"/download/65536", kBound, false, std::nullopt, 65536},
        {"/download/1000?send=1000000", kBound, false, std::nullopt, 1000},
        {"/download/1000?declared=no", kBound, true, "the response declares no length", 0},
        {"/download/0?declared=no", kBound, true, "the response declares no length", 0},
        {"/download/1000", kBound, true, std::nullopt, 1000},
        {"/download/1000?length=99999999999999999999", kBound, true, "the response declares no length", 0},
        {"/download/1000?chunked=yes", kBound, true, "the response declares no length", 0},
        {"/download/1000000?chunked=yes&length=1000", kBound, false, "the response body is longer than 65536 bytes",
            kBound},
    };
    const auto destination = folder.Path() / "runtime.zip";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + (c.requireLength ? " with a length required" : ""));
        std::filesystem::remove(destination);
        HttpTransport::Options options;
        options.maxDownloadBytes = c.bound.value_or(options.maxDownloadBytes);
        options.requireLength = c.requireLength;
        HttpTransport transport(options);
        std::uint64_t written = 0;
        const auto outcome = transport.Download(
            Get(server.HttpUrl(c.path)), destination, [&](std::uint64_t received, auto) { written = received; });
        if (c.refusal) {
            const HttpTransport::Error error = ExpectError(outcome);
            EXPECT_EQ(error.kind, Kind::BadResponse);
            EXPECT_EQ(error.description, *c.refusal);
            EXPECT_LE(written, c.written);
            EXPECT_THAT(FolderEntries(folder.Path()), IsEmpty());
        } else {
            EXPECT_EQ(ExpectResponse(outcome).status, 200);
            EXPECT_EQ(written, c.written);
            EXPECT_TRUE(ReadFileText(destination) == GeneratedBody(c.written));
        }
    }
}

// Hostile answers of every kind of status: a body that declares 5.5 GB, one
// that declares nothing and never ends, one that trickles. For a download, a
// 200's is bound by the bytes or the floor; the body of a redirect is read
// only within its bound (4 KiB in half a second, which none of these keeps)
// and the hop is followed; the body of any other status is not read, and
// the download answers the status. A body kept in memory is bound, whatever
// its status, by its bytes and the answer's time. An unasked 101 is a final
// answer whose bytes after it are no body: both end at its headers. Every
// row ends within its bound (the deadline only catches a row that would not
// end) and writes nothing but the 200 the redirect leads to.
TEST_F(HttpTransportTest, AHostileAnswerEndsAtItsBoundWhateverItsStatus)
{
    constexpr auto kBound = std::chrono::seconds(20);
    const std::string declaresTooMuch = "the response declares a body of 5500000000 bytes, more than 65536";
    const std::string longer = "the response body is longer than 65536 bytes";
    const std::string belowTheFloor = "fewer than 32768 bytes a second on average in ";
    const std::string late = "the exchange's deadline passed";
    struct Case {
        int status;
        std::string body;
        // Empty: the answer comes back (for a redirect, the one it leads
        // to); else the error's text, or its start.
        std::string downloadError;
        std::string performError;
    };
    const std::vector<Case> cases = {
        {200, "declared-huge", declaresTooMuch, longer},
        {200, "endless", longer, longer},
        {200, "trickle", belowTheFloor, late},
        {101, "declared-huge", "", ""},
        {101, "endless", "", ""},
        {101, "trickle", "", ""},
        {302, "declared-huge", "", ""},
        {302, "endless", "", ""},
        {302, "trickle", "", ""},
        {404, "declared-huge", "", longer},
        {404, "endless", "", longer},
        {404, "trickle", "", late},
        {500, "declared-huge", "", longer},
        {500, "endless", "", longer},
        {500, "trickle", "", late},
    };
    const auto destination = folder.Path() / "package.zip";
    for (const Case& c : cases) {
        const std::string path = "/hostile/" + std::to_string(c.status) + "/" + c.body;
        SCOPED_TRACE(path);
        std::filesystem::remove(destination);
        HttpTransport::Options options;
        options.maxDownloadBytes = 64 * 1024;
        options.maxBodyBytes = 64 * 1024;
        options.downloadFloorGrace = std::chrono::milliseconds(3000);
        options.performTimeout = std::chrono::milliseconds(3000);
        auto start = std::chrono::steady_clock::now();
        options.deadline = start + 2 * kBound;
        std::uint64_t written = 0;
        const auto downloaded = HttpTransport(options).Download(
            Get(server.HttpUrl(path)), destination, [&](std::uint64_t received, auto) { written = received; });
        EXPECT_LT(std::chrono::steady_clock::now() - start, kBound);
        if (!c.downloadError.empty()) {
            EXPECT_THAT(ExpectError(downloaded).description, ::testing::StartsWith(c.downloadError));
            EXPECT_THAT(FolderEntries(folder.Path()), IsEmpty());
        } else if (c.status == 302) {
            EXPECT_EQ(ExpectResponse(downloaded).status, 200);
            EXPECT_EQ(written, 1000u);
            EXPECT_TRUE(ReadFileText(destination) == GeneratedBody(1000));
        } else {
            EXPECT_EQ(ExpectResponse(downloaded).status, c.status);
            EXPECT_EQ(written, 0u);
            EXPECT_THAT(FolderEntries(folder.Path()), IsEmpty());
        }

        start = std::chrono::steady_clock::now();
        options.deadline = start + 2 * kBound;
        const auto performed = HttpTransport(options).Perform(Get(server.HttpUrl(path)));
        EXPECT_LT(std::chrono::steady_clock::now() - start, kBound);
        if (!c.performError.empty()) {
            EXPECT_EQ(ExpectError(performed).description, c.performError);
        } else if (c.status == 302) {
            EXPECT_TRUE(ExpectResponse(performed).body == GeneratedBody(1000));
        } else {
            const auto response = ExpectResponse(performed);
            EXPECT_EQ(response.status, c.status);
            EXPECT_EQ(response.body.size(), 0u);
        }
    }
}

// Where a header block ends. The transfer library ends the headers at the
// first line that begins with CR or LF, whatever else the line holds, the
// body beginning after it; a line that begins with another byte is a header
// line, whatever CRs it holds. Each answer below is sent with each end line
// made here (LF alone, or CR, up to two bytes of CR, space and "X", and LF),
// right after its own lines or after header lines that begin with another
// byte. Whole, the answer ends its headers at that line on every road, and
// the rules taken at their end hold: an unasked 101 and a downloaded 404 are
// not read on, a download that requires a length refuses a 200 without one,
// a redirect is followed. Cut before the end line's LF (the connection
// closes inside the headers of an interim answer or of a final one), it is
// a lost connection on every road, reached directly or through a redirect,
// and a download writes nothing.
TEST_F(HttpTransportTest, TheHeadersEndAtTheFirstLineBeginningWithCrOrLfAndAnAnswerCutBeforeItIsLost)
{
    std::vector<std::string> endLines = {"\n", "\r\n"};
    for (const char second : std::string("\r X")) {
        endLines.push_back({'\r', second, '\n'});
        for (const char third : std::string("\r X")) {
            endLines.push_back({'\r', second, third, '\n'});
        }
    }
    // Each end line, after no other line or after lines that begin with
    // another byte, whole or cut before its LF.
    struct Tail {
        std::string bytes;
        bool whole;
    };
    std::vector<Tail> tails;
    for (const std::string lead : {"", "X-Cr: \r\r\n \r\n\t\n"}) {
        for (const std::string& endLine : endLines) {
            tails.push_back({lead + endLine, true});
            tails.push_back({lead + endLine.substr(0, endLine.size() - 1), false});
        }
    }
    struct Answer {
        std::string head;  // before the tail: the status line and headers
        std::string rest;  // after a whole tail
        // The final answer the whole answer leads to, and whether it
        // declares its length.
        int status;
        std::string body;
        bool lengthDeclared;
    };
    const std::vector<Answer> answers = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", "hello", 200, "hello", true},
        {"HTTP/1.1 200 OK\r\n", "hello", 200, "hello", false},
        {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: other\r\n", "hello", 101, "", false},
        {"HTTP/1.1 404 Not Found\r\n", "hello", 404, "hello", false},
        {"HTTP/1.1 302 Found\r\nLocation: /status/200\r\n", "hello", 200, "status 200\n", true},
        {"HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\nHTTP/1.1 200 OK\r\n", "hello", 200, "hello", false},
        {"HTTP/1.1 100 Continue\r\n", "HTTP/1.1 200 OK\r\n\r\nhello", 200, "hello", false},
    };
    const auto destination = folder.Path() / "runtime.zip";
    for (const Answer& answer : answers) {
        for (const auto& [tail, whole] : tails) {
            const std::string bytes = answer.head + tail + (whole ? answer.rest : "");
            const std::string path = "/raw?" + QueryEscaped(bytes);
            for (const bool redirected : {false, true}) {
                SCOPED_TRACE(Visible(bytes) + (redirected ? " through a redirect" : ""));
                const std::string url = server.HttpUrl(redirected ? "/redirect?location=" + QueryEscaped(path) : path);
                const auto expectLost = [&](const HttpTransport::Outcome& outcome) {
                    const HttpTransport::Error error = ExpectError(outcome);
                    EXPECT_EQ(error.kind, Kind::ConnectionLost);
                    EXPECT_EQ(error.code, -1005);
                    EXPECT_EQ(error.description, "the connection closed inside the response's headers");
                };

                const auto performed = HttpTransport().Perform(Get(url));
                if (!whole) {
                    expectLost(performed);
                } else {
                    const auto response = ExpectResponse(performed);
                    EXPECT_EQ(response.status, answer.status);
                    EXPECT_EQ(response.body, answer.body);
                }

                for (const bool requireLength : {false, true}) {
                    SCOPED_TRACE(requireLength ? "downloaded, a length required" : "downloaded");
                    std::filesystem::remove(destination);
                    HttpTransport::Options options;
                    options.requireLength = requireLength;
                    std::uint64_t written = 0;
                    const auto downloaded = HttpTransport(options).Download(
                        Get(url), destination, [&](std::uint64_t received, auto) { written = received; });
                    const bool refused = answer.status == 200 && requireLength && !answer.lengthDeclared;
                    const bool kept = whole && answer.status == 200 && !refused;
                    if (!whole) {
                        expectLost(downloaded);
                    } else if (refused) {
                        EXPECT_EQ(ExpectError(downloaded).description, "the response declares no length");
                    } else {
                        EXPECT_EQ(ExpectResponse(downloaded).status, answer.status);
                    }
                    EXPECT_EQ(written, kept ? answer.body.size() : 0u);
                    if (kept) {
                        EXPECT_EQ(ReadFileText(destination), answer.body);
                        EXPECT_THAT(FolderEntries(folder.Path()), ElementsAre("runtime.zip"));
                    } else {
                        EXPECT_THAT(FolderEntries(folder.Path()), IsEmpty());
                    }
                }
            }
        }
    }
}

// A download that keeps above the low-speed bound of each window but below
// the floor of its whole average ends once the grace period has passed, as
// timed out, leaving no file; the test-only variable shortens the default
// grace period.
TEST_F(HttpTransportTest, ADownloadBelowTheFloorOfItsWholeAverageEndsAfterTheGracePeriod)
{
    EXPECT_EQ(HttpTransport::Options{}.downloadFloorBytesPerSecond, 32u * 1024);
    EXPECT_EQ(HttpTransport::Options{}.downloadFloorGrace, std::chrono::minutes(2));
    constexpr auto kGrace = std::chrono::milliseconds(1000);
    const auto destination = folder.Path() / "package.zip";
    for (const bool byVariable : {false, true}) {
        SCOPED_TRACE(byVariable ? "grace from the variable" : "grace from the options");
        HttpTransport::Options options;
        options.lowSpeedBytesPerSecond = 1;
        if (!byVariable) {
            options.downloadFloorGrace = kGrace;
        }
        const TestSupport::ScopedEnvironment variable(
            {{HttpTransport::kDownloadFloorGraceTestVariable, byVariable ? "1000" : nullptr}});
        HttpTransport transport(options);
        const auto start = std::chrono::steady_clock::now();
        const auto error = ExpectError(transport.Download(Get(server.HttpUrl("/drip")), destination));
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(error.kind, Kind::TimedOut) << error.description;
        EXPECT_THAT(error.description, HasSubstr("fewer than 32768 bytes a second on average in "));
        EXPECT_GE(elapsed, kGrace);
        EXPECT_LT(elapsed, std::chrono::seconds(30));
        EXPECT_THAT(FolderEntries(folder.Path()), IsEmpty());
    }
}

// Neither the perform time-out nor the idle time-out cuts an upload that
// keeps moving: a body read at 1 MiB/s for about six seconds outlasts a
// time-out of three and an idle time of two, with nothing received, and gets
// its answer, also when the server sends an interim answer before it reads.
// An upload the server stops reading ends by the low-speed window, long
// before the time-out.
TEST_F(HttpTransportTest, AnUploadIsBoundByTheLowSpeedWindowAndThePerformTimeOutByItsAnswer)
{
    HttpTransport::Options options;
    options.performTimeout = std::chrono::seconds(3);
    options.idleTimeout = std::chrono::seconds(2);
    options.lowSpeedWindow = std::chrono::seconds(2);
    constexpr std::size_t kSize = 6 * 1024 * 1024;
    HttpTransport::Request upload{HttpTransport::Method::Post, "", {}, std::string(kSize, 'x')};
    for (const std::string& url :
        {server.HttpUrl("/slow-read?rate=1024"), server.HttpUrl("/slow-read?rate=1024&interim=yes")}) {
        SCOPED_TRACE(url);
        upload.url = url;
        const auto start = std::chrono::steady_clock::now();
        const auto response = ExpectResponse(HttpTransport(options).Perform(upload));
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, "read " + std::to_string(kSize) + " bytes");
        EXPECT_GT(std::chrono::steady_clock::now() - start, options.performTimeout);
    }

    options.performTimeout = std::chrono::seconds(20);
    options.idleTimeout = HttpTransport::Options{}.idleTimeout;
    HttpTransport::Request stalled = upload;
    stalled.url = server.HttpUrl("/unread");
    const auto stalledStart = std::chrono::steady_clock::now();
    const auto error = ExpectError(HttpTransport(options).Perform(stalled));
    EXPECT_EQ(error.kind, Kind::TimedOut);
    EXPECT_EQ(error.description, "fewer than 2048 bytes in 2000 ms");
    EXPECT_LT(std::chrono::steady_clock::now() - stalledStart, options.performTimeout);
}

// A server that answers at once, reading none of the body, and sends its
// answer slowly: the answer's time runs from the answer's first byte though
// the body is never taken, and ends the upload. (Counting the bytes
// received, the low-speed window would never end it.)
TEST_F(HttpTransportTest, AnUploadAnsweredAtOnceAndNeverReadEndsByTheAnswersTime)
{
    HttpTransport::Options options;
    options.performTimeout = std::chrono::seconds(2);
    const HttpTransport::Request upload{
        HttpTransport::Method::Post, server.HttpUrl("/unread?answer=2"), {}, std::string(8 * 1024 * 1024, 'x')};
    const auto start = std::chrono::steady_clock::now();
    const auto error = ExpectError(HttpTransport(options).Perform(upload));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(error.kind, Kind::TimedOut);
    EXPECT_EQ(error.description, "the exchange's deadline passed");
    EXPECT_GE(elapsed, options.performTimeout);
    EXPECT_LT(elapsed, std::chrono::seconds(30));
}

// The answers of all the hops of a Perform share one time: a POST sent on
// through twenty 307s, each hop answered after 300 ms, ends at a time of
// 1.5 s, though each answer alone comes well within it. (Each hop with a
// time of its own, the chain would end in its answer after six seconds.)
TEST_F(HttpTransportTest, TheHopsOfAPerformShareOneAnswerTime)
{
    HttpTransport::Options options;
    options.performTimeout = std::chrono::milliseconds(1500);
    const HttpTransport::Request request{
        HttpTransport::Method::Post, server.HttpUrl("/redirect-chain/20?code=307&after=300"), {}, "payload"};
    const auto start = std::chrono::steady_clock::now();
    const auto error = ExpectError(HttpTransport(options).Perform(request));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(error.kind, Kind::TimedOut);
    EXPECT_EQ(error.description, "the exchange's deadline passed");
    EXPECT_GE(elapsed, options.performTimeout);
    EXPECT_LT(elapsed, 10 * options.performTimeout);
    const auto requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().method, "POST");
    EXPECT_NE(requests.back().target, "/redirect-chain/0?code=307&after=300");
}

// The body of a short redirect is read, so that one connection serves every
// hop on its host: five GETs through three redirects each, kept in memory
// and downloaded, over HTTP and over HTTPS, all come on one connection.
TEST_F(HttpTransportTest, RedirectsOnOneHostShareItsConnection)
{
    const auto destination = folder.Path() / "done";
    for (const std::string& url : {server.HttpUrl("/redirect-chain/3"), server.HttpsUrl("/redirect-chain/3")}) {
        SCOPED_TRACE(url);
        const std::size_t before = server.Requests().size();
        HttpTransport transport;
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(ExpectResponse(transport.Perform(Get(url))).body, "done");
            EXPECT_EQ(ExpectResponse(transport.Download(Get(url), destination)).status, 200);
        }
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size() - before, 40u);
        std::set<int> connections;
        for (std::size_t i = before; i < requests.size(); ++i) {
            connections.insert(requests[i].connection);
        }
        EXPECT_EQ(connections.size(), 1u);
    }
}

// A redirect's body is read and dropped up to 4 KiB, so that the next hop
// takes its connection; a longer one ends the hop there, and the next one
// comes on a new connection. The same whether the length is declared or the
// body comes in chunks, kept in memory or downloaded.
TEST_F(HttpTransportTest, ARedirectsBodyIsReadUpToItsBoundAndTheConnectionKept)
{
    struct Case {
        std::string body;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"body=4096", true},
        {"body=4097", false},
        {"body=4096&chunked=yes", true},
        {"body=4097&chunked=yes", false},
    };
    const auto destination = folder.Path() / "target";
    for (const Case& c : cases) {
        for (const bool download : {false, true}) {
            SCOPED_TRACE(c.body + (download ? ", downloaded" : ", in memory"));
            const std::size_t before = server.Requests().size();
            const auto request = Get(server.HttpUrl("/redirect?location=/status/200&" + c.body));
            HttpTransport transport;
            const auto outcome = download ? transport.Download(request, destination) : transport.Perform(request);
            EXPECT_EQ(ExpectResponse(outcome).status, 200);
            const auto requests = server.Requests();
            ASSERT_EQ(requests.size() - before, 2u);
            EXPECT_EQ(requests[before + 1].target, "/status/200");
            EXPECT_EQ(requests[before].connection == requests[before + 1].connection, c.kept);
        }
    }
}

// A server may close a kept connection as the next hop begins, without
// having said so: a hop that sends a body comes on a new connection, so
// none is cut. Here each redirect's connection closes as the next request
// on it begins, every time; an 8 MiB POST sent on through a 307 or 308,
// over HTTP and HTTPS, kept in memory or downloaded, arrives whole in each
// of the exchanges of a transport, and every request came on a connection
// of its own.
TEST_F(HttpTransportTest, ABodySentAgainAfterARedirectGoesOnANewConnection)
{
    const std::string payload = GeneratedBody(8 * 1024 * 1024);
    const auto destination = folder.Path() / "echo";
    for (const std::string code : {"307", "308"}) {
        for (const std::string listener : {"http", "https"}) {
            for (const bool download : {false, true}) {
                SCOPED_TRACE(code + " over " + listener + (download ? ", downloaded" : ", in memory"));
                const std::string path = "/redirect?location=/echo&closes=yes&code=" + code;
                const HttpTransport::Request post{HttpTransport::Method::Post,
                    listener == "http" ? server.HttpUrl(path) : server.HttpsUrl(path), {}, payload};
                const std::size_t before = server.Requests().size();
                HttpTransport transport;
                constexpr int kExchanges = 3;
                for (int i = 0; i < kExchanges; ++i) {
                    std::filesystem::remove(destination);
                    const auto response =
                        ExpectResponse(download ? transport.Download(post, destination) : transport.Perform(post));
                    EXPECT_EQ(response.status, 200) << i;
                    if (response.status == 200) {
                        const auto echo = ParseEcho(download ? ReadFileText(destination) : response.body);
                        EXPECT_EQ(echo.requestLine, "POST /echo") << i;
                        EXPECT_TRUE(echo.body == payload) << i;
                    }
                }
                const auto requests = server.Requests();
                EXPECT_EQ(requests.size() - before, 2u * kExchanges);
                std::set<int> connections;
                for (std::size_t i = before; i < requests.size(); ++i) {
                    connections.insert(requests[i].connection);
                }
                EXPECT_EQ(connections.size(), requests.size() - before);
            }
        }
    }
}

TEST_F(HttpTransportTest, ReportsConnectionFailures)
{
    HttpTransport transport;
    const auto error =
        ExpectError(transport.Perform(Get("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/status/200")));
    EXPECT_EQ(error.kind, Kind::CannotConnect);
    EXPECT_EQ(error.code, -1004);

    EXPECT_EQ(
        ExpectError(transport.Perform(Get(server.HttpUrl("/short?length=1000&send=10")))).kind, Kind::ConnectionLost);
}

TEST_F(HttpTransportTest, KeepsABodyUpToTheBoundInMemoryAndRefusesALongerOneDeclaredOrNot)
{
    constexpr std::size_t kBound = 64 * 1024;
    HttpTransport::Options options;
    options.maxBodyBytes = kBound;
    HttpTransport transport(options);
    for (const char* declared : {"", "?declared=no"}) {
        SCOPED_TRACE(declared);
        const auto download = [&](std::size_t size) {
            return transport.Perform(Get(server.HttpUrl("/download/" + std::to_string(size) + declared)));
        };
        EXPECT_TRUE(ExpectResponse(download(kBound)).body == GeneratedBody(kBound));
        const HttpTransport::Error error = ExpectError(download(kBound + 1));
        EXPECT_EQ(error.kind, Kind::BadResponse);
        EXPECT_EQ(error.description, "the response body is longer than 65536 bytes");
    }
    // A download to a file is not bound by it.
    const auto destination = folder.Path() / "large";
    EXPECT_EQ(ExpectResponse(transport.Download(Get(server.HttpUrl("/download/200000")), destination)).status, 200);
    EXPECT_TRUE(ReadFileText(destination) == GeneratedBody(200000));
}

TEST_F(HttpTransportTest, DownloadReplacesTheDestinationAndReportsProgress)
{
    const auto destination = folder.Path() / "archive.zip";
    WriteFileText(destination, "old content");
    constexpr std::uint64_t kSize = 3 * 1024 * 1024 + 17;
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> progress;

    HttpTransport transport;
    const auto response = ExpectResponse(transport.Download(
        Get(server.HttpUrl("/redirect?to=https&path=/download/" + std::to_string(kSize))), destination,
        [&](std::uint64_t received, std::optional<std::uint64_t> total) { progress.emplace_back(received, total); }));

    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "");
    EXPECT_TRUE(ReadFileText(destination) == GeneratedBody(kSize));
    EXPECT_THAT(FolderEntries(folder.Path()), ElementsAre("archive.zip"));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), std::make_pair(kSize, std::optional<std::uint64_t>(kSize)));
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST_F(HttpTransportTest, AFailedDownloadLeavesTheDestinationAsItWasAndNoOtherFile)
{
    struct Case {
        std::string url;
        HttpTransport::RedirectDecision decision;
        std::optional<Kind> error;  // none: a response that is not 200
    };
    const std::vector<Case> cases = {
        {server.HttpUrl("/short?length=200000&send=100000"), {}, Kind::ConnectionLost},
        {server.HttpUrl("/status/404"), {}, std::nullopt},
        {server.HttpUrl("/redirect?to=https&path=/download/10"), HttpTransport::SchemeChangePolicy(false, true),
            Kind::RedirectRefused},
        {server.UntrustedHttpsUrl("/download/10"), {}, Kind::TlsUntrusted},
    };
    const auto destination = folder.Path() / "package.zip";
    for (const auto& c : cases) {
        for (const bool existed : {false, true}) {
            SCOPED_TRACE(c.url + (existed ? " over an existing file" : ""));
            std::filesystem::remove(destination);
            if (existed) {
                WriteFileText(destination, "old content");
            }
            HttpTransport::Options options;
            options.redirectDecision = c.decision;
            HttpTransport transport(options);
            const auto outcome = transport.Download(Get(c.url), destination);
            if (c.error) {
                EXPECT_EQ(ExpectError(outcome).kind, *c.error);
            } else {
                EXPECT_EQ(ExpectResponse(outcome).status, 404);
            }
            if (existed) {
                EXPECT_EQ(ReadFileText(destination), "old content");
                EXPECT_THAT(FolderEntries(folder.Path()), ElementsAre("package.zip"));
            } else {
                EXPECT_THAT(FolderEntries(folder.Path()), IsEmpty());
            }
        }
    }
}

TEST_F(HttpTransportTest, DownloadIntoAMissingFolderIsAFileError)
{
    HttpTransport transport;
    const auto error =
        ExpectError(transport.Download(Get(server.HttpUrl("/download/10")), folder.Path() / "no" / "file"));
    EXPECT_EQ(error.kind, Kind::File);
    EXPECT_EQ(error.code, -3003);
    EXPECT_THAT(error.description, HasSubstr("no/file"));
}

TEST_F(HttpTransportTest, CancelEndsTheExchangeInProgressAndLaterOnes)
{
    HttpTransport transport;
    const auto start = std::chrono::steady_clock::now();
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        transport.Cancel();
    });
    const auto error = ExpectError(transport.Download(Get(server.HttpUrl("/stall?after=5000")), folder.Path() / "f"));
    canceller.join();
    EXPECT_EQ(error.kind, Kind::Cancelled);
    EXPECT_EQ(error.code, -999);
    // Ended by the cancel, long before the 60-second idle time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_THAT(FolderEntries(folder.Path()), IsEmpty());

    EXPECT_EQ(ExpectError(transport.Perform(Get(server.HttpUrl("/status/200")))).kind, Kind::Cancelled);
}

// An https exchange through the proxy https_proxy names, on each road,
// asked of the HTTPS listener directly or behind a redirect from the HTTP
// listener (https_proxy covers only the second hop). Through a tunnel it is
// the server's answer; a tunnel refused is an error naming the proxy's
// status, and a proxy that closes unanswered a lost connection; neither
// touches the destination of a download. Each row is checked as one line:
// the outcome (status and body or file, or the error's code), then the
// requests the endpoint received.
TEST_F(HttpTransportTest, AnHttpsExchangeThroughAProxyIsTheServersAnswerOrAnError)
{
    struct Mode {
        const char* name;
        std::optional<Kind> error;  // none: the server's answer
        std::string named;  // what the error's description names
    };
    const Mode modes[] = {{"tunnel", std::nullopt, ""}, {"refuse", Kind::CannotConnect, "status 403"},
        {"close", Kind::ConnectionLost, ""}};
    enum class Road { Perform, Download, DownloadRequiringLength };
    const std::pair<Road, const char*> roads[] = {{Road::Perform, "Perform"}, {Road::Download, "Download"},
        {Road::DownloadRequiringLength, "Download with a length required"}};
    const std::string target = "/status/200";
    const std::string answer = "status 200\n";
    const std::string earlier = "earlier";

    TestSupport::ScopedProxyEnvironment proxy(server.ProxyUrl().c_str());
    int row = 0;
    for (const Mode& mode : modes) {
        server.SetProxyMode(mode.name);
        for (const auto& [road, roadName] : roads) {
            for (const bool redirected : {false, true}) {
                const std::string name =
                    std::string(mode.name) + ", " + roadName + (redirected ? ", behind a redirect" : "");
                const std::string url =
                    redirected ? server.HttpUrl("/redirect?to=https&path=" + target) : server.HttpsUrl(target);
                const size_t logged = server.Requests().size();
                const std::filesystem::path destination = folder.Path() / ("row-" + std::to_string(row++));
                WriteFileText(destination, earlier);
                HttpTransport::Options options;
                options.requireLength = road == Road::DownloadRequiringLength;
                HttpTransport transport(options);
                const bool download = road != Road::Perform;
                const auto outcome = download ? transport.Download(Get(url), destination) : transport.Perform(Get(url));

                const auto errorLine = [&](Kind kind, bool named) {
                    return "error " + std::to_string(HttpTransport::ErrorCodeOf(kind)) +
                        (named ? " naming " + mode.named : "");
                };
                const auto fileLine = [&](const std::string& bytes) {
                    return download ? ", file \"" + Visible(bytes) + "\"" : "";
                };
                const auto requestsLine = [](const std::vector<std::string>& requests) {
                    std::string line = "; requests:";
                    for (const auto& request : requests) {
                        line += " [" + request + "]";
                    }
                    return line;
                };
                std::string got;
                if (outcome.has_value()) {
                    got = "status " + std::to_string(outcome->status) +
                        (download ? "" : ", body \"" + Visible(outcome->body) + "\"");
                } else {
                    const auto& error = outcome.get_error();
                    got = errorLine(
                        error.kind, !mode.named.empty() && error.description.find(mode.named) != std::string::npos);
                }
                got += fileLine(ReadFileText(destination)) + requestsLine(RequestsFrom(logged));

                std::vector<std::string> requests;
                if (redirected) {
                    requests.push_back("http GET /redirect?to=https&path=" + target);
                }
                requests.push_back(ConnectToHttps());
                if (!mode.error) {
                    requests.push_back("https GET " + target);
                }
                const std::string wanted =
                    (mode.error ? errorLine(*mode.error, !mode.named.empty())
                                : "status 200" + (download ? "" : ", body \"" + Visible(answer) + "\"")) +
                    fileLine(mode.error ? earlier : answer) + requestsLine(requests);
                EXPECT_TRUE(got == wanted) << name << ": " << got << " where " << wanted << " wanted"
                                           << (outcome.has_error() ? " (" + outcome.get_error().description + ")" : "");
                EXPECT_EQ(FolderEntries(folder.Path()).size(), static_cast<size_t>(row)) << name;
            }
        }
    }
}

// The variables an exchange takes its proxy from, as the README names them:
// https_proxy or HTTPS_PROXY for an https URL, http_proxy (in lower case
// only) for an http one, all_proxy or ALL_PROXY for either; a host that
// no_proxy or NO_PROXY names goes without one.
TEST_F(HttpTransportTest, AnExchangeGoesThroughTheProxyTheVariablesName)
{
    const std::string proxy = server.ProxyUrl();
    struct Case {
        const char* name;
        bool https;  // else an http URL
        const char* exempt = "no_proxy";
        const char* exemptHosts = nullptr;
        bool proxied = true;
    };
    const Case cases[] = {
        {"https_proxy", true},
        {"HTTPS_PROXY", true},
        {"http_proxy", true, "no_proxy", nullptr, false},
        {"http_proxy", false},
        {"HTTP_PROXY", false, "no_proxy", nullptr, false},
        {"all_proxy", true},
        {"ALL_PROXY", false},
        {"https_proxy", true, "no_proxy", "127.0.0.1", false},
        {"https_proxy", true, "NO_PROXY", "127.0.0.1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.https ? " for https" : " for http") +
            (c.exemptHosts ? std::string(", ") + c.exempt + " naming the host" : ""));
        TestSupport::ScopedEnvironment variables({{c.name, proxy.c_str()}, {c.exempt, c.exemptHosts}});
        const std::string url = c.https ? server.HttpsUrl("/status/200") : server.HttpUrl("/status/200");
        const size_t logged = server.Requests().size();
        const auto outcome = HttpTransport().Perform(Get(url));
        const auto requests = server.Requests();
        ASSERT_GT(requests.size(), logged);
        EXPECT_EQ(requests[logged].listener,
            c.proxied     ? "proxy"
                : c.https ? "https"
                          : "http")
            << (outcome.has_value() ? "status " + std::to_string(outcome->status) : outcome.get_error().description);
    }
}

}  // namespace
}  // namespace Platform
