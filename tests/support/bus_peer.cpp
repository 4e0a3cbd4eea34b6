// A participant of the message bus on bare POSIX, for tests and benchmarks:
// it plays a runtime (or a faulty one) against the program's socket.
//
//   bus_peer <own path> [--reply resp|resp-newline|long|none|late|keep-open]
//            [--delay <ms>] [--answer] [--quiet] [--mode <octal>] [--lifetime <ms>]
//            [--send-once <to> <fault> <body>]
//
// It listens on its own path and reads each incoming message to its end,
// then answers as --reply says: "RESP", "RESP\n", "RESP" and 61 blanks
// (long), nothing (the connection is closed), "RESP" after --delay milliseconds (late), or "RESP" with the
// connection kept open for --delay milliseconds. Each message received is
// written to standard output as "received <length>", a newline, the bytes
// and a newline, unless --quiet is given. With --answer, a message that carries "messageId" is
// answered, after its "RESP", by a message to its sender with that id as
// "responseToMessageId". --mode changes the socket's mode.
//
// Commands, one a line on standard input (the peer ends when it closes):
//   send <to> <fault> <body>  one message; prints "sent ok" or
//                             "sent failed <reply>"
//   burst <to> <n> <body>     n threads send at the same moment; prints
//                             "burst <number confirmed>"
//   bench <to> <count> <threads> <size>
//                             count messages of size bytes, split over the
//                             threads; prints "bench <median us> <p99 us>
//                             <messages per second> <failures>"
// A fault is none, no-shutdown, empty, not-utf8 or no-separator.
//
// With --lifetime it ends after that many milliseconds with the number of
// non-empty messages received as its exit status, reading no commands. With
// --send-once it does not listen: it sends one message and exits 0 when the
// answer was "RESP", 1 otherwise.
//
// Script mode: when the test-only variable QEL_TEST_RUNTIME_SCRIPT names a
// file (an absolute path), the program plays a runtime whatever its
// arguments, as the file's lines say; the README lists the verbs.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BusPeer.h"
#include "JsonText.h"
#include "TimedSends.h"

namespace {

using Clock = std::chrono::steady_clock;

// A runtime's queue of pending connections.
constexpr int kBacklog = 10;

struct Options {
    std::string ownPath;
    std::string reply = "resp";
    int delayMs = 2000;
    bool answer = false;
    bool quiet = false;
    int mode = -1;
    int lifetimeMs = -1;
    std::vector<std::string> sendOnce;
};

Options g_options;
std::mutex g_outputMutex;
std::atomic<int> g_received{0};
std::atomic<int> g_answers{0};

// What script mode knows of the runtime it plays.
struct Runtime {
    std::string pid;
    std::string startupUrl;
    std::string version;
    std::vector<std::string> arguments;
    int record = -1;
    std::atomic<int> sent{0};
    // The "testResults" list that answers "perform-runtime-health-check";
    // none: such a request is not answered.
    std::mutex healthCheckMutex;
    std::optional<std::string> healthCheckResults;
};

Runtime* g_runtime = nullptr;

sockaddr_un Address(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    return address;
}

void Print(const std::string& text)
{
    std::lock_guard lock(g_outputMutex);
    std::cout << text << std::flush;
}

// Reads until the peer closes its writing side; false after 10 seconds.
bool ReadAll(int fd, std::string* data)
{
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    char buffer[65536];
    for (;;) {
        pollfd wait = {fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || poll(&wait, 1, static_cast<int>(left)) <= 0) {
            return false;
        }
        const ssize_t count = read(fd, buffer, sizeof(buffer));
        if (count == 0) {
            return true;
        }
        if (count < 0) {
            return false;
        }
        data->append(buffer, static_cast<size_t>(count));
    }
}

void WriteAll(int fd, const std::string& data)
{
    size_t offset = 0;
    while (offset < data.size()) {
        const ssize_t count = send(fd, data.data() + offset, data.size() - offset, MSG_NOSIGNAL);
        if (count <= 0) {
            return;
        }
        offset += static_cast<size_t>(count);
    }
}

// The reply to one message, or "" when the exchange failed before a reply.
std::string SendMessage(const std::string& to, const std::string& fault, const std::string& body, bool* confirmed)
{
    *confirmed = false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = Address(to);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return "";
    }
    std::string message = g_options.ownPath + ":S:" + body;
    if (fault == "empty") {
        message.clear();
    } else if (fault == "not-utf8") {
        message = g_options.ownPath + ":S:" + "\xff\xfe" + body;
    } else if (fault == "no-separator") {
        message = body;
    }
    WriteAll(fd, message);
    if (fault != "no-shutdown") {
        shutdown(fd, SHUT_WR);
    }
    std::string reply;
    *confirmed = ReadAll(fd, &reply) && reply == "RESP";
    close(fd);
    return reply;
}

