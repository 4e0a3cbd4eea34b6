#include "platform/Http/HttpTransport.h"

#include "platform/Http/DownloadFile.h"
#include "platform/Http/ExchangeClocks.h"

#include <curl/curl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string_view>

namespace Platform {

namespace {

using Clock = std::chrono::steady_clock;
using ErrorKind = HttpTransport::ErrorKind;

// Guards g_caFileForTesting.
std::mutex g_caFileMutex;
std::filesystem::path g_caFileForTesting;

std::filesystem::path CaFileOverride()
{
    {
        std::lock_guard<std::mutex> lock(g_caFileMutex);
        if (!g_caFileForTesting.empty()) {
            return g_caFileForTesting;
        }
    }
#ifdef QEL_TEST_HOOKS
    const char* variable = std::getenv(HttpTransport::kCaFileTestVariable);
    if (variable != nullptr && variable[0] == '/') {
        return variable;
    }
#endif
    return {};
}

// The grace period of the downloads' floor: the option, or the test-only
// variable's shorter one in Debug builds.
std::chrono::milliseconds DownloadFloorGrace(std::chrono::milliseconds option)
{
#ifdef QEL_TEST_HOOKS
    const char* variable = std::getenv(HttpTransport::kDownloadFloorGraceTestVariable);
    if (variable != nullptr && variable[0] >= '0' && variable[0] <= '9') {
        char* end = nullptr;
        errno = 0;
        const unsigned long long milliseconds = std::strtoull(variable, &end, 10);
        if (*end == '\0' && errno == 0 && milliseconds < static_cast<unsigned long long>(option.count())) {
            return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(milliseconds));
        }
    }
#endif
    return option;
}

void InitCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

util::ErrorValue<HttpTransport::Error> MakeError(ErrorKind kind, std::string description)
{
    return util::MakeError(HttpTransport::Error{kind, HttpTransport::ErrorCodeOf(kind), std::move(description)});
}

std::string ToLowerAscii(std::string_view text)
{
    std::string lower(text);
    std::transform(
        lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

std::string_view SchemeOf(std::string_view url)
{
    const auto colon = url.find(':');
    return colon == std::string_view::npos ? std::string_view{} : url.substr(0, colon);
}

bool IsHttpOrHttps(std::string_view url)
{
    const std::string scheme = ToLowerAscii(SchemeOf(url));
    return scheme == "http" || scheme == "https";
}

std::string_view TrimSpace(std::string_view text)
{
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool IsTokenChar(unsigned char c)
{
    return c > 0x20 && c < 0x7f &&
        std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) == std::string_view::npos;
}

bool IsValidHeaderName(std::string_view name)
{
    return !name.empty() &&
        std::all_of(name.begin(), name.end(), [](char c) { return IsTokenChar(static_cast<unsigned char>(c)); });
}

bool IsValidHeaderValue(std::string_view value)
{
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// The bytes of a body the peer has taken: those handed to the connection's
// socket less those it still holds unacknowledged, so that a body waiting in
// this side's buffers does not count as sent. Without the socket, the
// bytes handed.
curl_off_t BodyBytesTaken(curl_socket_t socket, curl_off_t handed)
{
    int queued = 0;
    if (socket == CURL_SOCKET_BAD || ::ioctl(socket, SIOCOUTQ, &queued) != 0 || queued <= 0) {
        return handed;
    }
    return std::max<curl_off_t>(0, handed - queued);
}

bool IsFollowedRedirectStatus(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Whether a response is interim, the final one still to come: every 1xx
// but 101, as the transfer library takes them. A 101 it takes as the final
// answer, its body the rest of the connection, since it is never asked to
// switch protocols; a status below 100 it refuses itself.
bool IsInterimStatus(long status)
{
    return status >= 100 && status < 200 && status != 101;
}

ErrorKind KindOfCurlCode(CURLcode code)
{
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return ErrorKind::InvalidRequest;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return ErrorKind::CannotFindHost;
    case CURLE_COULDNT_CONNECT:
        return ErrorKind::CannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
        return ErrorKind::TimedOut;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return ErrorKind::ConnectionLost;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return ErrorKind::BadResponse;
    case CURLE_PEER_FAILED_VERIFICATION:
        return ErrorKind::TlsUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
        return ErrorKind::Tls;
    case CURLE_WRITE_ERROR:
        return ErrorKind::File;
    default:
        return ErrorKind::Other;
    }
}

// The request as sent on one hop. The body is the caller's request's,
// which outlives the exchange, never a copy of it.
struct HopRequest {
    HttpTransport::Method method = HttpTransport::Method::Get;
    std::string url;
    HttpTransport::Headers headers;
    std::string_view body;
};

// Where the body of a final response goes: into the file when there is one,
// else into memory.
struct BodySink {
    DownloadFile* file = nullptr;
    const HttpTransport::ProgressCallback* progress = nullptr;
};

struct HopResult {
    long status = 0;
    HttpTransport::Headers headers;
    std::string body;
    // The target of a redirect, resolved; or a Location that cannot be.
    std::optional<std::string> location;
    bool badLocation = false;
};

// A redirect's body is read, and dropped, while it is this short and comes
// this soon after its headers, so that its connection can serve the next
// hop; a longer or slower one ends the hop there, the connection with it.
constexpr std::uint64_t kRedirectBodyBytes = 4096;
constexpr std::chrono::milliseconds kRedirectBodyTime{500};

// Headers without repeats: a later header of a name replaces the earlier one
// in its place.
HttpTransport::Headers MergeHeaders(const HttpTransport::Headers& headers)
{
    HttpTransport::Headers merged;
    for (const auto& [name, value] : headers) {
        const std::string lower = ToLowerAscii(name);
        auto same = std::find_if(
            merged.begin(), merged.end(), [&](const auto& header) { return ToLowerAscii(header.first) == lower; });
        if (same == merged.end()) {
            merged.emplace_back(name, value);
        } else {
            same->second = value;
        }
    }
    return merged;
}

bool HasHeader(const HttpTransport::Headers& headers, std::string_view lowerName)
{
    return std::any_of(
        headers.begin(), headers.end(), [&](const auto& header) { return ToLowerAscii(header.first) == lowerName; });
}

// Whether a response has a Location header that is not empty (an empty one
// is no target). The first such one, resolved against the URL it answered,
// goes to target, which stays empty when it cannot be resolved.
bool FindLocation(const char* base, const HttpTransport::Headers& headers, std::string& target)
{
    const auto header = std::find_if(headers.begin(), headers.end(),
        [](const auto& candidate) { return !candidate.second.empty() && ToLowerAscii(candidate.first) == "location"; });
    if (header == headers.end()) {
        return false;
    }
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    char* resolved = nullptr;
    if (base != nullptr && url && curl_url_set(url.get(), CURLUPART_URL, base, 0) == CURLUE_OK &&
        curl_url_set(url.get(), CURLUPART_URL, header->second.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_get(url.get(), CURLUPART_URL, &resolved, 0) == CURLUE_OK) {
        target = resolved;
        curl_free(resolved);
    }
    return true;
}

}  // namespace

class HttpTransport::Impl {
public:
    explicit Impl(Options options) : m_options(std::move(options))
    {
        InitCurlOnce();
        m_multi = curl_multi_init();
    }

    ~Impl() { curl_multi_cleanup(m_multi); }

    void Cancel()
    {
        m_cancelled = true;
        curl_multi_wakeup(m_multi);
    }

    Outcome Run(const Request& request, const BodySink& sink);

private:
    struct HopState {
        HopResult result;
        const BodySink* sink = nullptr;
        CURL* easy = nullptr;
        std::uint64_t received = 0;
        std::uint64_t maxBodyBytes = 0;
        // A downloaded body must declare its length.
        bool requireLength = false;
        bool sinkFailed = false;
        bool bodyTooLarge = false;
        // The length a downloaded body declared when it was refused for it.
        std::optional<std::uint64_t> declaredTooLarge;
        // The hop ended at the final response's headers: its body is not
        // kept, so it is not read.
        bool bodyNotRead = false;
        // A downloaded body refused at its headers for declaring no length.
        bool noLength = false;
        // The final response's status line has come, and the bytes of the
        // interim responses before it.
        bool finalBegun = false;
        std::uint64_t interimBytes = 0;
        // The final response's headers have ended.
        bool finalHeadersEnded = false;
        // The bytes of a redirect's body read so far, and until when it is.
        std::uint64_t redirectBodyBytes = 0;
        std::optional<Clock::time_point> redirectBodyUntil;
        // The socket of the connection the hop opened, if it opened one.
        curl_socket_t socket = CURL_SOCKET_BAD;
    };

    util::VoidOrErrorOf<Error> CheckRequest(const Request& request) const;
    util::ValueOrError<HopResult, Error> RunHop(const HopRequest& hop, const BodySink& sink);
    util::VoidOrErrorOf<Error> Transfer(CURL* easy, std::uint64_t bodyToSend, HopState& state);
    static HeaderList BuildHeaderList(const HopRequest& hop);
    void ConfigureHop(CURL* easy, const HopRequest& hop, curl_slist* headers, HopState& state, char* errorBuffer);

    static int OnSocket(void* user, curl_socket_t socket, curlsocktype purpose);
    static size_t OnHeader(char* data, size_t size, size_t count, void* user);
    static size_t OnBody(char* data, size_t size, size_t count, void* user);
    // Whether the hop goes on past the headers of its final response, which
    // have just ended: a body that will not be kept is not read at all.
    static bool ReadsBodyOf(HopState& state);

    Options m_options;
    CURLM* m_multi = nullptr;
    // The exchange in progress: whether it is a download, and its clocks.
    bool m_download = false;
    std::optional<ExchangeClocks> m_clocks;
    std::atomic<bool> m_cancelled{false};
};

util::VoidOrErrorOf<HttpTransport::Error> HttpTransport::Impl::CheckRequest(const Request& request) const
{
    if (!IsHttpOrHttps(request.url)) {
        return MakeError(ErrorKind::InvalidRequest, "only http and https URLs can be fetched");
    }
    for (const auto& [name, value] : request.headers) {
        if (!IsValidHeaderName(name) || !IsValidHeaderValue(value)) {
            return MakeError(ErrorKind::InvalidRequest, "invalid request header '" + name + "'");
        }
    }
    return util::Success<Error>();
}

HttpTransport::Outcome HttpTransport::Impl::Run(const Request& request, const BodySink& sink)
{
    if (auto failure = util::PropagateError<Outcome>(CheckRequest(request))) {
        return *failure;
    }
    m_download = sink.file != nullptr;
    ExchangeClocks::Bounds bounds;
    bounds.idle = m_options.idleTimeout;
    bounds.deadline = m_options.deadline;
    bounds.lowSpeedBytesPerSecond = m_options.lowSpeedBytesPerSecond;
    bounds.lowSpeedWindow = m_options.lowSpeedWindow;
    bounds.lowSpeedThroughout = m_download;
    if (m_download) {
        bounds.floor = ExchangeClocks::Floor{
            m_options.downloadFloorBytesPerSecond, DownloadFloorGrace(m_options.downloadFloorGrace)};
    } else {
        bounds.answer = m_options.performTimeout;
    }
    m_clocks.emplace(bounds, Clock::now());
    HopRequest hop{request.method, request.url, MergeHeaders(request.headers), request.body};
    for (int redirects = 0;; ++redirects) {
        auto hopOutcome = RunHop(hop, sink);
        if (auto failure = util::PropagateError<Outcome>(hopOutcome)) {
            return *failure;
        }
        HopResult& result = hopOutcome.get_value();
        if (!IsFollowedRedirectStatus(result.status) || (!result.location && !result.badLocation)) {
            return Response{static_cast<int>(result.status), std::move(result.headers), std::move(result.body)};
        }
        if (result.badLocation || !IsHttpOrHttps(*result.location)) {
            return MakeError(ErrorKind::UnsupportedRedirect, "redirect to a scheme other than http or https");
        }
        if (redirects >= m_options.maxRedirects) {
            return MakeError(
                ErrorKind::TooManyRedirects, "more than " + std::to_string(m_options.maxRedirects) + " redirects");
        }
        const RedirectHop next{hop.url, *result.location, static_cast<int>(result.status)};
        if (m_options.redirectDecision && !m_options.redirectDecision(next)) {
            return MakeError(ErrorKind::RedirectRefused,
                "cancelled: redirect from " + std::string(SchemeOf(next.fromUrl)) + " to " +
                    std::string(SchemeOf(next.toUrl)) + " refused");
        }
        const bool keepsMethod = result.status == 307 || result.status == 308;
        if (!keepsMethod && hop.method == Method::Post) {
            hop.method = Method::Get;
            hop.body = {};
            std::erase_if(hop.headers, [](const auto& header) { return ToLowerAscii(header.first) == "content-type"; });
        }
        hop.url = *result.location;
    }
}

util::ValueOrError<HopResult, HttpTransport::Error> HttpTransport::Impl::RunHop(
    const HopRequest& hop, const BodySink& sink)
{
    if (m_cancelled) {
        return MakeError(ErrorKind::Cancelled, "cancelled");
    }
    const bool hasBody = hop.method == Method::Post && !hop.body.empty();
    // The body of a Perform's hop, whose sending the clocks follow.
    const bool sendsBody = !m_download && hasBody;
    const auto now = Clock::now();
    m_clocks->HopStarted(now, sendsBody ? hop.body.size() : 0);
    if (const auto passed = m_clocks->Passed(now)) {
        return MakeError(ErrorKind::TimedOut, *passed);
    }
    // Declared before the handle, which points at it until it is cleaned up.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    EasyHandle easy(curl_easy_init());
    if (!easy || m_multi == nullptr) {
        return MakeError(ErrorKind::Other, "cannot create a transfer handle");
    }
    HeaderList headers = BuildHeaderList(hop);
    HopState state;
    state.sink = &sink;
    state.easy = easy.get();
    state.maxBodyBytes = m_download ? m_options.maxDownloadBytes : m_options.maxBodyBytes;
    state.requireLength = m_download && m_options.requireLength;
    ConfigureHop(easy.get(), hop, headers.get(), state, errorBuffer);
    // A body goes on a connection of its own: a kept one may be closed by
    // the server just as the hop begins (one that closes after every
    // answer without saying so), and the transfer library does not send
    // again a body that such a close cut.
    if (hasBody) {
        curl_easy_setopt(easy.get(), CURLOPT_FRESH_CONNECT, 1L);
    }

    if (auto failure = util::PropagateError<util::ValueOrError<HopResult, Error>>(
            Transfer(easy.get(), sendsBody ? hop.body.size() : 0, state))) {
        return *failure;
    }
    CURLcode code = CURLE_OK;
    CURLMsg* message = nullptr;
    int queued = 0;
    while ((message = curl_multi_info_read(m_multi, &queued)) != nullptr) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy.get()) {
            code = message->data.result;
        }
    }
    curl_multi_remove_handle(m_multi, easy.get());
    // A proxy that refuses the tunnel (any answer but 2xx) ends the exchange
    // before the server is reached.
    long connectStatus = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_HTTP_CONNECTCODE, &connectStatus);
    if (connectStatus != 0 && (connectStatus < 200 || connectStatus > 299)) {
        return MakeError(
            ErrorKind::CannotConnect, "the proxy refused the tunnel with status " + std::to_string(connectStatus));
    }
    if (state.sinkFailed && sink.file != nullptr && sink.file->Error()) {
        return MakeError(ErrorKind::File, *sink.file->Error());
    }
    if (state.declaredTooLarge) {
        return MakeError(ErrorKind::BadResponse,
            "the response declares a body of " + std::to_string(*state.declaredTooLarge) + " bytes, more than " +
                std::to_string(state.maxBodyBytes));
    }
    if (state.bodyTooLarge) {
        return MakeError(ErrorKind::BadResponse,
            "the response body is longer than " + std::to_string(state.maxBodyBytes) + " bytes");
    }
    if (state.noLength) {
        return MakeError(ErrorKind::BadResponse, "the response declares no length");
    }
    // The transfer library takes a connection closed inside the headers as
    // the end of an answer, one without a body or one short of a length its
    // headers declared: either way no answer came.
    if (!state.finalHeadersEnded && (code == CURLE_OK || code == CURLE_PARTIAL_FILE)) {
        return MakeError(ErrorKind::ConnectionLost, "the connection closed inside the response's headers");
    }
    // A redirect is followed whatever becomes of its body.
    if (code != CURLE_OK && !state.bodyNotRead && !state.result.location) {
        return MakeError(KindOfCurlCode(code), errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(code));
    }
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &state.result.status);
    // Whatever ended it, an exchange without the status of a final response
    // got no answer.
    if (state.result.status == 0) {
        return MakeError(ErrorKind::ConnectionLost, "the exchange ended without a response");
    }
    return std::move(state.result);
}

