#pragma once

// Runs the local release endpoint (release_server.py) for the life of the
// object: started and ready when the constructor returns (it throws when the
// endpoint does not come up), stopped and reaped by the destructor. The
// endpoint also ends when the test process dies.
//
// Four listeners on 127.0.0.1: plain HTTP, HTTPS with a certificate of the
// test authority (CaFile), HTTPS with a self-signed certificate, and a proxy
// that tunnels to 127.0.0.1 (ProxyUrl). The TLS material is made once per
// build and is the same for every endpoint.

#include "TempFolder.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace TestSupport {

// One request as the endpoint received it, before it was served.
struct LoggedRequest {
    std::string listener;  // "http", "https", "untrusted" or "proxy"
    std::string method;
    std::string target;  // the path as sent, query included
    // The connection it came on: the endpoint's connections are numbered
    // from 1 in the order they were accepted, on every listener.
    int connection = 0;
    // The fields of a URL-encoded form body, decoded, in order.
    std::vector<std::pair<std::string, std::string>> form;

    // The value of the first form field of that name, or empty.
    std::string FormField(std::string_view name) const;
};

class ReleaseServer {
public:
    ReleaseServer();
    ~ReleaseServer();

    ReleaseServer(const ReleaseServer&) = delete;
    ReleaseServer& operator=(const ReleaseServer&) = delete;

    // path begins with "/", e.g. HttpUrl("/status/404").
    std::string HttpUrl(std::string_view path) const;
    std::string HttpsUrl(std::string_view path) const;
    std::string UntrustedHttpsUrl(std::string_view path) const;
    // The proxy, "http://127.0.0.1:PORT", as a proxy variable names it. Each
    // CONNECT it receives is logged (Requests) as listener "proxy", method
    // "CONNECT" and target "127.0.0.1:PORT".
    std::string ProxyUrl() const;
    // How the proxy answers every later CONNECT: "tunnel" (the default), or
    // "refuse" (a 403) or "close" (the connection closed unanswered).
    void SetProxyMode(const std::string& mode) const;

    // The PEM file of the authority that issued the HTTPS listener's certificate.
    std::filesystem::path CaFile() const;

    // The folder whose files the endpoint serves as /files/NAME.
    std::filesystem::path FilesFolder() const;
    // The folder whose tree the endpoint serves as /tree/PATH (made by the
    // caller).
    std::filesystem::path TreeFolder() const { return FilesFolder() / "tree"; }

    // Runtimes of the assets URL /name (see release_server.py). The archive
    // served as /name/runtime/mac/<arch>/<version> is the file at this path.
    std::filesystem::path RuntimeArchivePath(const std::string& name, const std::string& version) const;
    // The answers of /name/runtime/<channel>, one per request in order, the
    // last one repeated.
    struct ChannelAnswer {
        int status = 200;
        std::string body;
    };
    void SetChannelAnswers(
        const std::string& name, const std::string& channel, const std::vector<ChannelAnswer>& answers) const;
    // Breaks the runtime archives of name: "get-404", "get-404-endless" (the
    // 404 with a body that never ends), "get-101-endless" (an unasked 101
    // Switching Protocols, then bytes that never end), "short", "no-length",
    // "stalled", "bad-zip", "zip-slip" or "not-archive" (a HEAD that is no
    // archive), or slows them down: "slow" (the whole archive in parts, eight
    // seconds in all) or "trickle" (512 bytes every quarter second, 2 KiB/s),
    // or holds them: "held" (half of the archive, the rest after
    // OpenRuntimeGate) or "held-short" (half of the archive, the connection
    // closed after OpenRuntimeGate), or declares "huge-length" (5.5 GB, then
    // the archive) or "chunked-length" (its length beside a chunked
    // transfer coding); release_server.py says what each does.
    void SetRuntimeFault(const std::string& name, const std::string& fault) const;
    // Lets the held archives of the name send their rest.
    void OpenRuntimeGate(const std::string& name) const;

    // The log-manager service /name/api/v1/logs: what it answers each upload
    // (a JSON text), and the uploads it received, oldest first, one JSON
    // document each (release_server.py says what it holds).
    void SetLogAnswer(const std::string& name, const std::string& answer) const;
    std::vector<std::string> LogUploads(const std::string& name) const;

    // The app directory /name/api/v1/info: its answer to a manifest URL (no
    // answer set: 404), and the "manifest" values of each request it
    // received, oldest first, as the query split into them.
    struct AppDirectoryAnswer {
        int status = 200;
        std::string body;
        // Sends nothing, holding the request until the endpoint stops.
        bool stall = false;
    };
    void SetAppDirectoryAnswer(
        const std::string& name, const std::string& manifestUrl, const AppDirectoryAnswer& answer) const;
    std::vector<std::vector<std::string>> AppDirectoryRequests(const std::string& name) const;

    // Answers every batch the held ingest /desktop-analytics/held/ holds,
    // and every later one at once.
    void OpenAnalyticsGate() const;

    // Every later request, on every listener, waits this long before it is
    // served, as at a distant endpoint; zero serves at once again.
    void SetResponseDelay(std::chrono::milliseconds delay) const;

    // Every request received so far, oldest first.
    std::vector<LoggedRequest> Requests() const;
    // Whether every connection on which the HTTPS listener received a
    // request came through the proxy, which was asked for at least one
    // tunnel to it: there are no more of them than such tunnels.
    bool HttpsConnectionsAllTunnelled() const;

    // Byte `offset` of every generated body the endpoint serves.
    static char GeneratedByte(std::uint64_t offset);

private:
    void ReadPorts(int fd);
    void Stop();
    std::filesystem::path RequestLogFile() const;

    TempFolder m_folder;
    pid_t m_pid = -1;
    int m_httpPort = 0;
    int m_httpsPort = 0;
    int m_untrustedPort = 0;
    int m_proxyPort = 0;
};

// A port on 127.0.0.1 that nothing listens on: one the system chose, closed
// again.
int ClosedPort();

}  // namespace TestSupport
