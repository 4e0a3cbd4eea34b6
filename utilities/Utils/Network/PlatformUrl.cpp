#include "Utils/Network/PlatformUrl.h"

#include "Utils/MatchPattern/base/strings/StringUtil.h"
#include "Utils/MatchPattern/base/strings/Unescape.h"
#include "Utils/MatchPattern/net/base/Escape.h"
#include "Utils/MatchPattern/url/GURL.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace Utils::Network {
namespace {

constexpr char kFileScheme[] = "file://";

std::optional<std::string> Decoded(const std::string& escaped)
{
    std::string decoded = base::UnescapeBinaryURLComponent(escaped, base::UnescapeRule::NORMAL);
    if (!base::IsStringUTF8(decoded)) {
        return std::nullopt;
    }
    return decoded;
}

std::string CurrentDirectory()
{
    std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
    return cwd ? std::string(cwd.get()) : std::string("/");
}

bool IsDirectory(const std::string& path)
{
    struct stat info { };
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

PlatformUrl Split(const GURL& url)
{
    PlatformUrl parts;
    parts.scheme = url.scheme();
    if (url.has_host() || url.SchemeIsFile()) {
        parts.host = url.HostNoBrackets();
    }
    if (url.has_path()) {
        parts.path = Decoded(url.path());
        if (parts.path && parts.path->size() > 1 && parts.path->back() == '/') {
            parts.path->pop_back();
        }
    }
    if (url.has_query()) {
        parts.query = url.query();
    }
    if (url.has_username()) {
        parts.user = Decoded(url.username());
    }
    if (url.has_password()) {
        parts.password = Decoded(url.password());
    }
    const int port = url.IntPort();
    parts.port = port > 0 ? static_cast<uint32_t>(port) : 0;
    return parts;
}

}  // namespace

std::optional<PlatformUrl> StringToPlatformUrl(const std::string& text)
{
    const GURL url(text);
    if (url.is_valid() && url.has_scheme()) {
        return Split(url);
    }
    if (base::StartsWith(text, kFileScheme, base::CompareCase::SENSITIVE)) {
        const GURL file_url(FileUrlFromPath(text.substr(std::char_traits<char>::length(kFileScheme))));
        if (file_url.is_valid()) {
            return Split(file_url);
        }
    }
    return std::nullopt;
}

std::string FileUrlFromPath(const std::string& utf8_path)
{
    std::string absolute_path = utf8_path;
    if (absolute_path.empty() || absolute_path.front() != '/') {
        std::string directory = CurrentDirectory();
        if (directory.back() != '/') {
            directory += '/';
        }
        absolute_path = directory + absolute_path;
    }
    if (absolute_path.back() != '/' && IsDirectory(absolute_path)) {
        absolute_path += '/';
    }
    return kFileScheme + net::EscapePath(absolute_path);
}

}  // namespace Utils::Network
