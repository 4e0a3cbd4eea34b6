#include "RuntimeRecord.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace TestSupport {

std::map<pid_t, RecordedRuntime> ReadRuntimeRecord(const std::filesystem::path& file)
{
    std::map<pid_t, RecordedRuntime> runtimes;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const size_t space = line.find(' ');
        const size_t kindEnd = line.find(' ', space + 1);
        if (space == std::string::npos || kindEnd == std::string::npos) {
            continue;
        }
        RecordedRuntime& runtime = runtimes[static_cast<pid_t>(std::atol(line.c_str()))];
        const std::string kind = line.substr(space + 1, kindEnd - space - 1);
        const std::string value = line.substr(kindEnd + 1);
        if (kind == "arg") {
            runtime.arguments.push_back(value);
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