// The value of "key": "..." in a JSON text, or "".
std::string StringValue(const std::string& json, const std::string& key)
{
    const std::string marker = "\"" + key + "\":\"";
    const size_t start = json.find(marker);
    if (start == std::string::npos) {
        return "";
    }
    const size_t from = start + marker.size();
    return json.substr(from, json.find('"', from) - from);
}

void Answer(const std::string& message)
{
    const size_t separator = message.find(":S:");
    if (separator == std::string::npos) {
        return;
    }
    const std::string body = message.substr(separator + 3);
    const std::string id = StringValue(body, "messageId");
    if (id.empty()) {
        return;
    }
    const std::string answer = "{\"messageId\":\"peer-answer-" + std::to_string(++g_answers) +
        "\",\"responseToMessageId\":\"" + id + "\",\"topic\":\"" + StringValue(body, "topic") +
        "\",\"payload\":{\"action\":\"answer\"}}";
    bool confirmed = false;
    SendMessage(message.substr(0, separator), "none", answer, &confirmed);
}

void Record(const std::string& line);
bool RuntimeReceived(const std::string& message);

void Serve(int fd)
{
    std::string message;
    if (!ReadAll(fd, &message)) {
        close(fd);
        return;
    }
    // Recorded and printed before it is confirmed: a sender that waits for
    // each confirmation finds its messages in the record, and in what the
    // peer prints, in its own order.
    if (g_runtime != nullptr) {
        Record("received " + message);
    }
    g_received += message.empty() ? 0 : 1;
    if (!g_options.quiet) {
        Print("received " + std::to_string(message.size()) + "\n" + message + "\n");
    }
    const std::string& reply = g_options.reply;
    if (reply == "late") {
        std::this_thread::sleep_for(std::chrono::milliseconds(g_options.delayMs));
    }
    if (reply == "resp" || reply == "late" || reply == "keep-open") {
        WriteAll(fd, "RESP");
    } else if (reply == "resp-newline") {
        WriteAll(fd, "RESP\n");
    } else if (reply == "long") {
        WriteAll(fd, "RESP" + std::string(61, ' '));
    }
    if (reply == "keep-open") {
        std::this_thread::sleep_for(std::chrono::milliseconds(g_options.delayMs));
    }
    close(fd);
    if (g_runtime != nullptr && RuntimeReceived(message)) {
        return;
    }
    if (g_options.answer) {
        Answer(message);
    }
}

int Listen()
{
    unlink(g_options.ownPath.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = Address(g_options.ownPath);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, kBacklog) != 0) {
        std::perror("bus_peer: listen");
        std::exit(2);
    }
    if (g_options.mode >= 0) {
        chmod(g_options.ownPath.c_str(), static_cast<mode_t>(g_options.mode));
    }
    std::thread([fd] {
        for (;;) {
            const int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                if (errno == EINTR || errno == ECONNABORTED) {
                    continue;
                }
                return;
            }
            std::thread(Serve, client).detach();
        }
    }).detach();
    return fd;
}

// Appends the lines to the record in one write, each after the pid, new
// lines in them as "\n".
void Record(const std::vector<std::string>& lines)
{
    if (g_runtime->record < 0) {
        return;
    }
    std::string text;
    for (const std::string& line : lines) {
        text += g_runtime->pid + " ";
        for (const char c : line) {
            text += c == '\n' ? std::string("\\n") : std::string(1, c);
        }
        text += "\n";
    }
    std::lock_guard lock(g_outputMutex);
    const ssize_t written = write(g_runtime->record, text.data(), text.size());
    (void)written;
}

