#pragma once

// What the program reads of a URL through the operating system's URL type:
// a URL text split into its properties, and the file URL of a path.
//
// A property is absent when the text is not a URL or the URL lacks it. A
// text is a URL when it is valid with a scheme; a text beginning with
// "file://" that is not one is taken as the file URL of the rest. Hosts come
// without IPv6 brackets; a file URL always reports a host, empty when it
// names none. The path, user name and password are percent-decoded (absent
// when that gives no UTF-8), a path loses one trailing "/" unless it is "/"
// alone, and the query comes without its "?". The port is 0 when the URL
// names none. Stateless; any thread.

#include <cstdint>
#include <optional>
#include <string>

namespace Utils::Network {

struct PlatformUrl {
    std::optional<std::string> scheme;
    std::optional<std::string> host;
    std::optional<std::string> path;
    std::optional<std::string> query;
    std::optional<std::string> user;
    std::optional<std::string> password;
    uint32_t port = 0;
};

// nullopt when the UTF-8 text is not a URL.
std::optional<PlatformUrl> StringToPlatformUrl(const std::string& text);

// "file://" and the path made absolute against the working directory, with
// every character that a URL path may not hold percent-escaped, and a
// trailing "/" when the path names an existing directory.
std::string FileUrlFromPath(const std::string& utf8_path);

}  // namespace Utils::Network
