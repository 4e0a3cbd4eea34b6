/*
 * Pins down how IP addresses are parsed, printed, classified, ordered and matched against
 * prefixes. The larger tests run tables of literals through one loop, with the literal in the
 * failure message, and Literal turns text that must parse into an address. One test makes bad
 * calls on purpose and compares the collected check reports with an exact list. The loopback test
 * sets a process-wide switch, so it has to run after the classification table, whose loopback rows
 * expect not to be routable.
 */
#include "Utils/MatchPattern/net/base/IPAddress.h"

#include "CheckReports.h"

#include <gtest/gtest.h>

#include <string>

namespace net {
namespace {

// EXPECT_TRUE is used because gtest's fatal assertions need a function returning void. A bad
// literal fails the test, but the caller still carries on with the address.
IPAddress Literal(const std::string& text)
{
    IPAddress address;
    EXPECT_TRUE(address.AssignFromIPLiteral(text)) << text;
    return address;
}

TEST(IPAddressTest, ParsesAndPrintsLiterals)
{
    struct Case {
        const char* literal;
        bool ok;
        size_t size;
        const char* printed;
    } cases[] = {
        {"127.0.0.1", true, 4, "127.0.0.1"},
        {"192.168.000.010", true, 4, "192.168.0.8"},  // octal parts, as URL hosts read them
        {"0x7f.1", true, 4, "127.0.0.1"},
        {"::1", true, 16, "::1"},
        {"2001:DB8:0:0:0:0:0:1", true, 16, "2001:db8::1"},
        {"::ffff:10.0.0.1", true, 16, "::ffff:a00:1"},
        {"fe80:0:0:0:1::", true, 16, "fe80::1:0:0:0"},
        {"[::1]", false, 0, ""},
        {"1.2.3.256", false, 0, ""},
        {"example.com", false, 0, ""},
        {"1:2:3", false, 0, ""},
        {"", false, 0, ""},
    };
    for (const Case& c : cases) {
        IPAddress address(1, 2, 3, 4);
        EXPECT_EQ(address.AssignFromIPLiteral(c.literal), c.ok) << c.literal;
        EXPECT_EQ(address.size(), c.size) << c.literal;
        EXPECT_EQ(address.ToString(), c.printed) << c.literal;
    }
}

TEST(IPAddressTest, TextFormsWithPortAndBytes)
{
    EXPECT_EQ(IPAddressToStringWithPort(IPAddress::IPv6Localhost(), 80), "[::1]:80");
    EXPECT_EQ(IPAddressToStringWithPort(IPAddress::IPv4Localhost(), 65535), "127.0.0.1:65535");
    EXPECT_EQ(IPAddressToStringWithPort(IPAddress(), 80), "");
    // The length is needed because the second byte is zero; without it the expected string would
    // end after its first byte.
    EXPECT_EQ(IPAddressToByteString(IPAddress(1, 0, 255, 4)), std::string("\x01\x00\xff\x04", 4));
    EXPECT_EQ(IPAddress(10, 0, 0, 1).ToByteVector(), (std::vector<uint8_t>{10, 0, 0, 1}));
    EXPECT_EQ(IPAddress::IPv6AllZeros().ToString(), "::");
    EXPECT_EQ(IPAddress::IPv4AllZeros().ToString(), "0.0.0.0");
}

TEST(IPAddressTest, UrlHostLiteralsNeedBracketsExactlyForIPv6)
{
    // A URL host reverses the rule of the plain literal parser, which takes ::1 and refuses [::1].
    // Brackets around an IPv4 address or around nothing fail too.
    IPAddress address;
    EXPECT_TRUE(ParseUrlHostLiteral("[::1]", &address));
    EXPECT_TRUE(address.IsLoopback());
    EXPECT_TRUE(ParseUrlHostLiteral("10.1.2.3", &address));
    EXPECT_EQ(address, IPAddress(10, 1, 2, 3));
    EXPECT_FALSE(ParseUrlHostLiteral("::1", &address));
    EXPECT_FALSE(ParseUrlHostLiteral("[10.1.2.3]", &address));
    EXPECT_FALSE(ParseUrlHostLiteral("[]", &address));
}

TEST(IPAddressTest, Classification)
{
    struct Case {
        const char* literal;
        bool zero;
        bool loopback;
        bool link_local;
        bool mapped;
        bool routable;
    } cases[] = {
        {"0.0.0.0", true, false, false, false, false},
        {"127.0.0.1", false, true, false, false, false},
        {"127.255.0.9", false, true, false, false, false},
        {"169.254.1.1", false, false, true, false, false},
        {"10.1.2.3", false, false, false, false, false},
        {"100.64.0.1", false, false, false, false, false},
        {"100.128.0.1", false, false, false, false, true},  // just outside 100.64.0.0/10
        {"172.31.255.255", false, false, false, false, false},
        {"172.32.0.0", false, false, false, false, true},
        {"192.168.0.1", false, false, false, false, false},
        {"198.19.255.255", false, false, false, false, false},
        {"224.0.0.1", false, false, false, false, false},
        {"255.255.255.255", false, false, false, false, false},
        {"1.2.3.4", false, false, false, false, true},
        {"::", true, false, false, false, false},
        {"::1", false, true, false, false, false},
        {"2001:db8::1", false, false, false, false, true},
        {"3fff::1", false, false, false, false, true},
        {"4000::1", false, false, false, false, false},
        {"ff02::1", false, false, false, false, true},
        {"fe80::1", false, false, true, false, false},
        {"febf::1", false, false, true, false, false},
        {"fec0::1", false, false, false, false, false},
        {"::ffff:1.2.3.4", false, false, false, true, true},
        {"::ffff:192.168.0.1", false, false, false, true, false},
        {"::ffff:169.254.0.1", false, false, true, true, false},
        {"::ffff:127.0.0.1", false, false, false, true, false},
    };
    for (const Case& c : cases) {
        const IPAddress address = Literal(c.literal);
        EXPECT_EQ(address.IsZero(), c.zero) << c.literal;
        EXPECT_EQ(address.IsLoopback(), c.loopback) << c.literal;
        EXPECT_EQ(address.IsLinkLocal(), c.link_local) << c.literal;
        EXPECT_EQ(address.IsIPv4MappedIPv6(), c.mapped) << c.literal;
        EXPECT_EQ(address.IsPubliclyRoutable(), c.routable) << c.literal;
    }
    // A default address must not count as zero, or "no address" would be mixed up with 0.0.0.0.
    EXPECT_FALSE(IPAddress().IsValid());
    EXPECT_FALSE(IPAddress().IsZero());
    EXPECT_FALSE(IPAddress().IsLoopback());
    EXPECT_TRUE(IPAddress().IsPubliclyRoutable());
}

TEST(IPAddressTest, MappedConversionsRoundTrip)
{
    const IPAddress v4(192, 0, 2, 33);
    const IPAddress mapped = ConvertIPv4ToIPv4MappedIPv6(v4);
    EXPECT_EQ(mapped.ToString(), "::ffff:c000:221");
    EXPECT_TRUE(mapped.IsIPv4MappedIPv6());
    EXPECT_EQ(ConvertIPv4MappedIPv6ToIPv4(mapped), v4);
}

TEST(IPAddressTest, PrefixMatchingAcrossFamilies)
{
    struct Case {
        const char* address;
        const char* prefix;
        size_t bits;
        bool matches;
    } cases[] = {
        {"10.1.2.3", "10.0.0.0", 8, true}, {"11.1.2.3", "10.0.0.0", 8, false}, {"10.1.2.3", "10.0.0.0", 0, true},
        {"10.1.2.3", "10.1.2.3", 32, true}, {"10.1.2.3", "10.1.2.2", 32, false}, {"10.1.2.3", "10.1.2.2", 31, true},
        {"172.20.0.1", "172.16.0.0", 12, true}, {"172.32.0.1", "172.16.0.0", 12, false},
        {"10.1.2.3", "::ffff:10.0.0.0", 104, true}, {"11.1.2.3", "::ffff:10.0.0.0", 104, false},
        {"::ffff:10.1.2.3", "10.0.0.0", 8, true}, {"::ffff:11.1.2.3", "10.0.0.0", 8, false},
        {"::ffff:10.1.2.3", "10.0.0.0", 0, true}, {"2001:db8::5", "2001:db8::", 32, true},
        {"2001:db9::5", "2001:db8::", 32, false}, {"fe80::1", "fe80::", 10, true},
        {"2001:db8::5", "10.0.0.0", 0, false},  // not in the mapped range at all
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IPAddressMatchesPrefix(Literal(c.address), Literal(c.prefix), c.bits), c.matches)
            << c.address << " / " << c.prefix << " " << c.bits;
    }
}

TEST(IPAddressTest, CommonAndMaskPrefixLengths)
{
    // 1 and 128 differ in the top bit of the fourth byte, so three whole bytes match: 24 bits.
    EXPECT_EQ(CommonPrefixLength(Literal("192.168.0.1"), Literal("192.168.0.128")), 24u);
    EXPECT_EQ(CommonPrefixLength(Literal("192.168.0.1"), Literal("192.168.0.1")), 32u);
    EXPECT_EQ(CommonPrefixLength(Literal("0.0.0.0"), Literal("128.0.0.0")), 0u);
    EXPECT_EQ(CommonPrefixLength(Literal("::"), Literal("::1")), 127u);
    // 255.255 gives 16 bits and 240, binary 11110000, four more.
    EXPECT_EQ(MaskPrefixLength(Literal("255.255.240.0")), 20u);
    EXPECT_EQ(MaskPrefixLength(Literal("0.0.0.0")), 0u);
    EXPECT_EQ(MaskPrefixLength(Literal("ffff:ffff:ffff:ffff::")), 64u);
}

TEST(IPAddressTest, ParsesCidrBlocks)
{
    // Blanks around the address and the length are dropped, but the length itself must be plain
    // digits. Its limit follows the family, 32 or 128, and there must be exactly one slash.
    struct Case {
        const char* text;
        bool ok;
        const char* address;
        size_t bits;
    } cases[] = {
        {"10.0.0.0/8", true, "10.0.0.0", 8},
        {" 10.0.0.0 / 8 ", true, "10.0.0.0", 8},
        {"10.0.0.0/32", true, "10.0.0.0", 32},
        {"2001:db8::/128", true, "2001:db8::", 128},
        {"10.0.0.0/33", false, nullptr, 0},
        {"2001:db8::/129", false, nullptr, 0},
        {"10.0.0.0", false, nullptr, 0},
        {"10.0.0.0/8/8", false, nullptr, 0},
        {"10.0.0.0/", false, nullptr, 0},
        {"10.0.0.0/+8", false, nullptr, 0},
        {"10.0.0.0/-1", false, nullptr, 0},
        {"10.0.0.0/8x", false, nullptr, 0},
        {"nohost/8", false, nullptr, 0},
    };
    for (const Case& c : cases) {
        IPAddress address;
        // No row uses 99, so finding it again after a failure shows that the length output was
        // left alone.
        size_t bits = 99;
        EXPECT_EQ(ParseCIDRBlock(c.text, &address, &bits), c.ok) << c.text;
        // Failing rows hold a null address, which must not reach Literal, as a std::string cannot
        // be built from a null pointer.
        if (c.ok) {
            EXPECT_EQ(address, Literal(c.address)) << c.text;
            EXPECT_EQ(bits, c.bits) << c.text;
        } else {
            EXPECT_EQ(bits, 99u) << c.text;
        }
    }
}

TEST(IPAddressTest, OrderingAndEqualityBySizeThenBytes)
{
    EXPECT_LT(IPAddress(), IPAddress(0, 0, 0, 0));
    EXPECT_LT(IPAddress(255, 255, 255, 255), IPAddress::IPv6AllZeros());
    EXPECT_LT(IPAddress(1, 2, 3, 4), IPAddress(1, 2, 3, 5));
    EXPECT_NE(IPAddress::IPv4AllZeros(), IPAddress::IPv6AllZeros());
    EXPECT_EQ(IPAddress::AllZeros(4), IPAddress(0, 0, 0, 0));
}

TEST(IPAddressTest, CallerErrorsAreReportedAndStayInsideTheStore)
{
    // The collector has to exist before the first bad call. Each of the ten bad calls leaves one
    // message and the order counts, so moving or adding a call means changing the list too.
    TestSupport::CheckReports reports;
    const uint8_t seventeen[17] = {};
    IPAddressBytes bytes(seventeen, sizeof(seventeen));
    EXPECT_EQ(bytes.size(), 16u);
    bytes.push_back(1);
    EXPECT_EQ(bytes.size(), 16u);
    EXPECT_EQ(bytes[16], 0);
    EXPECT_EQ(IPAddressBytes().back(), 0);
    EXPECT_EQ(IPAddress::AllZeros(17).size(), 16u);
    EXPECT_FALSE(ConvertIPv4ToIPv4MappedIPv6(IPAddress::IPv6Localhost()).IsValid());
    EXPECT_FALSE(ConvertIPv4MappedIPv6ToIPv4(IPAddress::IPv4Localhost()).IsValid());
    EXPECT_EQ(CommonPrefixLength(IPAddress::IPv4Localhost(), IPAddress::IPv6Localhost()), 0u);
    EXPECT_FALSE(IPAddressMatchesPrefix(IPAddress(), IPAddress::IPv4Localhost(), 8));
    EXPECT_FALSE(IPAddressMatchesPrefix(IPAddress::IPv4Localhost(), IPAddress::IPv4Localhost(), 33));
    // The messages quote the checked expressions, so renaming a variable in one of those checks
    // breaks this comparison.
    EXPECT_EQ(reports.Messages(),
        (std::vector<std::string>{"Check failed: [16u >= data_len] ", "Check failed: [16 > size_] ",
            "Check failed: [pos < size_] ", "Check failed: [!empty()] ", "Check failed: [num_zero_bytes <= 16u] ",
            "Check failed: [address.IsIPv4()] ", "Check failed: [address.IsIPv4MappedIPv6()] ",
            "Check failed: [a1.size() == a2.size()] ", "Check failed: [ip_address.IsValid()] ",
            "Check failed: [prefix_length_in_bits <= ip_prefix.size() * 8] "}));
}

// Defined last: the flag is process-wide and cannot be cleared.
TEST(IPAddressTest, LoopbackCountsAsPublicOnceAsked)
{
    EXPECT_FALSE(IPAddress::IPv4Localhost().IsPubliclyRoutable());
    IPAddress::TreatLoopbackAsPublic();
    EXPECT_TRUE(IPAddress::IPv4Localhost().IsPubliclyRoutable());
    EXPECT_TRUE(IPAddress::IPv6Localhost().IsPubliclyRoutable());
    EXPECT_FALSE(IPAddress(10, 0, 0, 1).IsPubliclyRoutable());
    IPAddress::ResetTreatLoopbackAsPublicForTesting();
}

}  // namespace
}  // namespace net
