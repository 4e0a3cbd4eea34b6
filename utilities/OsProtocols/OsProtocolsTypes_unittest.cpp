#include "OsProtocols/OsProtocolsTypes.h"

#include <gtest/gtest.h>

namespace {

TEST(OsProtocolsTypesTest, IsLocalhostNamesOnlyTwoHosts)
{
    const struct {
        const char* url;
        bool localhost;
    } cases[] = {
        {"http://localhost/x", true},
        {"https://localhost:8443/x", true},
        {"http://127.0.0.1:8080/", true},
        {"http://LOCALHOST/", true},  // hosts are canonicalised to lower case
        {"http://[::1]/", false},
        {"http://127.0.0.2/", false},
        {"http://sub.localhost/", false},
        {"http://localhost.localdomain/", false},
        {"http://example.com/", false},
        {"not a url", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsLocalhost(GURL(c.url)), c.localhost) << c.url;
    }
}

}  // namespace