// Drives the transfer of one easy handle to its end, sending bodyToSend
// bytes of a Perform's body first. It ends sooner, the handle removed, when
// it was cancelled or one of the exchange's clocks ran out (an error comes
// back), and when a redirect's body has not ended within its time (the hop
// ends there without an error, its redirect to be followed).
util::VoidOrErrorOf<HttpTransport::Error> HttpTransport::Impl::Transfer(
    CURL* easy, std::uint64_t bodyToSend, HopState& state)
{
    curl_multi_add_handle(m_multi, easy);
    for (;;) {
        int running = 0;
        if (curl_multi_perform(m_multi, &running) != CURLM_OK) {
            curl_multi_remove_handle(m_multi, easy);
            return MakeError(ErrorKind::Other, "transfer failed");
        }
        if (running == 0) {
            return util::Success<Error>();
        }
        if (m_cancelled) {
            curl_multi_remove_handle(m_multi, easy);
            return MakeError(ErrorKind::Cancelled, "cancelled");
        }
        const auto now = Clock::now();
        if (state.redirectBodyUntil && now >= *state.redirectBodyUntil) {
            curl_multi_remove_handle(m_multi, easy);
            state.bodyNotRead = true;
            return util::Success<Error>();
        }
        curl_off_t down = 0;
        curl_off_t up = 0;
        long headerBytes = 0;
        curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &down);
        curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &up);
        curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &headerBytes);
        if (bodyToSend > 0) {
            up = BodyBytesTaken(state.socket, up);
        }
        const auto received = static_cast<std::uint64_t>(std::max<curl_off_t>(0, down + headerBytes));
        m_clocks->Moved(now, received, static_cast<std::uint64_t>(std::max<curl_off_t>(0, up)),
            state.finalBegun ? state.interimBytes : received);
        if (const auto passed = m_clocks->Passed(now)) {
            curl_multi_remove_handle(m_multi, easy);
            return MakeError(ErrorKind::TimedOut, *passed);
        }
        const auto next =
            std::min(m_clocks->NextCheck(now), state.redirectBodyUntil.value_or(Clock::time_point::max()));
        const auto wait = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(next - now),
            std::chrono::milliseconds(1), std::chrono::milliseconds(1000));
        curl_multi_poll(m_multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }
}

