/*
 * Checks that only the credentials of an authority are removed, in narrow, wide and parsed form.
 */
#include "Utils/Network/LoggedUrl.h"

#include <gtest/gtest.h>

namespace Utils::Network {
namespace {

TEST(LoggedUrlTest, RemovesUserNameAndPasswordOnly)
{
    // An "@" in a path, query or fragment must stay, as must one in a URL without "://". The
    // unclosed "[::1" shows that text which does not parse is still stripped.
    const std::pair<std::string, std::string> cases[] = {
        {"https://user:pw@host.com/a@b?c@d#e@f", "https://host.com/a@b?c@d#e@f"},
        {"http://user@host:8080/", "http://host:8080/"},
        {"http://:p%40ss@host/", "http://host/"},
        {"http://user:secret@[::1", "http://[::1"},
        {"https://host.com/path@x", "https://host.com/path@x"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"", ""},
    };
    for (const auto& [url, logged] : cases) {
        EXPECT_EQ(UrlForLog(url), logged) << url;
        // Widening character by character is enough because the cases are plain ASCII.
        EXPECT_EQ(UrlForLog(std::wstring(url.begin(), url.end())), std::wstring(logged.begin(), logged.end()));
    }
    EXPECT_EQ(UrlForLog(GURL("https://u:p@example.com/x")), "https://example.com/x");
}

}  // namespace
}  // namespace Utils::Network