void Record(const std::string& line)
{
    Record(std::vector{line});
}

// A message of the runtime about the application at sourceUrl: its payload
// carries the url, the runtime's version and pid, and the given members.
std::string RuntimeMessage(const std::string& topic, const std::string& sourceUrl, const std::string& members)
{
    return "{\"messageId\":\"runtime-" + g_runtime->pid + "-" + std::to_string(++g_runtime->sent) + "\",\"topic\":\"" +
        topic + "\",\"payload\":{" + members + ",\"sourceUrl\":" + TestSupport::JsonString(sourceUrl) +
        ",\"runtimeVersion\":" + TestSupport::JsonString(g_runtime->version) + ",\"processId\":" + g_runtime->pid +
        "}}";
}

// A "closed" event also says the runtime is closing; a "started" one carries
// the runtime's details.
std::string AppEvent(const std::string& type, const std::string& sourceUrl)
{
    std::string members = "\"type\":" + TestSupport::JsonString(type);
    if (type == "closed") {
        members += ",\"isClosing\":true";
    } else if (type == "started") {
        members += ",\"data\":{\"uuid\":\"stand-in\",\"client\":{\"type\":\"stand-in\",\"version\":" +
            TestSupport::JsonString(g_runtime->version) + "},\"parentApp\":{}}";
    }
    return RuntimeMessage("application-event", sourceUrl, members);
}

// Records what was sent and the reply ("<none>" when there was none).
void SendScripted(const std::string& to, const std::string& body)
{
    bool confirmed = false;
    const std::string reply = SendMessage(to, "none", body, &confirmed);
    Record("sent " + body + " -> " + (reply.empty() ? std::string("<none>") : reply));
}

[[noreturn]] void Exit(int code)
{
    Record("exit " + std::to_string(code));
    if (!g_options.ownPath.empty()) {
        unlink(g_options.ownPath.c_str());
    }
    std::_Exit(code);
}

// Answers a health-check request with the scripted results; true when it
// did.
bool AnswerHealthCheck(const std::string& sender, const std::string& message)
{
    std::optional<std::string> results;
    {
        std::lock_guard lock(g_runtime->healthCheckMutex);
        results = g_runtime->healthCheckResults;
    }
    if (!results || StringValue(message, "topic") != "system" ||
        StringValue(message, "action") != "perform-runtime-health-check") {
        return false;
    }
    SendScripted(sender,
        "{\"messageId\":\"runtime-" + g_runtime->pid + "-" + std::to_string(++g_runtime->sent) +
            "\",\"responseToMessageId\":" + TestSupport::JsonString(StringValue(message, "messageId")) +
            ",\"topic\":\"system\",\"payload\":{\"action\":\"send-runtime-health-check\",\"payload\":{\"data\":{"
            "\"testResults\":" +
            *results + "}}}}");
    return true;
}

// Answers a health-check request and closes on "close-app"; true when the
// message was one of those requests.
bool RuntimeReceived(const std::string& message)
{
    const size_t separator = message.find(":S:");
    if (separator == std::string::npos) {
        return false;
    }
    const std::string sender = message.substr(0, separator);
    if (AnswerHealthCheck(sender, message)) {
        return true;
    }
    if (StringValue(message, "topic") != "application" || StringValue(message, "action") != "close-app") {
        return false;
    }
    const std::string sourceUrl = StringValue(message, "sourceUrl");
    SendScripted(sender, RuntimeMessage("application", sourceUrl, "\"action\":\"close-app-requested\""));
    SendScripted(sender, AppEvent("closed", sourceUrl));
    Exit(0);
}

// The string under key in the property-list text, or "".
std::string PlistString(const std::string& plist, const std::string& key)
{
    const std::string marker = "<key>" + key + "</key>";
    const size_t at = plist.find(marker);
    const size_t open = plist.find("<string>", at);
    if (at == std::string::npos || open == std::string::npos) {
        return "";
    }
    const size_t from = open + std::strlen("<string>");
    return plist.substr(from, plist.find("</string>", from) - from);
}

