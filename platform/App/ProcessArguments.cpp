#include "platform/App/ProcessArguments.h"

#include <fstream>
#include <iterator>

namespace Platform {

std::vector<std::string> CurrentProcessArguments()
{
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Each argument ends with a NUL; a process that rewrote its arguments may
    // have dropped the last one.
    std::vector<std::string> arguments;
    std::string::size_type start = 0;
    while (start < text.size()) {
        std::string::size_type end = text.find('\0', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        arguments.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

}  // namespace Platform
