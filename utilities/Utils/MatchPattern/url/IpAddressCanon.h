#pragma once

// Recognition and canonical printing of IP literals in a host. An IPv4
// literal in any accepted numeric form (one to four parts, decimal, octal
// with a leading "0", hexadecimal with "0x") becomes dotted decimal; a
// bracketed IPv6 literal becomes its shortest canonical form in brackets.
// Host text that can only be a broken IP literal is reported BROKEN.

#include "Utils/MatchPattern/url/CanonOutput.h"
#include "Utils/MatchPattern/url/Parsed.h"

namespace url {

struct CanonHostInfo {
    enum Family {
        NEUTRAL,  // not an IP address: an ordinary host name, or nothing tried
        BROKEN,  // invalid host
        IPV4,
        IPV6,
    };

    bool IsIPAddress() const { return family == IPV4 || family == IPV6; }
    // 4 for IPV4, 16 for IPV6, else 0.
    int AddressLength() const { return family == IPV4 ? 4 : (family == IPV6 ? 16 : 0); }

    Family family = NEUTRAL;
    // For IPV4, the number of non-empty dotted parts of the input (1 to 4).
    int num_ipv4_components = 0;
    // Where the canonical host lies in the output.
    Component out_host;
    // The address in network byte order: the first 4 bytes for IPV4, all 16
    // for IPV6; unspecified otherwise.
    unsigned char address[16];
};

// Classifies the host; for an IP literal appends its canonical form and sets
// out_host to it.
void CanonicalizeIPAddress(const char* spec, const Component& host, CanonOutput* output, CanonHostInfo* host_info);
void CanonicalizeIPAddress(const wchar_t* spec, const Component& host, CanonOutput* output, CanonHostInfo* host_info);

CanonHostInfo::Family IPv4AddressToNumber(
    const char* spec, const Component& host, unsigned char address[4], int* num_ipv4_components);
CanonHostInfo::Family IPv4AddressToNumber(
    const wchar_t* spec, const Component& host, unsigned char address[4], int* num_ipv4_components);

// Splits the host at "." into up to four parts of IPv4 characters; parts not
// found are absent.
bool FindIPv4Components(const char* spec, const Component& host, Component components[4]);
bool FindIPv4Components(const wchar_t* spec, const Component& host, Component components[4]);

// Reads a bracketed IPv6 literal.
bool IPv6AddressToNumber(const char* spec, const Component& host, unsigned char address[16]);
bool IPv6AddressToNumber(const wchar_t* spec, const Component& host, unsigned char address[16]);

// Dotted decimal.
void AppendIPv4Address(const unsigned char address[4], CanonOutput* output);
// Canonical IPv6 text without brackets: lower-case hex, the longest run of
// two or more zero groups (the first of equal runs) written as "::".
void AppendIPv6Address(const unsigned char address[16], CanonOutput* output);

}  // namespace url
