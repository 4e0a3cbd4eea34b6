/*
 * Drives a Python child process through a pipe and a temporary folder. The constructor forks the
 * child and waits for one line on the pipe that carries four port numbers, from which the URL
 * methods build their answers. After that the two sides talk through files only: setters write
 * small files under FilesFolder, and getters read the child's logs afresh at each call. Nothing is
 * cached here, so a getter's answer can grow between calls.
 */
#include "ReleaseServer.h"

#include "CodeSigningFixtures.h"
#include "FileText.h"
#include "JsonText.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace TestSupport {

namespace {

constexpr int kStartTimeoutMs = 30000;
constexpr auto kStopTimeout = std::chrono::seconds(5);

std::string Url(std::string_view scheme, int port, std::string_view path)
{
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + std::string(path);
}

// Answers 0 to 15, or -1 for a character that is no hex digit, which FormDecode uses to recognise
// a broken escape.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes "a+b%21" to "a b!". A percent sign without two hex digits after it is copied as it
// stands, so malformed input never fails.
std::string FormDecode(std::string_view text)
{
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            // The test i + 2 < size keeps both digit reads inside the text: in "%41" the index is
            // 0 and 2 < 3 holds, while "%4" falls through to the plain copy.
            decoded += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
            decoded += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// Splits before decoding, so an escaped "&" or "=" stays part of its value. "a=1&b" gives (a, 1)
// and (b, empty); duplicates are kept, and a trailing "&" adds no field.
std::vector<std::pair<std::string, std::string>> ParseForm(std::string_view form)
{
    std::vector<std::pair<std::string, std::string>> fields;
    while (!form.empty()) {
        const size_t end = form.find('&');
        const std::string_view field = form.substr(0, end);
        const size_t equals = field.find('=');
        fields.emplace_back(FormDecode(field.substr(0, equals)),
            equals == std::string_view::npos ? std::string() : FormDecode(field.substr(equals + 1)));
        form = end == std::string_view::npos ? std::string_view() : form.substr(end + 1);
    }
    return fields;
}

}  // namespace

// An absent field and one sent without a value give the same answer; look at form directly to tell
// them apart.
std::string LoggedRequest::FormField(std::string_view name) const
{
    for (const auto& [key, value] : form) {
        if (key == name)
            return value;
    }
    return {};
}

ReleaseServer::ReleaseServer()
{
    const std::string python = PythonInterpreter();
    const std::string script = std::string(QEL_TEST_SUPPORT_DIR) + "/release_server.py";
    const std::string certs = QEL_TEST_TLS_DIR;
    const std::string files = FilesFolder().string();
    const std::string requestLog = RequestLogFile().string();
    // The folder must exist before any setter writes into it.
    std::filesystem::create_directory(FilesFolder());
    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of the program the child starts; only the copy made
    // by dup2 survives there.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::runtime_error("ReleaseServer: pipe failed");
    }
    // Taken before the fork so that the child can compare it with its own view of the parent.
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        throw std::runtime_error("ReleaseServer: fork failed");
    }
    if (m_pid == 0) {
        // Linux ties this signal to the thread that forked, so construct the server on a thread
        // that outlives it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have died before prctl took effect, and then no signal would come. A
        // changed parent id reveals that.
        if (getppid() != parent) {
            _exit(1);
        }
        dup2(pipeFds[1], STDOUT_FILENO);
        // These pointers refer to strings built before the fork, so the child allocates nothing
        // between fork and exec.
        const char* argv[] = {python.c_str(), script.c_str(), "--certs", certs.c_str(), "--files", files.c_str(),
            "--request-log", requestLog.c_str(), nullptr};
        execv(argv[0], const_cast<char* const*>(argv));
        // Reached only when execv fails. Exiting closes the pipe, which ReadPorts reports as an
        // endpoint that ended early; _exit skips the parent's exit handlers and buffers.
        _exit(127);
    }
    // While the parent held a write end, read could never see the end of the pipe after the
    // child's death.
    close(pipeFds[1]);
    try {
        ReadPorts(pipeFds[0]);
    } catch (...) {
        close(pipeFds[0]);
        // A constructor that throws gets no destructor call, so the child has to be stopped and
        // reaped here.
        Stop();
        throw;
    }
    close(pipeFds[0]);
}

