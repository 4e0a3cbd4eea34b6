/*
 * Tests IP literal recognition through tables that pair a host with the expected family and
 * canonical text, then tests the number readers, the printers and the part splitter directly. The
 * table cases go through CanonIp, which also checks where the output was written, and are repeated
 * on wchar_t input to show that both overloads agree. A separate test covers wide units that would
 * look like address characters if cut to one byte.
 */
#include "Utils/MatchPattern/url/IpAddressCanon.h"

#include <gtest/gtest.h>

#include <string>

namespace url {
namespace {

struct IPResult {
    CanonHostInfo::Family family;
    std::string text;
    int num_ipv4_components;
};

template <typename CHAR>
IPResult CanonIp(const std::basic_string<CHAR>& host)
{
    // Two characters already in the output make the expected out_host begin at 2, so a position
    // counted from the start of the host would fail.
    std::string out = "xy";
    StdStringCanonOutput output(&out);
    CanonHostInfo info;
    CanonicalizeIPAddress(host.data(), Component(0, static_cast<int>(host.size())), &output, &info);
    output.Complete();
    if (info.IsIPAddress()) {
        EXPECT_EQ(info.out_host, Component(2, static_cast<int>(out.size()) - 2));
    } else {
        EXPECT_EQ(out, "xy") << "nothing is written for a host that is no IP address";
    }
    return {info.family, out.substr(2), info.num_ipv4_components};
}

// Takes the narrow result as the reference, so it proves only that the widths agree; the caller
// compares the narrow result with the table. The hosts passed in are ASCII, which makes widening
// by char correct.
void ExpectSameOnWideInput(const std::string& host, const IPResult& narrow)
{
    const IPResult wide = CanonIp(std::wstring(host.begin(), host.end()));
    EXPECT_EQ(wide.family, narrow.family);
    EXPECT_EQ(wide.text, narrow.text);
}

constexpr auto NEUTRAL = CanonHostInfo::NEUTRAL;
constexpr auto BROKEN = CanonHostInfo::BROKEN;
constexpr auto IPV4 = CanonHostInfo::IPV4;
constexpr auto IPV6 = CanonHostInfo::IPV6;

TEST(IpAddressCanonTest, IPv4Forms)
{
    struct Case {
        const char* host;
        CanonHostInfo::Family family;
        const char* canonical;
        int components;
    } const cases[] = {
        {"192.168.0.1", IPV4, "192.168.0.1", 4},
        {"0xC0.0250.1", IPV4, "192.168.0.1", 3},
        {"0X7F.1", IPV4, "127.0.0.1", 2},
        {"3232235521", IPV4, "192.168.0.1", 1},
        {"0xc0a80001", IPV4, "192.168.0.1", 1},
        {"030052000001", IPV4, "192.168.0.1", 1},
        {"1.2.3.4.", IPV4, "1.2.3.4", 4},
        {"1.2.3.", IPV4, "1.2.0.3", 3},
        {"4294967295", IPV4, "255.255.255.255", 1},
        {"1.16777215", IPV4, "1.255.255.255", 2},
        {"1.2.65535", IPV4, "1.2.255.255", 3},
        {"000000000000000000001.0x.00", IPV4, "1.0.0.0", 3},
        {"0x00000000000000000000000000000000ff", IPV4, "0.0.0.255", 1},
        {"0", IPV4, "0.0.0.0", 1},
        // Not addresses: ordinary host names.
        {"1.2.3.4.5", NEUTRAL, "", 0},
        {"1..2", NEUTRAL, "", 0},
        {".1", NEUTRAL, "", 0},
        {"1.2.3.4..", NEUTRAL, "", 0},
        {"08", NEUTRAL, "", 0},
        {"1.2.3.a", NEUTRAL, "", 0},
        {"0x1g", NEUTRAL, "", 0},
        {"example.com", NEUTRAL, "", 0},
        {"1.2.3.4 ", NEUTRAL, "", 0},
        // Numbers that cannot be an address.
        {"4294967296", BROKEN, "", 0},
        {"256.1.1.1", BROKEN, "", 0},
        {"1.2.3.256", BROKEN, "", 0},
        {"1.16777216", BROKEN, "", 0},
        {"1.2.65536", BROKEN, "", 0},
        {"0x100000000", BROKEN, "", 0},
        {"99999999999999999999999", BROKEN, "", 0},
        // A broken part does not hide a later part that is no number.
        {"4294967296.x", NEUTRAL, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        const IPResult result = CanonIp(std::string(c.host));
        EXPECT_EQ(result.family, c.family);
        EXPECT_EQ(result.text, c.canonical);
        // The count is set only for a recognised IPv4 address, so the zeros in the other rows are
        // placeholders.
        if (c.family == IPV4) {
            EXPECT_EQ(result.num_ipv4_components, c.components);
        }
        ExpectSameOnWideInput(c.host, result);
    }
}

TEST(IpAddressCanonTest, IPv6Forms)
{
    // The canonical text comes from the bytes, not from the spelling of the input.
    // "[1:2:3:4:5:6:7::]" therefore prints a final "0", since one zero group is not shortened, and
    // "[::1.2]" becomes the bytes 1, 0, 0, 2 and prints as "::100:2".
    struct Case {
        const char* host;
        CanonHostInfo::Family family;
        const char* canonical;
    } const cases[] = {
        {"[0:0:0:0:0:0:0:1]", IPV6, "[::1]"},
        {"[::]", IPV6, "[::]"},
        {"[1::]", IPV6, "[1::]"},
        {"[::1]", IPV6, "[::1]"},
        {"[2001:DB8:0:0:1:0:0:1]", IPV6, "[2001:db8::1:0:0:1]"},
        {"[1:0:1:0:1:0:1:0]", IPV6, "[1:0:1:0:1:0:1:0]"},
        {"[1:0:0:2:0:0:0:3]", IPV6, "[1:0:0:2::3]"},
        {"[0001:002:03:4::]", IPV6, "[1:2:3:4::]"},
        {"[1:2:3:4:5:6:7::]", IPV6, "[1:2:3:4:5:6:7:0]"},
        {"[::1:2:3:4:5:6:7]", IPV6, "[0:1:2:3:4:5:6:7]"},
        {"[::ffff:1.2.3.4]", IPV6, "[::ffff:102:304]"},
        {"[::1.2]", IPV6, "[::100:2]"},
        {"[::0x1.2.3.4]", IPV6, "[::102:304]"},
        {"[1:2:3:4:5:6:1.2.3.4]", IPV6, "[1:2:3:4:5:6:102:304]"},
        // Invalid forms holding ":", "[" or "]" make the host broken.
        {"[1:2:3:4:5:6:7:1.2.3.4]", BROKEN, ""},
        {"[::1.2.3.256]", BROKEN, ""},
        {"[::1.2.3.4.5]", BROKEN, ""},
        {"[12345::]", BROKEN, ""},
        {"[:1]", BROKEN, ""},
        {"[1:]", BROKEN, ""},
        {"[:::]", BROKEN, ""},
        {"[1:::2]", BROKEN, ""},
        {"[1::2::3]", BROKEN, ""},
        {"[1:2:3:4:5:6:7:8:9]", BROKEN, ""},
        {"[1:2:3:4:5:6:7]", BROKEN, ""},
        {"[1:2:3:4:5:6:7:8::]", BROKEN, ""},
        {"[]", BROKEN, ""},
        {"[x]", BROKEN, ""},
        {"[::1", BROKEN, ""},
        {"a:b", BROKEN, ""},
        {"[g::]", BROKEN, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        const IPResult result = CanonIp(std::string(c.host));
        EXPECT_EQ(result.family, c.family);
        EXPECT_EQ(result.text, c.canonical);
        ExpectSameOnWideInput(c.host, result);
    }
}

TEST(IpAddressCanonTest, NonASCIIWideUnitsAreNeverAddressCharacters)
{
    // Units whose low byte reads as a digit, "." or ":".
    const std::wstring dotted = {L'1', static_cast<wchar_t>(0x12E), L'2'};
    // 0x12E cut to its low byte is ".", which would make this the valid address "1.2". It is
    // NEUTRAL, not BROKEN, because it holds no colon or bracket.
    EXPECT_EQ(CanonIp(dotted).family, NEUTRAL);
    const std::wstring digits = {L'[', L':', L':', static_cast<wchar_t>(0x131), L']'};
    // 0x131 cut to its low byte is "1", which would make this a valid "[::1]". Here the brackets
    // and colons turn the failure into BROKEN.
    EXPECT_EQ(CanonIp(digits).family, BROKEN);
}

TEST(IpAddressCanonTest, AddressBytesAndPrinters)
{
    unsigned char address[16];
    int components = 0;
    // The second of two parts fills three bytes, so 0x100 is stored as 0, 1, 0.
    const std::string v4 = "10.0x100";
    ASSERT_EQ(IPv4AddressToNumber(v4.data(), Component(0, 8), address, &components), IPV4);
    EXPECT_EQ(components, 2);
    EXPECT_EQ(address[0], 10);
    EXPECT_EQ(address[1], 0);
    EXPECT_EQ(address[2], 1);
    EXPECT_EQ(address[3], 0);

    // Each group holds two consecutive byte values, so swapped bytes or groups would break the
    // rising sequence 1 to 16.
    const std::string v6 = "[102:304:506:708:90a:b0c:d0e:f10]";
    ASSERT_TRUE(IPv6AddressToNumber(v6.data(), Component(0, static_cast<int>(v6.size())), address));
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(address[i], i + 1);
    }

    std::string out;
    StdStringCanonOutput output(&out);
    AppendIPv6Address(address, &output);
    output.push_back(' ');
    AppendIPv4Address(address, &output);
    output.Complete();
    EXPECT_EQ(out, "102:304:506:708:90a:b0c:d0e:f10 1.2.3.4");

    Component parts[4];
    // Tells an empty part from an absent one: the trailing dot yields a part of length 0 at
    // position 4, while the fourth part was not found and equals a default Component.
    const std::string trailing = "1.2.";
    ASSERT_TRUE(FindIPv4Components(trailing.data(), Component(0, 4), parts));
    EXPECT_EQ(parts[0], Component(0, 1));
    EXPECT_EQ(parts[1], Component(2, 1));
    EXPECT_EQ(parts[2], Component(4, 0));
    EXPECT_EQ(parts[3], Component());
}

}  // namespace
}  // namespace url
