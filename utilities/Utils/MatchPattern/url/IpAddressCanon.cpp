/*
 * Decides whether a host is an IPv4 or IPv6 literal, turns it into address bytes and prints those
 * bytes in canonical form. The IPv4 reading is tried first; only when it finds no number does the
 * bracketed IPv6 reading run, and a host that fails both is BROKEN or NEUTRAL depending on whether
 * it holds ":", "[" or "]". Both readings split the text into component ranges before converting
 * them, and the IPv6 reading calls the IPv4 one for an embedded tail. The public overloads for
 * char and wchar_t forward to shared templates.
 */
#include "Utils/MatchPattern/url/IpAddressCanon.h"

#include "Utils/MatchPattern/base/Check.h"
#include "Utils/MatchPattern/url/SharedCharClass.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace url {
namespace {

// Walks the host once and records a part at each "." and at the end. "1.2." gives (0,1), (2,1),
// (4,0) and one absent part. On failure the array may already be partly filled, so it is
// meaningful only when true is returned.
template <typename CHAR>
bool DoFindIPv4Components(const CHAR* spec, const Component& host, Component components[4])
{
    if (!host.is_nonempty()) {
        return false;
    }
    const int end = host.end();
    int found = 0;
    int part_begin = host.begin;
    for (int i = host.begin; i <= end; i++) {
        // The end test comes first so that spec[end], which lies outside the host, is not read.
        if (i == end || spec[i] == '.') {
            const int part_len = i - part_begin;
            // An empty part is allowed only at the very end ("1.2.3.").
            if (part_len == 0 && (found == 0 || i < end)) {
                return false;
            }
            components[found++] = Component(part_begin, part_len);
            if (i == end) {
                break;
            }
            part_begin = i + 1;
            if (found == 4) {
                // Only one trailing "." may follow the fourth part.
                if (i + 1 != end) {
                    return false;
                }
                break;
            }
        } else if (!IsASCIICharOfType(spec[i], SharedCharClass::IPV4)) {
            return false;
        }
    }
    for (int i = found; i < 4; i++) {
        components[i] = Component();
    }
    return true;
}

// One dotted part as a number; NEUTRAL when it is not a number in its base,
// BROKEN when it exceeds 32 bits.
template <typename CHAR>
CanonHostInfo::Family IPv4ComponentToNumber(const CHAR* spec, const Component& component, uint32_t* number)
{
    SharedCharClass base_class = SharedCharClass::DEC;
    int base = 10;
    int prefix_len = 0;
    // A lone "0" stays decimal. "0x" without digits passes as hexadecimal zero, and "08" is taken
    // as octal, where the 8 makes it NEUTRAL.
    if (component.len > 1 && spec[component.begin] == '0') {
        if (spec[component.begin + 1] == 'x' || spec[component.begin + 1] == 'X') {
            base_class = SharedCharClass::HEX;
            base = 16;
            prefix_len = 2;
        } else {
            base_class = SharedCharClass::OCT;
            base = 8;
            prefix_len = 1;
        }
    }

    const int end = component.end();
    int i = component.begin + prefix_len;
    // Leading zeros must not use up the digit limit below; otherwise a long run of zeros before
    // "ff" would read as 0.
    while (i < end && spec[i] == '0') {
        i++;
    }

    // At most 16 digits are kept: enough to tell any value above 32 bits.
    constexpr int kMaxDigits = 16;
    uint64_t value = 0;
    int digits = 0;
    for (; i < end; i++) {
        // Digits are still checked after the limit is reached, so a long number with a stray
        // letter at its end is NEUTRAL, not BROKEN.
        if (!IsASCIICharOfType(spec[i], base_class)) {
            return CanonHostInfo::NEUTRAL;
        }
        // Sixteen hex digits just fit in 64 bits, so value cannot wrap. As the first kept digit is
        // not zero, even sixteen octal digits give at least 8^15 = 2^45, so dropping the rest
        // cannot hide an overflow.
        if (digits < kMaxDigits) {
            value = value * static_cast<uint64_t>(base) +
                static_cast<uint64_t>(HexCharToValue(static_cast<unsigned char>(spec[i])));
            digits++;
        }
    }
    if (value > 0xFFFFFFFFu) {
        return CanonHostInfo::BROKEN;
    }
    *number = static_cast<uint32_t>(value);
    return CanonHostInfo::IPV4;
}

// Converts the parts and packs them into four bytes. The component count is set only on success,
// while address may be partly written when a later part turns out to be too large.
template <typename CHAR>
CanonHostInfo::Family DoIPv4AddressToNumber(
    const CHAR* spec, const Component& host, unsigned char address[4], int* num_ipv4_components)
{
    Component components[4];
    if (!DoFindIPv4Components(spec, host, components)) {
        return CanonHostInfo::NEUTRAL;
    }

    uint32_t values[4];
    int count = 0;
    bool broken = false;
    for (const Component& component : components) {
        // Skips absent parts and the empty one after a trailing dot, so "1.2.3." counts three
        // parts. The first part is never empty after a successful split, so count ends up at least
        // 1.
        if (component.len <= 0) {
            continue;
        }
        const CanonHostInfo::Family family = IPv4ComponentToNumber(spec, component, &values[count]);
        if (family == CanonHostInfo::NEUTRAL) {
            return CanonHostInfo::NEUTRAL;
        }
        // Only noted here, because a later part that is not a number must still win:
        // "4294967296.x" is NEUTRAL.
        if (family == CanonHostInfo::BROKEN) {
            broken = true;
        }
        count++;
    }
    if (broken) {
        return CanonHostInfo::BROKEN;
    }

    for (int i = 0; i < count - 1; i++) {
        if (values[i] > 255) {
            return CanonHostInfo::BROKEN;
        }
        address[i] = static_cast<unsigned char>(values[i]);
    }
    // The last part fills the remaining bytes, big-endian.
    const int last_bytes = 5 - count;
    const uint64_t last = values[count - 1];
    // With one part last_bytes is 4 and the limit is 2^32, which is why the shift and last are
    // 64-bit. With two parts the limit is 2^24, so "1.16777215" passes and "1.16777216" is BROKEN.
    if (last >= (uint64_t{1} << (8 * last_bytes))) {
        return CanonHostInfo::BROKEN;
    }
    // For "10.0x100" last is 256 and last_bytes is 3, so bytes 3, 2 and 1 become 0, 1 and 0,
    // giving 10.0.1.0.
    for (int i = 0; i < last_bytes; i++) {
        address[3 - i] = static_cast<unsigned char>((last >> (8 * i)) & 0xFF);
    }
    *num_ipv4_components = count;
    return CanonHostInfo::IPV4;
}

// Holds ranges into the host text, not numbers. The parser fills it, and the total length is
// checked only by DoIPv6AddressToNumber.
struct IPv6Parsed {
    Component hex_components[8];
    int num_hex_components = 0;
    // Index of the group before which "::" stands, or -1.
    int index_of_contraction = -1;
    // A trailing embedded IPv4 literal, or absent.
    Component ipv4_component;
};

// Splits the text between the brackets into hex groups, the position of
// "::" and a trailing IPv4 literal.
template <typename CHAR>
bool DoParseIPv6(const CHAR* spec, const Component& host, IPv6Parsed* parsed)
{
    // Steps inside the brackets, which the caller has already verified together with a length of
    // at least 3.
    const int begin = host.begin + 1;
    const int end = host.end() - 1;
    int group_begin = begin;

    for (int i = begin; i <= end; i++) {
        const bool at_end = i == end;
        const bool is_colon = !at_end && spec[i] == ':';
        // The bound keeps the second ":" inside the brackets.
        const bool is_contraction = is_colon && i < end - 1 && spec[i + 1] == ':';

        if (at_end || is_colon) {
            const int group_len = i - group_begin;
            if (group_len > 4) {
                return false;
            }
            // An empty group is legal only next to "::", at the very start ("::1") or the very end
            // ("1::"). This rejects "[:1]", "[1:]" and the third colon of "[1:::2]".
            if (group_len == 0) {
                const bool leading_contraction = i == begin && is_contraction;
                const bool trailing_contraction = at_end && parsed->index_of_contraction == parsed->num_hex_components;
                if (!leading_contraction && !trailing_contraction) {
                    return false;
                }
            } else {
                // Guards the array of eight against a ninth group.
                if (parsed->num_hex_components == 8) {
                    return false;
                }
                parsed->hex_components[parsed->num_hex_components++] = Component(group_begin, group_len);
            }
        }
        if (at_end) {
            break;
        }
        if (is_colon) {
            if (is_contraction) {
                if (parsed->index_of_contraction != -1) {
                    return false;
                }
                // Counts the groups read so far, so the current group must have been stored above:
                // "1::2" records 1 and "::1" records 0.
                parsed->index_of_contraction = parsed->num_hex_components;
                // Steps over the second ":" so that it is not taken for a separator after an empty
                // group.
                ++i;
            }
            group_begin = i + 1;
            continue;
        }
        if (IsHexChar(spec[i])) {
            continue;
        }
        // A "." or "x" shows that the current group was the start of an IPv4 literal. The range
        // therefore goes back to group_begin and takes in the digits already passed; its contents
        // are checked later by the IPv4 conversion.
        if (IsASCIICharOfType(spec[i], SharedCharClass::IPV4)) {
            parsed->ipv4_component = MakeRange(group_begin, end);
            break;
        }
        return false;
    }
    return true;
}

template <typename CHAR>
uint16_t IPv6HexComponentToNumber(const CHAR* spec, const Component& component)
{
    // The parser rejects longer groups, so four hex digits fit the 16-bit value: "db8" goes 0xd,
    // 0xdb, 0xdb8.
    URL_CHECK(component.len <= 4);
    uint16_t value = 0;
    for (int i = component.begin; i < component.begin + std::min(component.len, 4); i++) {
        value = static_cast<uint16_t>(value * 16 + HexCharToValue(static_cast<unsigned char>(spec[i])));
    }
    return value;
}

template <typename CHAR>
bool DoIPv6AddressToNumber(const CHAR* spec, const Component& host, unsigned char address[16])
{
    if (host.len < 3 || spec[host.begin] != '[' || spec[host.end() - 1] != ']') {
        return false;
    }
    IPv6Parsed parsed;
    if (!DoParseIPv6(spec, host, &parsed)) {
        return false;
    }

    const int ipv4_bytes = parsed.ipv4_component.is_valid() ? 4 : 0;
    const int bytes = 2 * parsed.num_hex_components + ipv4_bytes;
    const int contraction_bytes = parsed.index_of_contraction != -1 ? std::max(2, 16 - bytes) : 0;
    // Once the sum is exactly 16, the writes below cannot run past address.
    if (bytes + contraction_bytes != 16) {
        return false;
    }

    int cur = 0;
    for (int k = 0; k < parsed.num_hex_components; k++) {
        if (k == parsed.index_of_contraction) {
            std::memset(address + cur, 0, static_cast<size_t>(contraction_bytes));
            cur += contraction_bytes;
        }
        const uint16_t group = IPv6HexComponentToNumber(spec, parsed.hex_components[k]);
        address[cur++] = static_cast<unsigned char>(group >> 8);
        address[cur++] = static_cast<unsigned char>(group & 0xFF);
    }
    if (parsed.index_of_contraction == parsed.num_hex_components) {
        std::memset(address + cur, 0, static_cast<size_t>(contraction_bytes));
        cur += contraction_bytes;
    }

    if (parsed.ipv4_component.is_valid()) {
        int ignored_components;
        // The tail may use the short IPv4 forms too: "[::1.2]" ends in the bytes 1, 0, 0, 2. A
        // tail that is too large or no number fails the whole literal.
        if (DoIPv4AddressToNumber(spec, parsed.ipv4_component, address + cur, &ignored_components) !=
            CanonHostInfo::IPV4) {
            return false;
        }
    }
    return true;
}

// The longest run of two or more zero groups, the first of equal runs, as
// a byte range; absent when there is none.
Component ChooseIPv6ContractionRange(const unsigned char address[16])
{
    Component max_range;
    Component cur_range;
    for (int i = 0; i < 16; i += 2) {
        const bool is_zero = address[i] == 0 && address[i + 1] == 0;
        if (is_zero) {
            if (cur_range.len == -1) {
                cur_range = Component(i, 0);
            }
            cur_range.len += 2;
        }
        // The last group also closes a run, or zeros reaching the end of the address would be
        // missed.
        if (!is_zero || i == 14) {
            // A length of 2 bytes is a single group and is not shortened. The strict comparison
            // keeps the first of equal runs. In 1:0:0:2:0:0:0:3 the run (2,4) is replaced by
            // (8,6).
            if (cur_range.len > 2 && cur_range.len > max_range.len) {
                max_range = cur_range;
            }
            cur_range.reset();
        }
    }
    return max_range;
}

// Separates a failed IPv6 literal from an ordinary host name once both readings have failed.
template <typename CHAR>
bool HasIPv6Char(const CHAR* spec, const Component& host)
{
    for (int i = host.begin; i < host.end(); i++) {
        if (spec[i] == ':' || spec[i] == '[' || spec[i] == ']') {
            return true;
        }
    }
    return false;
}

template <typename CHAR>
void DoCanonicalizeIPAddress(const CHAR* spec, const Component& host, CanonOutput* output, CanonHostInfo* host_info)
{
    // A bracketed host comes back NEUTRAL from here, since "[" is no IPv4 character, and so falls
    // through to the IPv6 reading.
    host_info->family = DoIPv4AddressToNumber(spec, host, host_info->address, &host_info->num_ipv4_components);
    switch (host_info->family) {
    case CanonHostInfo::BROKEN:
        return;
    case CanonHostInfo::IPV4:
        // Taken before writing, because the output may already hold earlier parts of the URL.
        host_info->out_host.begin = output->length();
        AppendIPv4Address(host_info->address, output);
        host_info->out_host.len = output->length() - host_info->out_host.begin;
        return;
    default:
        break;
    }

    if (DoIPv6AddressToNumber(spec, host, host_info->address)) {
        host_info->out_host.begin = output->length();
        output->push_back('[');
        AppendIPv6Address(host_info->address, output);
        output->push_back(']');
        host_info->out_host.len = output->length() - host_info->out_host.begin;
        host_info->family = CanonHostInfo::IPV6;
    } else {
        host_info->family = HasIPv6Char(spec, host) ? CanonHostInfo::BROKEN : CanonHostInfo::NEUTRAL;
    }
}

// Expects a value of at most 0xFFFF: the buffer has room for four hex digits and the terminator
// that strlen relies on.
void AppendHexGroup(int value, CanonOutput* output)
{
    char str[5];
    FormatInteger(value, str, sizeof(str), 16);
    output->Append(str, static_cast<int>(std::strlen(str)));
}

}  // namespace

