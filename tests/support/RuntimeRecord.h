#pragma once

// What stand-in runtimes wrote to a record file (the script verb "record",
// see the README), by process id.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace TestSupport {

struct RecordedRuntime {
    // argv[0] first.
    std::vector<std::string> arguments;
    // Each message as it arrived: the sender's path, ":S:" and the text.
    std::vector<std::string> received;
    // Each message a "send" or "event" line sent, " -> " and the reply
    // ("<none>" when there was none).
    std::vector<std::string> sent;
    // "exit <code>" or "signal <n>"; empty while it runs or when it was
    // ended from outside.
    std::string end;
};

// An empty map when the file does not exist. A runtime's arguments are
// there once the line after them is whole (it may be writing them).
std::map<pid_t, RecordedRuntime> ReadRuntimeRecord(const std::filesystem::path& file);

// The runtime of the record that was started with "--startup-url=" url (the
// manifest URL of its application); null when there is none.
const RecordedRuntime* FindRuntime(const std::map<pid_t, RecordedRuntime>& record, const std::string& url);

}  // namespace TestSupport
