/*
 * Stores, classifies, parses, prints and compares IP addresses held as up to 16 bytes. The number
 * of bytes alone tells the kind, 4 for IPv4 and 16 for IPv6, so most functions branch on size
 * first. Parsing and printing are left to the url canonicalizer, while range and prefix tests come
 * down to one bit comparison. IPv4-mapped IPv6 addresses link the two kinds: mixed comparisons
 * widen to that form, and routability narrows from it. The one piece of shared state is a
 * process-wide flag that makes loopback count as public.
 */
#include "Utils/MatchPattern/net/base/IPAddress.h"

#include "Utils/MatchPattern/base/Check.h"
#include "Utils/MatchPattern/base/strings/StrCat.h"
#include "Utils/MatchPattern/base/strings/StringNumberConversions.h"
#include "Utils/MatchPattern/base/strings/StringSplit.h"
#include "Utils/MatchPattern/url/CanonOutput.h"
#include "Utils/MatchPattern/url/IpAddressCanon.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

namespace net {
namespace {

// The 12 bytes (96 bits) before the IPv4 part of a mapped address. Both conversions use its size
// as the offset of that part.
constexpr uint8_t kIPv4MappedPrefix[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

// Atomic because IsPubliclyRoutable may read it on one thread while another sets it.
std::atomic<bool> g_loopback_is_public{false};

// Whether the first prefix_length_in_bits bits of ip_address equal those of
// ip_prefix; both hold at least that many bits.
bool MatchesPrefixBits(const IPAddressBytes& ip_address, const uint8_t* ip_prefix, size_t prefix_length_in_bits)
{
    const size_t whole_bytes = prefix_length_in_bits / 8;
    const size_t remaining_bits = prefix_length_in_bits % 8;
    if (!std::equal(ip_prefix, ip_prefix + whole_bytes, ip_address.data())) {
        return false;
    }
    // Needed before the partial byte is read: with a full-length prefix, such as 32 bits of IPv4,
    // whole_bytes already points past the last byte.
    if (remaining_bits == 0) {
        return true;
    }
    const int mask = 0xFF << (8 - remaining_bits);
    return ((ip_address[whole_bytes] ^ ip_prefix[whole_bytes]) & mask) == 0;
}

struct IPv4Prefix {
    uint8_t address[4];
    size_t prefix_length_in_bits;
};

bool IsPubliclyRoutableIPv4(const IPAddressBytes& ip_address)
{
    static constexpr IPv4Prefix kReservedIPv4Ranges[] = {
        {{0, 0, 0, 0}, 8},
        {{10, 0, 0, 0}, 8},
        {{100, 64, 0, 0}, 10},
        {{127, 0, 0, 0}, 8},
        {{169, 254, 0, 0}, 16},
        {{172, 16, 0, 0}, 12},
        {{192, 0, 2, 0}, 24},
        {{192, 88, 99, 0}, 24},
        {{192, 168, 0, 0}, 16},
        {{198, 18, 0, 0}, 15},
        {{198, 51, 100, 0}, 24},
        {{203, 0, 113, 0}, 24},
        {{224, 0, 0, 0}, 3},
    };
    if (!URL_CHECK(IPAddress::kIPv4AddressSize == ip_address.size())) {
        return false;
    }
    return std::none_of(std::begin(kReservedIPv4Ranges), std::end(kReservedIPv4Ranges), [&](const IPv4Prefix& range) {
        return MatchesPrefixBits(ip_address, range.address, range.prefix_length_in_bits);
    });
}

// Component takes int, so a longer size is clamped rather than turned into a negative number by
// the cast.
int ComponentLength(base::StringPiece text)
{
    return static_cast<int>(std::min<size_t>(text.size(), INT_MAX));
}

}  // namespace

IPAddressBytes::IPAddressBytes(const uint8_t* data, size_t data_len)
{
    Assign(data, data_len);
}

void IPAddressBytes::Assign(const uint8_t* data, size_t data_len)
{
    // The result is ignored on purpose: an excess is reported, then cut to capacity below.
    URL_CHECK(16u >= data_len);
    size_ = static_cast<uint8_t>(std::min(data_len, kCapacity));
    // Skips memcpy for an empty input, whose pointer may be null. Bytes past the new size keep
    // their old values, so comparisons must stay within size_.
    if (size_ > 0) {
        std::memcpy(bytes_, data, size_);
    }
}

// A full store stays unchanged and the failed check is reported.
void IPAddressBytes::push_back(uint8_t value)
{
    if (URL_CHECK(16 > size_)) {
        bytes_[size_++] = value;
    }
}

uint8_t IPAddressBytes::operator[](size_t pos) const
{
    return URL_CHECK(pos < size_) ? bytes_[pos] : 0;
}

uint8_t IPAddressBytes::back() const
{
    return URL_CHECK(!empty()) ? bytes_[size_ - 1] : 0;
}

bool IPAddressBytes::operator<(const IPAddressBytes& other) const
{
    if (size_ != other.size_) {
        return size_ < other.size_;
    }
    return std::lexicographical_compare(begin(), end(), other.begin(), other.end());
}

bool IPAddressBytes::operator==(const IPAddressBytes& other) const
{
    return size_ == other.size_ && std::equal(begin(), end(), other.begin());
}

IPAddress::IPAddress(const IPAddressBytes& address) : ip_address_(address) { }

IPAddress::IPAddress(const uint8_t* address, size_t address_len) : ip_address_(address, address_len) { }

IPAddress::IPAddress(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
{
    const uint8_t bytes[] = {b0, b1, b2, b3};
    ip_address_.Assign(bytes, sizeof(bytes));
}

IPAddress::IPAddress(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5, uint8_t b6, uint8_t b7,
    uint8_t b8, uint8_t b9, uint8_t b10, uint8_t b11, uint8_t b12, uint8_t b13, uint8_t b14, uint8_t b15)
{
    const uint8_t bytes[] = {b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15};
    ip_address_.Assign(bytes, sizeof(bytes));
}

bool IPAddress::IsZero() const
{
    // all_of is true for an empty range, so the empty address has to be excluded explicitly.
    return !empty() && std::all_of(ip_address_.begin(), ip_address_.end(), [](uint8_t b) { return b == 0; });
}

bool IPAddress::IsLoopback() const
{
    if (IsIPv4()) {
        return ip_address_[0] == 127;
    }
    if (IsIPv6()) {
        return std::all_of(ip_address_.begin(), ip_address_.end() - 1, [](uint8_t b) { return b == 0; }) &&
            ip_address_.back() == 1;
    }
    return false;
}

bool IPAddress::IsLinkLocal() const
{
    if (IsIPv4()) {
        return ip_address_[0] == 169 && ip_address_[1] == 254;
    }
    // A mapped address is also an IPv6 one, so this test must precede the general IPv6 branch.
    if (IsIPv4MappedIPv6()) {
        return ip_address_[12] == 169 && ip_address_[13] == 254;
    }
    if (IsIPv6()) {
        // fe80::/10: the mask keeps the top two bits of the second byte, so 0x80 to 0xBF match and
        // 0xC0 does not.
        return ip_address_[0] == 0xFE && (ip_address_[1] & 0xC0) == 0x80;
    }
    return false;
}

bool IPAddress::IsIPv4MappedIPv6() const
{
    return IsIPv6() && std::equal(std::begin(kIPv4MappedPrefix), std::end(kIPv4MappedPrefix), ip_address_.begin());
}

bool IPAddress::IsPubliclyRoutable() const
{
    if (g_loopback_is_public.load() && IsLoopback()) {
        return true;
    }
    if (IsIPv4MappedIPv6()) {
        return IsPubliclyRoutableIPv4(ConvertIPv4MappedIPv6ToIPv4(*this).ip_address_);
    }
    if (IsIPv6()) {
        // Accepts first bytes 0x20 to 0x3F (2000::/3) and 0xFF. For fe80:: the masked value is
        // 0xE0, so it is refused.
        return (ip_address_[0] & 0xE0) == 0x20 || ip_address_[0] == 0xFF;
    }
    if (IsIPv4()) {
        return IsPubliclyRoutableIPv4(ip_address_);
    }
    return true;
}

void IPAddress::TreatLoopbackAsPublic()
{
    g_loopback_is_public.store(true);
}

void IPAddress::ResetTreatLoopbackAsPublicForTesting()
{
    g_loopback_is_public.store(false);
}

// A colon selects the IPv6 parser; text without one, including empty text, goes to the IPv4
// parser. The bytes are stored before success is examined, so the reset below is what keeps a
// failed parse from leaving a partial address behind.
bool IPAddress::AssignFromIPLiteral(base::StringPiece ip_literal)
{
    bool success = false;
    uint8_t bytes[16] = {};
    if (ip_literal.find(':') == base::StringPiece::npos) {
        int num_components = 0;
        success = url::IPv4AddressToNumber(ip_literal.data(), url::Component(0, ComponentLength(ip_literal)), bytes,
                      &num_components) == url::CanonHostInfo::IPV4;
        ip_address_.Assign(bytes, kIPv4AddressSize);
    } else {
        // The IPv6 parser is given the bracketed form used in URLs, hence the added brackets.
        const std::string bracketed = base::StrCat({"[", ip_literal, "]"});
        success = url::IPv6AddressToNumber(bracketed.data(), url::Component(0, ComponentLength(bracketed)), bytes);
        ip_address_.Assign(bytes, kIPv6AddressSize);
    }
    if (!success) {
        ip_address_ = IPAddressBytes();
    }
    return success;
}

std::vector<uint8_t> IPAddress::ToByteVector() const
{
    return std::vector<uint8_t>(ip_address_.begin(), ip_address_.end());
}

std::string IPAddress::ToString() const
{
    std::string text;
    url::StdStringCanonOutput output(&text);
    if (IsIPv4()) {
        url::AppendIPv4Address(ip_address_.data(), &output);
    } else if (IsIPv6()) {
        url::AppendIPv6Address(ip_address_.data(), &output);
    }
    // Must run before text is returned, as the output object may hold a larger buffer than it has
    // filled.
    output.Complete();
    return text;
}

IPAddress IPAddress::IPv4Localhost()
{
    return IPAddress(127, 0, 0, 1);
}

IPAddress IPAddress::IPv6Localhost()
{
    return IPAddress(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
}

IPAddress IPAddress::AllZeros(size_t num_zero_bytes)
{
    URL_CHECK(num_zero_bytes <= 16u);
    const uint8_t zeros[16] = {};
    // Clamping here spares a second report of the same excess from Assign. A count other than 4 or
    // 16 gives an invalid address.
    return IPAddress(zeros, std::min<size_t>(num_zero_bytes, 16));
}

IPAddress IPAddress::IPv4AllZeros()
{
    return AllZeros(kIPv4AddressSize);
}

IPAddress IPAddress::IPv6AllZeros()
{
    return AllZeros(kIPv6AddressSize);
}

std::string IPAddressToStringWithPort(const IPAddress& address, uint16_t port)
{
    const std::string address_text = address.ToString();
    // An invalid address has no text, so the result is empty rather than a bare ":80".
    if (address_text.empty()) {
        return address_text;
    }
    const std::string port_text = base::internal::IntToStringT<std::string>(static_cast<unsigned>(port));
    // Brackets separate the address's own colons from the port, as in "[::1]:80".
    if (address.IsIPv6()) {
        return base::StrCat({"[", address_text, "]:", port_text});
    }
    return base::StrCat({address_text, ":", port_text});
}

// Gives the raw bytes, not readable text; they may include NULs, so use the string's size.
std::string IPAddressToByteString(const IPAddress& address)
{
    return std::string(address.bytes().begin(), address.bytes().end());
}

IPAddress ConvertIPv4ToIPv4MappedIPv6(const IPAddress& address)
{
    if (!URL_CHECK(address.IsIPv4())) {
        return IPAddress();
    }
    // Starts with 12 bytes, and the 4 appended fill the store exactly to 16.
    IPAddressBytes bytes(kIPv4MappedPrefix, sizeof(kIPv4MappedPrefix));
    for (uint8_t b : address.bytes()) {
        bytes.push_back(b);
    }
    return IPAddress(bytes);
}

IPAddress ConvertIPv4MappedIPv6ToIPv4(const IPAddress& address)
{
    if (!URL_CHECK(address.IsIPv4MappedIPv6())) {
        return IPAddress();
    }
    return IPAddress(address.bytes().data() + sizeof(kIPv4MappedPrefix), IPAddress::kIPv4AddressSize);
}

// Sizes that differ after the validity checks must be 4 and 16, so one widening makes them equal
// and the recursion goes one level deep.
bool IPAddressMatchesPrefix(const IPAddress& ip_address, const IPAddress& ip_prefix, size_t prefix_length_in_bits)
{
    if (!URL_CHECK(ip_address.IsValid()) || !URL_CHECK(ip_prefix.IsValid()) ||
        !URL_CHECK(prefix_length_in_bits <= ip_prefix.size() * 8)) {
        return false;
    }
    if (ip_address.size() != ip_prefix.size()) {
        if (ip_address.IsIPv4()) {
            return IPAddressMatchesPrefix(ConvertIPv4ToIPv4MappedIPv6(ip_address), ip_prefix, prefix_length_in_bits);
        }
        return IPAddressMatchesPrefix(ip_address, ConvertIPv4ToIPv4MappedIPv6(ip_prefix), prefix_length_in_bits + 96);
    }
    return MatchesPrefixBits(ip_address.bytes(), ip_prefix.bytes().data(), prefix_length_in_bits);
}

size_t CommonPrefixLength(const IPAddress& a1, const IPAddress& a2)
{
    if (!URL_CHECK(a1.size() == a2.size())) {
        return 0;
    }
    for (size_t i = 0; i < a1.size(); ++i) {
        const unsigned diff = static_cast<unsigned>(a1.bytes()[i] ^ a2.bytes()[i]);
        if (diff == 0) {
            continue;
        }
        size_t bit = 0;
        // Ends without a bound on mask because diff is nonzero and fits in eight bits.
        for (unsigned mask = 0x80; (diff & mask) == 0; mask >>= 1) {
            ++bit;
        }
        return i * 8 + bit;
    }
    return a1.size() * 8;
}

size_t MaskPrefixLength(const IPAddress& mask)
{
    IPAddressBytes all_ones;
    for (size_t i = 0; i < mask.size(); ++i) {
        all_ones.push_back(0xFF);
    }
    return CommonPrefixLength(mask, IPAddress(all_ones));
}

bool ParseCIDRBlock(const std::string& cidr_literal, IPAddress* ip_address, size_t* prefix_length_in_bits)
{
    const std::vector<base::StringPiece> parts =
        base::SplitStringPiece(cidr_literal, "/", base::TRIM_WHITESPACE, base::SPLIT_WANT_ALL);
    if (parts.size() != 2) {
        return false;
    }
    if (!ip_address->AssignFromIPLiteral(parts[0])) {
        return false;
    }
    const base::StringPiece bits_text = parts[1];
    // Requires a leading digit, so a signed length such as "+8" is refused before the number is
    // parsed.
    if (bits_text.empty() || bits_text[0] < '0' || bits_text[0] > '9') {
        return false;
    }
    unsigned number_of_bits = 0;
    if (!base::StringToUint(bits_text, &number_of_bits) || number_of_bits > ip_address->size() * 8) {
        return false;
    }
    *prefix_length_in_bits = number_of_bits;
    return true;
}

bool ParseUrlHostLiteral(base::StringPiece hostname, IPAddress* ip_address)
{
    if (hostname.size() >= 2 && hostname.front() == '[' && hostname.back() == ']') {
        return ip_address->AssignFromIPLiteral(hostname.substr(1, hostname.size() - 2)) && ip_address->IsIPv6();
    }
    return ip_address->AssignFromIPLiteral(hostname) && ip_address->IsIPv4();
}

}  // namespace net