// Stop runs before m_folder is destroyed, so the child is gone by the time its folder is.
ReleaseServer::~ReleaseServer()
{
    Stop();
}

// Collects bytes until a newline, since one read may bring only part of the line. The single
// deadline covers all the reads together, not each one.
void ReleaseServer::ReadPorts(int fd)
{
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    while (line.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd pfd{fd, POLLIN, 0};
        // The remaining time is tested first because poll takes a negative time-out as "wait
        // forever".
        if (left.count() <= 0 || poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
            throw std::runtime_error("ReleaseServer: the endpoint did not report its ports in time");
        }
        char buffer[256];
        const ssize_t got = read(fd, buffer, sizeof(buffer));
        // Zero means that every write end is closed, so the child has exited or closed its output.
        if (got <= 0) {
            throw std::runtime_error("ReleaseServer: the endpoint ended before it was ready");
        }
        line.append(buffer, static_cast<size_t>(got));
    }
    if (std::sscanf(line.c_str(), "ready http=%d https=%d untrusted=%d proxy=%d", &m_httpPort, &m_httpsPort,
            &m_untrustedPort, &m_proxyPort) != 4) {
        throw std::runtime_error("ReleaseServer: unexpected first line: " + line);
    }
}

// Asks with SIGTERM, polls every 10 ms, and turns to SIGKILL after kStopTimeout. Calling it again
// does nothing.
void ReleaseServer::Stop()
{
    // This guard matters: kill with a pid of -1 would signal every process the user may signal.
    if (m_pid <= 0) {
        return;
    }
    kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
    // Zero means still running; the child's pid or an error ends the loop.
    while (waitpid(m_pid, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The pid is reaped and the system may reuse it, so it must not be signalled again.
    m_pid = -1;
}

std::string ReleaseServer::HttpUrl(std::string_view path) const
{
    return Url("http", m_httpPort, path);
}

std::string ReleaseServer::HttpsUrl(std::string_view path) const
{
    return Url("https", m_httpsPort, path);
}

std::string ReleaseServer::UntrustedHttpsUrl(std::string_view path) const
{
    return Url("https", m_untrustedPort, path);
}

std::string ReleaseServer::ProxyUrl() const
{
    return Url("http", m_proxyPort, "");
}

void ReleaseServer::SetProxyMode(const std::string& mode) const
{
    WriteFileText(FilesFolder() / "proxy", mode);
}

std::filesystem::path ReleaseServer::CaFile() const
{
    return std::filesystem::path(QEL_TEST_TLS_DIR) / "ca.pem";
}

std::filesystem::path ReleaseServer::FilesFolder() const
{
    return m_folder.Path() / "files";
}

std::filesystem::path ReleaseServer::RuntimeArchivePath(const std::string& name, const std::string& version) const
{
    return FilesFolder() / (name + ".runtime." + version + ".zip");
}

// Writes a JSON array of pairs: {200, "a"} and {404, "gone"} become [[200, "a"], [404, "gone"]].
void ReleaseServer::SetChannelAnswers(
    const std::string& name, const std::string& channel, const std::vector<ChannelAnswer>& answers) const
{
    std::string list;
    for (const ChannelAnswer& answer : answers) {
        list +=
            (list.empty() ? "" : ", ") + ("[" + std::to_string(answer.status) + ", " + JsonString(answer.body) + "]");
    }
    WriteFileText(FilesFolder() / (name + ".channel." + channel), "[" + list + "]");
}

void ReleaseServer::SetLogAnswer(const std::string& name, const std::string& answer) const
{
    WriteFileText(FilesFolder() / (name + ".logs.answer"), answer);
}

void ReleaseServer::OpenRuntimeGate(const std::string& name) const
{
    WriteFileText(FilesFolder() / (name + ".runtime.open"), "");
}

void ReleaseServer::OpenAnalyticsGate() const
{
    WriteFileText(FilesFolder() / "analytics.open", "");
}

void ReleaseServer::SetResponseDelay(std::chrono::milliseconds delay) const
{
    // Written as a bare count of milliseconds, so a delay of 2 s is stored as 2000.
    WriteFileText(FilesFolder() / "delay", std::to_string(delay.count()));
}

std::vector<std::string> ReleaseServer::LogUploads(const std::string& name) const
{
    std::vector<std::string> uploads;
    std::ifstream file(FilesFolder() / (name + ".logs.uploads"));
    for (std::string line; std::getline(file, line);) {
        uploads.push_back(line);
    }
    return uploads;
}

void ReleaseServer::SetAppDirectoryAnswer(
    const std::string& name, const std::string& manifestUrl, const AppDirectoryAnswer& answer) const
{
    // Appends one JSON object per line, so answers set earlier for other manifest URLs stay in the
    // file.
    std::ofstream file(FilesFolder() / (name + ".info"), std::ios::app);
    file << "{\"manifest\": " << JsonString(manifestUrl) << ", \"status\": " << answer.status
         << ", \"body\": " << JsonString(answer.body) << ", \"stall\": " << (answer.stall ? "true" : "false") << "}\n";
    // Flushing here brings out a write error while it can still be thrown; the stream's destructor
    // would swallow it.
    if (!file.flush()) {
        throw std::runtime_error("ReleaseServer: cannot write the app directory's answers of " + name);
    }
}

std::vector<std::vector<std::string>> ReleaseServer::AppDirectoryRequests(const std::string& name) const
{
    std::vector<std::vector<std::string>> requests;
    std::ifstream file(FilesFolder() / (name + ".info.requests"));
    for (std::string line; std::getline(file, line);) {
        // Added before the line is split, so an empty line still counts as a request, with no
        // manifests.
        std::vector<std::string>& manifests = requests.emplace_back();
        std::istringstream values(line);
        for (std::string value; std::getline(values, value, '\t');) {
            manifests.push_back(value);
        }
    }
    return requests;
}

void ReleaseServer::SetRuntimeFault(const std::string& name, const std::string& fault) const
{
    WriteFileText(FilesFolder() / (name + ".fault"), fault);
}

std::filesystem::path ReleaseServer::RequestLogFile() const
{
    return m_folder.Path() / "requests.log";
}

// Each line holds listener, method, target, connection and form, parted by tabs. With no log file
// the answer is empty; a connection column that is not a number makes std::stoi throw.
std::vector<LoggedRequest> ReleaseServer::Requests() const
{
    std::vector<LoggedRequest> requests;
    std::ifstream log(RequestLogFile());
    std::string line;
    while (std::getline(log, line)) {
        std::istringstream fields(line);
        LoggedRequest request;
        std::string form;
        std::getline(fields, request.listener, '\t');
        std::getline(fields, request.method, '\t');
        std::getline(fields, request.target, '\t');
        std::string connection;
        std::getline(fields, connection, '\t');
        request.connection = std::stoi(connection);
        std::getline(fields, form);
        request.form = ParseForm(form);
        requests.push_back(std::move(request));
    }
    return requests;
}

// The log does not link a tunnel to the connection it carried, so counts are compared. Requests on
// connections 5, 5 and 7 are two connections: two tunnels pass, one does not.
bool ReleaseServer::HttpsConnectionsAllTunnelled() const
{
    const std::string httpsTarget = HttpsUrl("").substr(std::string_view("https://").size());
    std::set<int> connections;
    size_t tunnels = 0;
    for (const LoggedRequest& request : Requests()) {
        if (request.listener == "https") {
            connections.insert(request.connection);
        } else if (request.listener == "proxy" && request.method == "CONNECT" && request.target == httpsTarget) {
            ++tunnels;
        }
    }
    return tunnels > 0 && connections.size() <= tunnels;
}

// Offsets 0, 1 and 34 give 13, 20 and 0. The pattern repeats every 251 bytes, so data shifted by a
// power of two does not match itself.
char ReleaseServer::GeneratedByte(std::uint64_t offset)
{
    return static_cast<char>((7 * offset + 13) % 251);
}

// Binding to port 0 lets the system choose, and getsockname tells which port it was. Nothing
// reserves the port after the close.
int ClosedPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

}  // namespace TestSupport
