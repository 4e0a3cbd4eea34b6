#include "RuntimeRecord.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace TestSupport {

std::map<pid_t, RecordedRuntime> ReadRuntimeRecord(const std::filesystem::path& file)
{
    std::map<pid_t, RecordedRuntime> runtimes;
    // The arguments of each runtime read so far: they count once the line
    // after them says they are all there (a runtime may be writing them).
    std::map<pid_t, std::vector<std::string>> arguments;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const size_t space = line.find(' ');
        const size_t kindEnd = line.find(' ', space + 1);
        if (in.eof() || space == std::string::npos || kindEnd == std::string::npos) {
            // The last line is not whole yet (or the line is no record's).
            continue;
        }
        const auto pid = static_cast<pid_t>(std::atol(line.c_str()));
        const std::string kind = line.substr(space + 1, kindEnd - space - 1);
        const std::string value = line.substr(kindEnd + 1);
        if (kind == "arg") {
            arguments[pid].push_back(value);
            continue;
        }
        RecordedRuntime& runtime = runtimes[pid];
        if (kind == "started") {
            // The line counts the arguments written before it.
            if (arguments[pid].size() == std::strtoul(value.c_str(), nullptr, 10)) {
                runtime.arguments = std::move(arguments[pid]);
            }
        } else if (kind == "received") {
            runtime.received.push_back(value);
        } else if (kind == "sent") {
            runtime.sent.push_back(value);
        } else {
            runtime.end = kind + " " + value;
        }
    }
    return runtimes;
}

const RecordedRuntime* FindRuntime(const std::map<pid_t, RecordedRuntime>& record, const std::string& url)
{
    const std::string startupUrl = "--startup-url=" + url;
    for (const auto& [pid, runtime] : record) {
        if (std::find(runtime.arguments.begin(), runtime.arguments.end(), startupUrl) != runtime.arguments.end()) {
            return &runtime;
        }
    }
    return nullptr;
}

}  // namespace TestSupport