void CanonicalizeIPAddress(const char* spec, const Component& host, CanonOutput* output, CanonHostInfo* host_info)
{
    DoCanonicalizeIPAddress(spec, host, output, host_info);
}

void CanonicalizeIPAddress(const wchar_t* spec, const Component& host, CanonOutput* output, CanonHostInfo* host_info)
{
    DoCanonicalizeIPAddress(spec, host, output, host_info);
}

CanonHostInfo::Family IPv4AddressToNumber(
    const char* spec, const Component& host, unsigned char address[4], int* num_ipv4_components)
{
    return DoIPv4AddressToNumber(spec, host, address, num_ipv4_components);
}

CanonHostInfo::Family IPv4AddressToNumber(
    const wchar_t* spec, const Component& host, unsigned char address[4], int* num_ipv4_components)
{
    return DoIPv4AddressToNumber(spec, host, address, num_ipv4_components);
}

bool FindIPv4Components(const char* spec, const Component& host, Component components[4])
{
    return DoFindIPv4Components(spec, host, components);
}

bool FindIPv4Components(const wchar_t* spec, const Component& host, Component components[4])
{
    return DoFindIPv4Components(spec, host, components);
}

bool IPv6AddressToNumber(const char* spec, const Component& host, unsigned char address[16])
{
    return DoIPv6AddressToNumber(spec, host, address);
}

