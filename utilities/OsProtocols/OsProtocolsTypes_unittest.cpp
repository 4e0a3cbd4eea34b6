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

TEST(OsProtocolsTypesTest, ReencodeUriComponentGivesOneCanonicalEncoding)
{
    const struct {
        const char* text;
        const char* encoded;
    } cases[] = {
        {"", ""},
        {"a b", "a%20b"},
        {"a%20b", "a%20b"},
        {"a+b", "a%2Bb"},
        {"%2b", "%2B"},
        {"caf%C3%A9", "caf%C3%A9"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        // Above U+FFFF, as an escape or as raw bytes.
        {"%F0%9F%98%80", "%F0%9F%98%80"},
        {"\xF0\x9F\x98\x80", "%F0%9F%98%80"},
        // Undecodable bytes become U+FFFD; a malformed escape stays as text.
        {"%FF", "%EF%BF%BD"},
        {"%zz", "%25zz"},
        {"A-z_0.9~!*()'", "A-z_0.9~!*()%27"},
        {"x://h/p?q=1&r", "x%3A%2F%2Fh%2Fp%3Fq%3D1%26r"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReencodeUriComponent(c.text), c.encoded) << c.text;
    }
}

TEST(OsProtocolsTypesTest, ValidateProtocolNameTakesTheFirstFailingRule)
{
    const std::string reserved = "The 'cvn'/'cvns'/'corvane' protocol names are not allowed";
    const std::string iana = "IANA-registered URI scheme name not allowed";
    const std::string characters = "The protocol name may only contain letters, numbers, '_' and '-'";
    const struct {
        const char* name;
        std::string error;  // empty: valid
    } cases[] = {
        {"my-app_2", ""},
        {"MyApp", ""},
        {"CVN", ""},
        {"HTTP", ""},
        {"corvane2", ""},
        {"cvn", reserved},
        {"cvns", reserved},
        {"corvane", reserved},
        {"http", iana},
        {"aaa", iana},
        {"z39.50s", iana},
        {"coap+tcp", iana},
        {"web+ap", iana},
        {"", characters},
        {"my.app", characters},
        {"my app", characters},
        {"caf\xC3\xA9", characters},
    };
    for (const auto& c : cases) {
        const util::VoidOrError result = OsProtocols::ValidateProtocolName(c.name);
        if (c.error.empty()) {
            EXPECT_TRUE(result.has_value()) << c.name;
        } else {
            ASSERT_FALSE(result.has_value()) << c.name;
            EXPECT_EQ(result.get_error(), c.error) << c.name;
        }
    }
}

}  // namespace
