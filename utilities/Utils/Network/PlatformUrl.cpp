#include "Utils/Network/PlatformUrl.h"

#include "Utils/MatchPattern/base/strings/StringUtil.h"
#include "Utils/MatchPattern/base/strings/Unescape.h"
#include "Utils/MatchPattern/net/base/Escape.h"
#include "Utils/MatchPattern/url/GURL.h"
#include "Utils/MatchPattern/url/UrlParse.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace Utils::Network {
namespace {

constexpr char kFileScheme[] = "file://";

// Gives nullopt when the decoded bytes are not UTF-8, which leaves only that property absent:
// "%FF" in a path loses the path, not the whole URL.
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
    // With a null buffer getcwd allocates the text itself, hence free as the deleter. The "/" used
    // on failure keeps the result non-empty, which FileUrlFromPath needs before it calls back().
    std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
    return cwd ? std::string(cwd.get()) : std::string("/");
}

// stat follows symbolic links, so a link to a directory counts as one; a path that cannot be
// examined does not.
bool IsDirectory(const std::string& path)
{
    struct stat info { };
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The properties as the URL text writes them; FromEscaped decodes them.
struct EscapedParts {
    std::optional<std::string> host;
    std::optional<std::string> path;
    std::optional<std::string> query;
    std::optional<std::string> user;
    std::optional<std::string> password;
    int port = url::PORT_UNSPECIFIED;
};

PlatformUrl FromEscaped(const std::string& scheme, const EscapedParts& escaped)
{
    PlatformUrl parts;
    parts.scheme = scheme;
    // Host and query are passed on as written; only path, user and password are decoded.
    parts.host = escaped.host;
    if (escaped.path) {
        parts.path = Decoded(*escaped.path);
        // The size test keeps "/" itself. Just one slash goes, so "/a//" becomes "/a/".
        if (parts.path && parts.path->size() > 1 && parts.path->back() == '/') {
            parts.path->pop_back();
        }
    }
    parts.query = escaped.query;
    if (escaped.user) {
        parts.user = Decoded(*escaped.user);
    }
    if (escaped.password) {
        parts.password = Decoded(*escaped.password);
    }
    // The parser marks a missing or bad port with a negative number, which would turn into a huge
    // value if cast to unsigned.
    parts.port = escaped.port > 0 ? static_cast<uint32_t>(escaped.port) : 0;
    return parts;
}

PlatformUrl SplitUrl(const GURL& url)
{
    EscapedParts escaped;
    if (url.has_host() || url.SchemeIsFile()) {
        escaped.host = url.HostNoBrackets();
    }
    if (url.has_path()) {
        escaped.path = url.path();
    }
    if (url.has_query()) {
        escaped.query = url.query();
    }
    if (url.has_username()) {
        escaped.user = url.username();
    }
    if (url.has_password()) {
        escaped.password = url.password();
    }
    escaped.port = url.IntPort();
    return FromEscaped(url.scheme(), escaped);
}

// The platform reads an authority ("//" and no third "/" after the scheme's
// ":") in a URL of any scheme; the URL library only in the schemes it knows, keeping it in the
// path of any other (the program's own cvn and cvns among them).
bool HasUnknownSchemeAuthority(const GURL& url)
{
    const std::string& spec = url.spec();
    const size_t afterScheme = url.scheme().size() + 1;
    return !url.IsStandard() && spec.compare(afterScheme, 2, "//") == 0 && spec.size() > afterScheme + 2 &&
        spec[afterScheme + 2] != '/';
}

PlatformUrl SplitUnknownSchemeWithAuthority(const GURL& url)
{
    const std::string& spec = url.spec();
    url::Parsed parsed;
    // Only finds the component ranges within spec and rewrites nothing, so the host keeps its
    // case, as in "SYSTEM-APPS".
    url::ParseStandardURL(spec.data(), static_cast<int>(spec.size()), &parsed);
    const auto text = [&spec](const url::Component& component) -> std::optional<std::string> {
        if (!component.is_valid()) {
            return std::nullopt;
        }
        return spec.substr(component.begin, component.len);
    };
    EscapedParts escaped;
    // An empty host is reported as absent here, unlike the other components, which are kept as
    // empty text when present but empty.
    if (parsed.host.is_nonempty()) {
        escaped.host = text(parsed.host);
    }
    escaped.path = text(parsed.path);
    escaped.query = text(parsed.query);
    escaped.user = text(parsed.username);
    escaped.password = text(parsed.password);
    escaped.port = url::ParsePort(spec.data(), parsed.port);
    return FromEscaped(url.scheme(), escaped);
}

}  // namespace

std::optional<PlatformUrl> StringToPlatformUrl(const std::string& text)
{
    const GURL url(text);
    if (url.is_valid() && url.has_scheme()) {
        return HasUnknownSchemeAuthority(url) ? SplitUnknownSchemeWithAuthority(url) : SplitUrl(url);
    }
    if (base::StartsWith(text, kFileScheme, base::CompareCase::SENSITIVE)) {
        const GURL file_url(FileUrlFromPath(text.substr(std::char_traits<char>::length(kFileScheme))));
        if (file_url.is_valid()) {
            return SplitUrl(file_url);
        }
    }
    return std::nullopt;
}

std::string FileUrlFromPath(const std::string& utf8_path)
{
    std::string absolute_path = utf8_path;
    // The empty test guards front(). An empty path becomes the working directory itself.
    if (absolute_path.empty() || absolute_path.front() != '/') {
        std::string directory = CurrentDirectory();
        if (directory.back() != '/') {
            directory += '/';
        }
        absolute_path = directory + absolute_path;
    }
    // The directory check needs the unescaped path, so escaping has to come last.
    if (absolute_path.back() != '/' && IsDirectory(absolute_path)) {
        absolute_path += '/';
    }
    return kFileScheme + net::EscapePath(absolute_path);
}

}  // namespace Utils::Network
