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
//   at a time, to the first Location given that is not empty (an empty one
//   is no target; a redirect with none is the final answer); one whose
//   target cannot be resolved, or is not http or https, ends the exchange
//   with ErrorKind::UnsupportedRedirect. The request's redirect decision
//   sees every hop before it is followed and can refuse it, which ends the
//   exchange with ErrorKind::RedirectRefused. At most Options::maxRedirects
//   hops are followed; one more ends with ErrorKind::TooManyRedirects. A
//   301, 302 or 303 turns a POST into a GET without a body; 307 and 308 keep
//   both.
// - A hop that sends a body goes on a new connection, never on one kept from
//   an earlier hop or exchange, which the server may close as the hop
//   begins; hops without one share a kept connection to their host.
// - The connect time-out bounds connection set-up, the idle time-out bounds
//   any stretch of a hop without a byte received or taken by the peer, and
//   the deadline, when given, bounds the whole exchange (every hop,
//   connection set-up included) however steadily bytes arrive; each ends the
//   exchange with ErrorKind::TimedOut. The transfer library keeps the
//   connect time-out, ExchangeClocks every other time bound.
// - Perform (a body kept in memory) always has a deadline: the given one or
//   Options::performTimeout for the answers of all its hops together,
//   whichever comes first. While a hop sends a body (a POST's) the answer's
//   time stops until the peer has taken the whole body or the answer
//   begins, whichever comes first (an interim 1xx response is not the
//   answer, which begins with the final one); meanwhile the hop is bounded
//   by the low-speed window below, counting only the bytes the peer has
//   taken. An upload that keeps moving is thus never cut by the answer's
//   time, and a server that answers at once without reading still is.
// - Download has no whole deadline unless one is given, as a large file on
//   a slow link may take long; instead each successive
//   Options::lowSpeedWindow of the exchange (every hop, from its start) in
//   which fewer than Options::lowSpeedBytesPerSecond bytes a second on
//   average were sent or received ends it with ErrorKind::TimedOut, and so
//   does, once Options::downloadFloorGrace has passed since it started, an
//   average over the whole exchange below
//   Options::downloadFloorBytesPerSecond. A download thus ends by the time
//   its bound in bytes would take at that floor, whatever it declares.
//   Debug builds (the test build) honour the test-only variable
//   QEL_TEST_DOWNLOAD_FLOOR_GRACE, a whole number of milliseconds, as a
//   shorter grace period.
// - A body that will not be kept is not read: for Download a final
//   response other than 200 ends at its headers, and Download answers it
//   with its status and headers. A 101 (Switching Protocols), which the
//   program never asks for, is a final answer that ends at its headers for
//   Perform too: what follows it on the connection is no body of it. Every
//   other 1xx is interim, the final answer still to come. The body of a
//   redirect that is followed is read and dropped only while it is a few
//   KiB and comes within half a second of its headers, so that its
//   connection may serve the next hop; beyond either, the hop ends there.
// - A downloaded body is at most Options::maxDownloadBytes long: a final 200
//   response declaring more is refused before a byte of it is written, and
//   one that sends more without declaring it ends once it passes the bound
//   (a body is never read past its declared length); both end the exchange
//   with ErrorKind::BadResponse. With Options::requireLength, a final 200
//   response without a length the transfer goes by is refused at its
//   headers, also with ErrorKind::BadResponse: one that declares none, one
//   beside a chunked transfer coding, and one that cannot be read as a
//   number (too large) all count as none.
// - A response's headers end at the first line that begins with CR or LF,
//   as the transfer library ends them, and every rule above taken at their
//   end is taken there.
// - A proxy is used as the transfer library takes it from the environment
//   (https_proxy and the like; the README names them). Its answer to the
//   request for a tunnel is never taken as the server's: a tunnel refused
//   (a status other than 2xx) ends the exchange with ErrorKind::CannotConnect
//   and a description that names the proxy's status, and a proxy that closes
//   the connection without an answer ends it with ErrorKind::ConnectionLost.
// - An exchange that ends without the status of a final response is an
//   error (ErrorKind::ConnectionLost), never a response.
// - A response whose body is shorter than its declared length is an error
//   (ErrorKind::ConnectionLost), never a response, and so is an exchange
//   whose connection closes before the headers of its final response have
//   ended.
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

    // Downloads to a file are runtime archives and program packages, which
    // may unpack to at most 4 GiB (Utils::Compression::kMaxPackageSize, the
    // unpack bound of both); an archive holds its entries' data, stored or
    // compressed, plus their headers, so a larger one than this can only
    // fail to unpack. The largest runtime the benchmarks use is far below:
    // the runtime-like folder of 164 MB packs to about 100 MB, and the
    // 653 MB scaled one of the launch benchmark's growth rows to about
    // 420 MB.
    static constexpr std::uint64_t kMaxDownloadBytes = (std::uint64_t{4} << 30) + (std::uint64_t{64} << 20);
    // The slowest average a download may keep over the whole exchange once
    // kDownloadFloorGrace has passed: 32 KiB/s (256 kbit/s) is below any
    // link a person downloads a runtime over (a 100 MB archive takes
    // 53 minutes at it), and a sender that trickles is stopped at the end of
    // the grace period instead of holding the caller for hours.
    static constexpr std::uint64_t kDownloadFloorBytesPerSecond = 32 * 1024;
    static constexpr std::chrono::milliseconds kDownloadFloorGrace{std::chrono::minutes(2)};

    struct Options {
        std::chrono::milliseconds connectTimeout{std::chrono::seconds(60)};
        std::chrono::milliseconds idleTimeout{std::chrono::seconds(60)};
        // Empty: the exchange may last as long as its connect and idle
        // time-outs allow.
        std::optional<std::chrono::steady_clock::time_point> deadline;
        // The longest the answers of a Perform may take, redirects included,
        // not counting the time a body of the request is being sent before
        // its answer begins: far longer than a manifest, channel file or
        // service answer takes on a slow link.
        std::chrono::milliseconds performTimeout{std::chrono::seconds(60)};
        // The slowest a Download, or a Perform while it sends a body, may go,
        // averaged over each window.
        std::uint64_t lowSpeedBytesPerSecond = 1024;
        std::chrono::milliseconds lowSpeedWindow{std::chrono::seconds(60)};
        // The slowest a Download may go, averaged over the whole exchange,
        // once the grace period has passed since it started.
        std::uint64_t downloadFloorBytesPerSecond = kDownloadFloorBytesPerSecond;
        std::chrono::milliseconds downloadFloorGrace = kDownloadFloorGrace;
        int maxRedirects = 20;
        // The longest body Perform keeps in memory.
        std::uint64_t maxBodyBytes = kMaxBodyBytes;
        // The longest body Download writes to its file.
        std::uint64_t maxDownloadBytes = kMaxDownloadBytes;
        // Download refuses a body that does not declare its length.
        bool requireLength = false;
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
    // The test-only variable holding a shorter grace period of the
    // downloads' floor, in milliseconds; honoured by Debug builds only.
    static constexpr const char* kDownloadFloorGraceTestVariable = "QEL_TEST_DOWNLOAD_FLOOR_GRACE";

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace Platform
