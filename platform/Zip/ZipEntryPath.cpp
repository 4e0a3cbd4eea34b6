#include "platform/Zip/Zip.h"

#include <vector>

namespace Platform::Zip {

namespace {

std::vector<std::string_view> SplitComponents(std::string_view path)
{
    std::vector<std::string_view> components;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        components.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

}  // namespace

std::optional<std::string> SafeEntryPath(std::string_view name)
{
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::string path;
    for (std::string_view component : SplitComponents(name)) {
        if (component.empty() || component == ".") {
            continue;
        }
        if (component == "..") {
            return std::nullopt;
        }
        if (!path.empty()) {
            path += '/';
        }
        path.append(component);
    }
    return path;
}

bool LinkTargetStaysInside(const std::string& entryPath, std::string_view target)
{
    if (target.empty() || target.front() == '/' || target.find('\0') != std::string_view::npos) {
        return false;
    }
    // Depth of the folder holding the link, counted from the destination.
    long depth = static_cast<long>(SplitComponents(entryPath).size()) - 1;
    for (std::string_view component : SplitComponents(target)) {
        if (component.empty() || component == ".") {
            continue;
        }
        depth += component == ".." ? -1 : 1;
        if (depth < 0) {
            return false;
        }
    }
    return true;
}

}  // namespace Platform::Zip