HeaderList HttpTransport::Impl::BuildHeaderList(const HopRequest& hop)
{
    curl_slist* list = nullptr;
    const auto append = [&list](const std::string& line) {
        curl_slist* extended = curl_slist_append(list, line.c_str());
        if (extended != nullptr) {
            list = extended;
        }
    };
    for (const auto& [name, value] : hop.headers) {
        // "Name;" is how an empty value is sent; "Name:" would remove the header.
        append(value.empty() ? name + ";" : name + ": " + value);
    }
    // Keep the transfer from adding headers of its own to a POST.
    if (!HasHeader(hop.headers, "content-type")) {
        append("Content-Type:");
    }
    if (!HasHeader(hop.headers, "expect")) {
        append("Expect:");
    }
    return HeaderList(list);
}

void HttpTransport::Impl::ConfigureHop(
    CURL* easy, const HopRequest& hop, curl_slist* headers, HopState& state, char* errorBuffer)
{
    curl_easy_setopt(easy, CURLOPT_URL, hop.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_options.connectTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::filesystem::path caFile = CaFileOverride();
    if (!caFile.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
        curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<char*>(nullptr));
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    // The answer of a proxy (one the environment names: https_proxy and the
    // like) to the request for a tunnel is not the server's: it never reaches
    // OnHeader, whose first status line is then the server's.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &Impl::OnSocket);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, &state);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &state);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &state);
    switch (hop.method) {
    case Method::Get:
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        break;
    case Method::Head:
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        break;
    case Method::Post:
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body.size()));
        // Never a null pointer: libcurl would read the body from standard input.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, hop.body.empty() ? "" : hop.body.data());
        break;
    }
}

