#pragma once

// HttpTransport: one HTTP or HTTPS exchange at a time, run on the caller's
// thread, bytes in and bytes out.
//
// Guarantees:
// - Only "http" and "https" URLs are fetched, on the first request and on
//   every redirect.
// - Server certificates are always verified (chain and host name). The only
//   ways to trust another authority are for tests: SetCaFileForTesting, and
//   in Debug builds (the test build) the test-only variable QEL_TEST_CA_FILE
//   when it is an absolute path, so that a child process run by a test
//   trusts the local endpoint's authority.
// - Redirects (301, 302, 303, 307, 308 with a Location) are followed one hop
//   at a time; the request's redirect decision sees every hop before it is
//   followed and can refuse it, which ends the exchange with
//   ErrorKind::RedirectRefused. At most Options::maxRedirects hops are
//   followed; one more ends with ErrorKind::TooManyRedirects. A 301, 302 or
//   303 turns a POST into a GET without a body; 307 and 308 keep both.
// - The connect time-out bounds connection set-up, the idle time-out bounds
//   any stretch without a byte sent or received, and the deadline, when
//   given, bounds the whole exchange (every hop, connection set-up included)
//   however steadily bytes arrive; each ends the exchange with
//   ErrorKind::TimedOut.
// - Perform (a body kept in memory) always has a deadline: the given one or
//   Options::performTimeout after it starts, whichever comes first.
// - Download has no whole deadline unless one is given, as a large file on
//   a slow link may take long; instead each successive
//   Options::lowSpeedWindow of the exchange (every hop, from its start) in
//   which fewer than Options::lowSpeedBytesPerSecond bytes a second on
//   average were sent or received ends it with ErrorKind::TimedOut.
// - A response whose body is shorter than its declared length is an error
//   (ErrorKind::ConnectionLost), never a response.
// - A body kept in memory is at most Options::maxBodyBytes long: a longer
//   one, declared or received, ends the exchange with
//   ErrorKind::BadResponse. Its buffer is sized once from the declared
//   length, never beyond that bound.
// - Download puts the destination in place only with the complete body of a
//   final 200 response: the bytes go to a temporary file beside it that is
//   renamed over it. Any other outcome leaves the destination as it was and
//   no temporary file behind. The file is readable and writable by its
//   owner only.
// - Request headers are sent as given, a later header replacing an earlier
//   one of the same name (compared without regard to ASCII case). No
//   header the caller did not give is added except Host, Accept,
//   Content-Length, and Authorization for a user name in the URL.
//
// One object serves one thread at a time; Cancel may be called from any
// thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Utils/Base/value_or_error.h"

namespace Platform {

class HttpTransport {
public:
    enum class Method { Get, Head, Post };

    using Headers = std::vector<std::pair<std::string, std::string>>;

    struct Request {
        Method method = Method::Get;
        std::string url;
        Headers headers;
        // Sent byte for byte as the body of a POST; ignored for GET and HEAD.
        std::string body;
    };

    struct Response {
        int status = 0;
        // The header fields of the final response, in the order received,
        // names and values as sent with surrounding blanks removed.
        Headers headers;
        // Empty for HEAD and for Download.
        std::string body;
    };

    enum class ErrorKind {
        InvalidRequest,  // bad URL, scheme or header
        Cancelled,  // Cancel was called
        RedirectRefused,  // the redirect decision refused a hop
        TooManyRedirects,
        UnsupportedRedirect,  // a redirect to a scheme other than http or https
        TimedOut,
        CannotFindHost,
        CannotConnect,
        ConnectionLost,  // the connection ended early, e.g. a short body
        BadResponse,
        Tls,  // the secure connection could not be set up
        TlsUntrusted,  // the server's certificate was not accepted
        File,  // the downloaded file could not be written
        Other,
    };

    struct Error {
        ErrorKind kind = ErrorKind::Other;
        // The URL-loading error code of the kind (ErrorCodeOf).
        int code = 0;
        // What went wrong, for people; holds no URL.
        std::string description;
    };

    using Outcome = util::ValueOrError<Response, Error>;

    struct RedirectHop {
        std::string fromUrl;
        std::string toUrl;
        int status = 0;
    };
    // Answers whether a hop is followed.
    using RedirectDecision = std::function<bool(const RedirectHop&)>;

    // Called as body bytes of a final 200 response are written: the bytes
    // received so far and the declared length, when there is one.
    using ProgressCallback = std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;

    // Manifests, channel files and service answers are far smaller; the
    // wide text the program makes of a body takes four times as much.
    static constexpr std::uint64_t kMaxBodyBytes = 32 * 1024 * 1024;

    struct Options {
        std::chrono::milliseconds connectTimeout{std::chrono::seconds(60)};
        std::chrono::milliseconds idleTimeout{std::chrono::seconds(60)};
        // Empty: the exchange may last as long as its connect and idle
        // time-outs allow.
        std::optional<std::chrono::steady_clock::time_point> deadline;
        // The longest a Perform may last, redirects included: far longer than
        // a manifest, channel file or service answer takes on a slow link.
        std::chrono::milliseconds performTimeout{std::chrono::seconds(60)};
        // The slowest a Download may go, averaged over each window.
        std::uint64_t lowSpeedBytesPerSecond = 1024;
        std::chrono::milliseconds lowSpeedWindow{std::chrono::seconds(60)};
        int maxRedirects = 20;
        // The longest body Perform keeps in memory (Download writes any
        // length to its file).
        std::uint64_t maxBodyBytes = kMaxBodyBytes;
        // Empty: every hop is followed.
        RedirectDecision redirectDecision;
    };

    HttpTransport();
    explicit HttpTransport(Options options);
    ~HttpTransport();

    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    // Runs the request and keeps the final response's body in memory.
    Outcome Perform(const Request& request);

    // Runs the request and writes the body of a final 200 response to
    // destination. The Response carries status and headers, no body.
    Outcome Download(
        const Request& request, const std::filesystem::path& destination, const ProgressCallback& progress = {});

    // Ends the exchange in progress, and every later one on this object,
    // with ErrorKind::Cancelled.
    void Cancel();

    // A decision that refuses a hop from "http" to "https" and/or from
    // "https" to "http" (schemes compared exactly) and follows every other.
    static RedirectDecision SchemeChangePolicy(bool allowHttpToHttps, bool allowHttpsToHttp);

    // The URL-loading error code for a kind: -999 cancelled (also a refused
    // redirect), -1001 timed out, -1002 unsupported URL, -1003 cannot find
    // host, -1004 cannot connect, -1005 connection lost, -1007 too many
    // redirects, -1011 bad server response, -1200 secure connection failed,
    // -1202 untrusted server certificate, -3003 cannot write file, -1 other.
    static int ErrorCodeOf(ErrorKind kind);

    // Tests only: trust the certificate authorities in this PEM file instead
    // of the system's, for every transport in the process. An empty path
    // goes back to QEL_TEST_CA_FILE, if any, else the system's store.
    static void SetCaFileForTesting(const std::filesystem::path& caFile);

    // The test-only variable naming a PEM file of certificate authorities
    // trusted instead of the system's; honoured by Debug builds only.
    static constexpr const char* kCaFileTestVariable = "QEL_TEST_CA_FILE";

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace Platform