bool IPv6AddressToNumber(const wchar_t* spec, const Component& host, unsigned char address[16])
{
    return DoIPv6AddressToNumber(spec, host, address);
}

void AppendIPv4Address(const unsigned char address[4], CanonOutput* output)
{
    for (int i = 0; i < 4; i++) {
        char str[16];
        FormatInteger(address[i], str, sizeof(str), 10);
        output->Append(str, static_cast<int>(std::strlen(str)));
        if (i != 3) {
            output->push_back('.');
        }
    }
}

void AppendIPv6Address(const unsigned char address[16], CanonOutput* output)
{
    const Component contraction = ChooseIPv6ContractionRange(address);
    for (int i = 0; i <= 14;) {
        URL_CHECK(i % 2 == 0);
        // An absent range has length -1, so the length test keeps it from matching whatever its
        // begin is.
        if (i == contraction.begin && contraction.len > 0) {
            // Further on, the group before has already written one ":", so a single one completes
            // the "::". At the start there is none, so both are written.
            if (i == 0) {
                output->push_back(':');
            }
            output->push_back(':');
            // May reach 16 and end the loop, which leaves "1::" without a group after the colons.
            // The range starts and ends on even bytes, so i stays at a group boundary.
            i = contraction.end();
        } else {
            AppendHexGroup((address[i] << 8) | address[i + 1], output);
            i += 2;
            if (i < 16) {
                output->push_back(':');
            }
        }
    }
}

}  // namespace url