int HttpTransport::Impl::OnSocket(void* user, curl_socket_t socket, curlsocktype purpose)
{
    if (purpose == CURLSOCKTYPE_IPCXN) {
        static_cast<HopState*>(user)->socket = socket;
    }
    return CURL_SOCKOPT_OK;
}

size_t HttpTransport::Impl::OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto& state = *static_cast<HopState*>(user);
    const std::string_view line(data, size * count);
    auto& headers = state.result.headers;
    // The transfer library ends a response's headers at the first line that
    // begins with CR or LF, whatever else the line holds; what follows that
    // line is the body.
    if (!line.empty() && (line.front() == '\r' || line.front() == '\n')) {
        long status = 0;
        curl_easy_getinfo(state.easy, CURLINFO_RESPONSE_CODE, &status);
        if (IsInterimStatus(status)) {
            return size * count;
        }
        state.finalHeadersEnded = true;
        return ReadsBodyOf(state) ? size * count : 0;
    }
    if (line.starts_with("HTTP/")) {
        // A new response begins (after an interim 1xx one).
        headers.clear();
        long status = 0;
        curl_easy_getinfo(state.easy, CURLINFO_RESPONSE_CODE, &status);
        if (!IsInterimStatus(status) && !state.finalBegun) {
            long interimBytes = 0;
            curl_easy_getinfo(state.easy, CURLINFO_HEADER_SIZE, &interimBytes);
            state.finalBegun = true;
            state.interimBytes = static_cast<std::uint64_t>(std::max(0L, interimBytes));
        }
    } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        if (!headers.empty() && !TrimSpace(line).empty()) {
            headers.back().second += " " + std::string(TrimSpace(line));
        }
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        headers.emplace_back(
            std::string(TrimSpace(line.substr(0, colon))), std::string(TrimSpace(line.substr(colon + 1))));
    }
    return size * count;
}

