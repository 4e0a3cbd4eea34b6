#pragma once

// An IPv4 (4 bytes) or IPv6 (16 bytes) address as a plain value: its bytes in
// network order, with classification, text forms, IPv4-mapped conversions and
// prefix comparisons. Any other size, usually the empty address, is invalid.
// The byte store never grows past 16 bytes: asking it to, or reading past its
// end, is written as an internal check record and changes or reads nothing
// outside the store. Operations that require an address of a given kind
// report a failed check and answer an empty address, 0 or false.

#include "Utils/MatchPattern/base/strings/StringPiece.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace net {

class IPAddressBytes {
public:
    IPAddressBytes() = default;
    IPAddressBytes(const uint8_t* data, size_t data_len);

    // Keeps the first 16 bytes when given more.
    void Assign(const uint8_t* data, size_t data_len);
    void push_back(uint8_t value);

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const uint8_t* data() const { return bytes_; }
    uint8_t* data() { return bytes_; }
    const uint8_t* begin() const { return bytes_; }
    const uint8_t* end() const { return bytes_ + size_; }

    // 0 when out of range.
    uint8_t operator[](size_t pos) const;
    uint8_t back() const;

    bool operator<(const IPAddressBytes& other) const;
    bool operator==(const IPAddressBytes& other) const;
    bool operator!=(const IPAddressBytes& other) const { return !(*this == other); }

private:
    static constexpr size_t kCapacity = 16;

    uint8_t bytes_[kCapacity] = {};
    uint8_t size_ = 0;
};

class IPAddress {
public:
    static constexpr size_t kIPv4AddressSize = 4;
    static constexpr size_t kIPv6AddressSize = 16;

    IPAddress() = default;
    explicit IPAddress(const IPAddressBytes& address);
    IPAddress(const uint8_t* address, size_t address_len);
    IPAddress(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3);
    IPAddress(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5, uint8_t b6, uint8_t b7,
        uint8_t b8, uint8_t b9, uint8_t b10, uint8_t b11, uint8_t b12, uint8_t b13, uint8_t b14, uint8_t b15);

    bool IsIPv4() const { return ip_address_.size() == kIPv4AddressSize; }
    bool IsIPv6() const { return ip_address_.size() == kIPv6AddressSize; }
    bool IsValid() const { return IsIPv4() || IsIPv6(); }
    size_t size() const { return ip_address_.size(); }
    bool empty() const { return ip_address_.empty(); }

    bool IsZero() const;
    bool IsLoopback() const;
    bool IsLinkLocal() const;
    bool IsIPv4MappedIPv6() const;
    // Outside the reserved ranges; loopback counts once TreatLoopbackAsPublic
    // has been called. An address of neither size counts as routable.
    bool IsPubliclyRoutable() const;
    // Process-wide and permanent.
    static void TreatLoopbackAsPublic();
    // Tests only: loopback is no longer public, as before TreatLoopbackAsPublic.
    static void ResetTreatLoopbackAsPublicForTesting();

    // An IPv4 literal without brackets, or an IPv6 literal without brackets.
    // On failure the address becomes empty.
    bool AssignFromIPLiteral(base::StringPiece ip_literal);

    std::vector<uint8_t> ToByteVector() const;
    // Dotted decimal, canonical IPv6 without brackets, or empty.
    std::string ToString() const;

    const IPAddressBytes& bytes() const { return ip_address_; }

    static IPAddress IPv4Localhost();
    static IPAddress IPv6Localhost();
    static IPAddress AllZeros(size_t num_zero_bytes);
    static IPAddress IPv4AllZeros();
    static IPAddress IPv6AllZeros();

    bool operator==(const IPAddress& other) const { return ip_address_ == other.ip_address_; }
    bool operator!=(const IPAddress& other) const { return ip_address_ != other.ip_address_; }
    bool operator<(const IPAddress& other) const { return ip_address_ < other.ip_address_; }

private:
    IPAddressBytes ip_address_;
};

std::string IPAddressToStringWithPort(const IPAddress& address, uint16_t port);
std::string IPAddressToByteString(const IPAddress& address);

IPAddress ConvertIPv4ToIPv4MappedIPv6(const IPAddress& address);
IPAddress ConvertIPv4MappedIPv6ToIPv4(const IPAddress& address);

// Whether the first prefix_length_in_bits bits agree; an IPv4 address and an
// IPv6 prefix (or the reverse) are compared in IPv4-mapped form.
bool IPAddressMatchesPrefix(const IPAddress& ip_address, const IPAddress& ip_prefix, size_t prefix_length_in_bits);

// The number of leading bits in which two addresses of one size agree.
size_t CommonPrefixLength(const IPAddress& a1, const IPAddress& a2);
size_t MaskPrefixLength(const IPAddress& mask);

// "address/bits". On failure the address may already have been changed.
bool ParseCIDRBlock(const std::string& cidr_literal, IPAddress* ip_address, size_t* prefix_length_in_bits);

// "[IPv6]" or a bare IPv4 literal, as a URL host carries them.
bool ParseUrlHostLiteral(base::StringPiece hostname, IPAddress* ip_address);

}  // namespace net