// The version of the bundle the executable lies in (Contents/MacOS/<name>).
std::string BundleVersion()
{
    char executable[4096];
    const ssize_t length = readlink("/proc/self/exe", executable, sizeof(executable) - 1);
    if (length <= 0) {
        return "";
    }
    std::string path(executable, static_cast<size_t>(length));
    path = path.substr(0, path.rfind('/'));
    path = path.substr(0, path.rfind('/')) + "/Info.plist";
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    const std::string runtimeVersion = PlistString(text.str(), "RuntimeVersion");
    return runtimeVersion.empty() ? PlistString(text.str(), "CFBundleVersion") : runtimeVersion;
}

std::string Substitute(std::string text)
{
    const std::pair<std::string, std::string> values[] = {{"${pid}", g_runtime->pid},
        {"${startup-url}", g_runtime->startupUrl}, {"${own}", g_options.ownPath}, {"${version}", g_runtime->version}};
    for (const auto& [name, value] : values) {
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
            text.replace(at, name.size(), value);
        }
    }
    return text;
}

int SignalNumber(const std::string& name)
{
    const std::pair<const char*, int> names[] = {
        {"TERM", SIGTERM}, {"KILL", SIGKILL}, {"INT", SIGINT}, {"HUP", SIGHUP}, {"SEGV", SIGSEGV}, {"ABRT", SIGABRT}};
    for (const auto& [text, number] : names) {
        if (name == text || name == std::string("SIG") + text) {
            return number;
        }
    }
    return std::atoi(name.c_str());
}

// Runs one line.
void RunScriptLine(const std::string& line)
{
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    std::string rest;
    std::getline(in >> std::ws, rest);
    rest = Substitute(rest);
    std::istringstream words(rest);
    std::string first;
    words >> first;
    if (verb == "record") {
        g_runtime->record = open(rest.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        // The arguments, then a line that says they are all there: a reader
        // may read the file while they are being written.
        std::vector<std::string> lines;
        for (const std::string& argument : g_runtime->arguments) {
            lines.push_back("arg " + argument);
        }
        lines.push_back("started " + std::to_string(g_runtime->arguments.size()));
        Record(lines);
    } else if (verb == "listen") {
        g_options.ownPath = rest;
        Listen();
    } else if (verb == "answer") {
        g_options.answer = true;
    } else if (verb == "send") {
        std::string body;
        std::getline(words >> std::ws, body);
        SendScripted(first, body);
    } else if (verb == "event") {
        std::string type;
        words >> type;
        SendScripted(first, AppEvent(type, g_runtime->startupUrl));
    } else if (verb == "health-check") {
        std::lock_guard lock(g_runtime->healthCheckMutex);
        g_runtime->healthCheckResults = rest;
    } else if (verb == "only") {
        std::string line;
        std::getline(words >> std::ws, line);
        if (g_runtime->startupUrl.find(first) != std::string::npos) {
            RunScriptLine(line);
        }
    } else if (verb == "await") {
        while (access(first.c_str(), F_OK) != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    } else if (verb == "sleep") {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(first.c_str())));
    } else if (verb == "exit") {
        Exit(std::atoi(first.c_str()));
    } else if (verb == "signal") {
        const int number = SignalNumber(first);
        Record("signal " + std::to_string(number));
        std::raise(number);
    }
}

[[noreturn]] void RunScript(const std::string& script, int argc, char** argv)
{
    static Runtime runtime;
    g_runtime = &runtime;
    g_options.quiet = true;
    runtime.pid = std::to_string(getpid());
    runtime.version = BundleVersion();
    runtime.arguments.assign(argv, argv + argc);
    const std::string startupSwitch = "--startup-url=";
    for (const std::string& argument : runtime.arguments) {
        if (argument.rfind(startupSwitch, 0) == 0) {
            runtime.startupUrl = argument.substr(startupSwitch.size());
        }
    }
    std::ifstream file(script);
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line[0] != '#') {
            RunScriptLine(line);
        }
    }
    for (;;) {
        pause();
    }
}