size_t HttpTransport::Impl::OnBody(char* data, size_t size, size_t count, void* user)
{
    auto& state = *static_cast<HopState*>(user);
    const size_t bytes = size * count;
    if (state.result.location) {
        state.redirectBodyBytes += bytes;
        if (state.redirectBodyBytes > kRedirectBodyBytes) {
            state.bodyNotRead = true;
            return 0;
        }
        return bytes;
    }
    const BodySink& sink = *state.sink;
    if (sink.file == nullptr) {
        std::string& body = state.result.body;
        if (body.empty()) {
            // The declared length comes from the server: sized by it only
            // within the bound.
            curl_off_t length = -1;
            curl_easy_getinfo(state.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            if (length > 0 && static_cast<std::uint64_t>(length) > state.maxBodyBytes) {
                state.bodyTooLarge = true;
                return 0;
            }
            if (length > 0) {
                body.reserve(static_cast<std::size_t>(length));
            }
        }
        if (bytes > state.maxBodyBytes - body.size()) {
            state.bodyTooLarge = true;
            return 0;
        }
        body.append(data, bytes);
        return bytes;
    }
    if (state.received == 0) {
        // Refused by its declared length before a byte is written.
        curl_off_t length = -1;
        curl_easy_getinfo(state.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length > 0 && static_cast<std::uint64_t>(length) > state.maxBodyBytes) {
            state.declaredTooLarge = static_cast<std::uint64_t>(length);
            return 0;
        }
    }
    if (bytes > state.maxBodyBytes - state.received) {
        state.bodyTooLarge = true;
        return 0;
    }
    if (!sink.file->Write(data, bytes)) {
        state.sinkFailed = true;
        return 0;
    }
    state.received += bytes;
    if (sink.progress != nullptr && *sink.progress) {
        curl_off_t length = -1;
        curl_easy_getinfo(state.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        (*sink.progress)(state.received,
            length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
    }
    return bytes;
}

bool HttpTransport::Impl::ReadsBodyOf(HopState& state)
{
    long status = 0;
    curl_easy_getinfo(state.easy, CURLINFO_RESPONSE_CODE, &status);
    // The length the transfer will go by: none beside a chunked transfer
    // coding or when the declared one cannot be read.
    curl_off_t length = -1;
    curl_easy_getinfo(state.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    std::string target;
    char* url = nullptr;
    curl_easy_getinfo(state.easy, CURLINFO_EFFECTIVE_URL, &url);
    if (IsFollowedRedirectStatus(status) && FindLocation(url, state.result.headers, target)) {
        state.result.badLocation = target.empty();
        if (!state.result.badLocation) {
            state.result.location = std::move(target);
        }
        if (state.result.badLocation || length > static_cast<curl_off_t>(kRedirectBodyBytes)) {
            state.bodyNotRead = true;
            return false;
        }
        state.redirectBodyUntil = Clock::now() + kRedirectBodyTime;
        return true;
    }
    // What follows an answer the program did not ask to switch to is no
    // body of it.
    if (status < 200 || (state.sink->file != nullptr && status != 200)) {
        state.bodyNotRead = true;
        return false;
    }
    if (state.requireLength && length < 0) {
        state.noLength = true;
        return false;
    }
    return true;
}

HttpTransport::HttpTransport() : HttpTransport(Options{}) { }

HttpTransport::HttpTransport(Options options) : m_impl(std::make_unique<Impl>(std::move(options))) { }

HttpTransport::~HttpTransport() = default;

HttpTransport::Outcome HttpTransport::Perform(const Request& request)
{
    return m_impl->Run(request, BodySink{});
}

HttpTransport::Outcome HttpTransport::Download(
    const Request& request, const std::filesystem::path& destination, const ProgressCallback& progress)
{
    DownloadFile file(destination);
    if (file.Error()) {
        return MakeError(ErrorKind::File, *file.Error());
    }
    Outcome outcome = m_impl->Run(request, BodySink{&file, &progress});
    if (outcome.has_value() && outcome->status == 200 && !file.Commit()) {
        return MakeError(ErrorKind::File, *file.Error());
    }
    return outcome;
}

void HttpTransport::Cancel()
{
    m_impl->Cancel();
}

HttpTransport::RedirectDecision HttpTransport::SchemeChangePolicy(bool allowHttpToHttps, bool allowHttpsToHttp)
{
    return [allowHttpToHttps, allowHttpsToHttp](const RedirectHop& hop) {
        const std::string_view from = SchemeOf(hop.fromUrl);
        const std::string_view to = SchemeOf(hop.toUrl);
        if (from == "http" && to == "https") {
            return allowHttpToHttps;
        }
        if (from == "https" && to == "http") {
            return allowHttpsToHttp;
        }
        return true;
    };
}

int HttpTransport::ErrorCodeOf(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::Cancelled:
    case ErrorKind::RedirectRefused:
        return -999;
    case ErrorKind::TimedOut:
        return -1001;
    case ErrorKind::InvalidRequest:
    case ErrorKind::UnsupportedRedirect:
        return -1002;
    case ErrorKind::CannotFindHost:
        return -1003;
    case ErrorKind::CannotConnect:
        return -1004;
    case ErrorKind::ConnectionLost:
        return -1005;
    case ErrorKind::TooManyRedirects:
        return -1007;
    case ErrorKind::BadResponse:
        return -1011;
    case ErrorKind::Tls:
        return -1200;
    case ErrorKind::TlsUntrusted:
        return -1202;
    case ErrorKind::File:
        return -3003;
    case ErrorKind::Other:
        break;
    }
    return -1;
}

void HttpTransport::SetCaFileForTesting(const std::filesystem::path& caFile)
{
    std::lock_guard<std::mutex> lock(g_caFileMutex);
    g_caFileForTesting = caFile;
}

}  // namespace Platform