void Burst(const std::string& to, int count, const std::string& body)
{
    std::mutex mutex;
    std::condition_variable go;
    bool started = false;
    std::atomic<int> confirmed{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < count; ++i) {
        senders.emplace_back([&, i] {
            {
                std::unique_lock lock(mutex);
                go.wait(lock, [&] { return started; });
            }
            bool ok = false;
            SendMessage(to, "none", body + std::to_string(i), &ok);
            confirmed += ok ? 1 : 0;
        });
    }
    {
        std::lock_guard lock(mutex);
        started = true;
    }
    go.notify_all();
    for (std::thread& sender : senders) {
        sender.join();
    }
    Print("burst " + std::to_string(confirmed.load()) + "\n");
}

void Bench(const std::string& to, int count, int threads, size_t size)
{
    const std::string body(size, 'x');
    const TestSupport::SendFigures figures = TestSupport::TimeSends(count, threads, [&] {
        bool confirmed = false;
        SendMessage(to, "none", body, &confirmed);
        return confirmed;
    });
    std::ostringstream line;
    line << "bench " << figures.medianUs << " " << figures.p99Us << " " << figures.perSecond << " " << figures.failures
         << "\n";
    Print(line.str());
}

void RunCommand(const std::string& line)
{
    std::istringstream in(line);
    std::string command;
    std::string to;
    in >> command >> to;
    if (command == "send") {
        std::string fault;
        in >> fault;
        in.get();
        std::string body;
        std::getline(in, body);
        bool confirmed = false;
        const std::string reply = SendMessage(to, fault, body, &confirmed);
        Print(confirmed ? "sent ok\n" : "sent failed " + reply + "\n");
    } else if (command == "burst") {
        int count = 0;
        in >> count;
        in.get();
        std::string body;
        std::getline(in, body);
        Burst(to, count, body);
    } else if (command == "bench") {
        int count = 0;
        int threads = 1;
        size_t size = 0;
        in >> count >> threads >> size;
        Bench(to, count, threads, size);
    }
}

bool ParseOptions(int argc, char** argv)
{
    if (argc < 2) {
        return false;
    }
    g_options.ownPath = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--reply" && hasValue) {
            g_options.reply = argv[++i];
        } else if (option == "--delay" && hasValue) {
            g_options.delayMs = std::atoi(argv[++i]);
        } else if (option == "--answer") {
            g_options.answer = true;
        } else if (option == "--quiet") {
            g_options.quiet = true;
        } else if (option == "--mode" && hasValue) {
            g_options.mode = static_cast<int>(std::strtol(argv[++i], nullptr, 8));
        } else if (option == "--lifetime" && hasValue) {
            g_options.lifetimeMs = std::atoi(argv[++i]);
        } else if (option == "--send-once" && i + 3 < argc) {
            g_options.sendOnce.assign(argv + i + 1, argv + i + 4);
            i += 3;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* script = std::getenv(TestSupport::kRuntimeScriptVariable);
    if (script != nullptr && script[0] == '/') {
        RunScript(script, argc, argv);
    }
    if (!ParseOptions(argc, argv)) {
        std::cerr << "usage: bus_peer <own path> [--reply MODE] [--delay MS] [--answer] [--quiet] [--mode OCTAL] "
                     "[--lifetime MS] [--send-once TO FAULT BODY]"
                  << std::endl;
        return 2;
    }
    if (!g_options.sendOnce.empty()) {
        bool confirmed = false;
        SendMessage(g_options.sendOnce[0], g_options.sendOnce[1], g_options.sendOnce[2], &confirmed);
        return confirmed ? 0 : 1;
    }
    Listen();
    Print("ready\n");
    if (g_options.lifetimeMs >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(g_options.lifetimeMs));
    } else {
        std::string line;
        while (std::getline(std::cin, line)) {
            RunCommand(line);
        }
    }
    unlink(g_options.ownPath.c_str());
    std::_Exit(std::min(g_received.load(), 255));
}
