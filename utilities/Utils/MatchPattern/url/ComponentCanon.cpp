/*
 * Writes single URL components in canonical form (scheme, user name and password, port, fragment,
 * host) and strips tabs and line breaks from raw input. The templates hold the logic for narrow
 * and wide text alike, and the exported overload pairs forward to them. Components index the
 * source on the way in and the output on the way out, so a writer notes output->length() before
 * and after its text. Separators such as ":", "@" and "#" are written here too but stay outside
 * the recorded ranges. Failure is reported through the result, while text may already have been
 * appended.
 */
#include "Utils/MatchPattern/url/ComponentCanon.h"

#include "Utils/MatchPattern/url/HostCanon.h"
#include "Utils/MatchPattern/url/SharedCharClass.h"
#include "Utils/MatchPattern/url/UrlParse.h"

#include <array>
#include <cstring>
#include <type_traits>

namespace url {
namespace {

// Maps each allowed scheme character to its lower-case form and leaves the rest 0, so one lookup
// both checks and folds: 'A' gives 'a', '_' gives 0.
constexpr std::array<char, 0x80> BuildSchemeCharTable()
{
    std::array<char, 0x80> table{};
    for (char c : {'+', '-', '.'}) {
        table[static_cast<size_t>(c)] = c;
    }
    for (char c = '0'; c <= '9'; ++c) {
        table[static_cast<size_t>(c)] = c;
    }
    for (char c = 'a'; c <= 'z'; ++c) {
        table[static_cast<size_t>(c)] = c;
        table[static_cast<size_t>(c - 'a' + 'A')] = c;
    }
    return table;
}

constexpr std::array<char, 0x80> kSchemeCharTable = BuildSchemeCharTable();

// ASCII characters a fragment writes escaped.
constexpr std::array<bool, 0x80> BuildRefEscapeTable()
{
    // The entry for NUL stays false because DoRef drops that character before it looks here.
    std::array<bool, 0x80> table{};
    for (int c = 0x01; c <= 0x20; ++c) {
        table[static_cast<size_t>(c)] = true;
    }
    for (char c : {'"', '<', '>', '`'}) {
        table[static_cast<size_t>(c)] = true;
    }
    table[0x7F] = true;
    return table;
}

constexpr std::array<bool, 0x80> kRefEscapeTable = BuildRefEscapeTable();

template <typename CHAR>
bool IsRemovableURLWhitespace(CHAR ch)
{
    return ch == '\r' || ch == '\n' || ch == '\t';
}

// Returns input itself when nothing is removed and the buffer's data otherwise, so the result
// lives only as long as the one it points into. The buffer must come in empty, since its total
// length becomes *output_len. The markup flag may be null; it is only ever set to true, so the
// caller has to initialise it.
template <typename CHAR>
const CHAR* DoRemoveURLWhitespace(
    const CHAR* input, int input_len, CanonOutputT<CHAR>* buffer, int* output_len, bool* potentially_dangling_markup)
{
    bool found_whitespace = false;
    // Looks first, so that text without such characters is returned without a copy.
    for (int i = 0; i < input_len; i++) {
        if (IsRemovableURLWhitespace(input[i])) {
            found_whitespace = true;
            break;
        }
    }
    if (!found_whitespace) {
        *output_len = input_len;
        return input;
    }

    // data: URLs keep their whitespace.
    static constexpr char kData[] = "data:";
    constexpr int kDataLen = 5;
    if (input_len > kDataLen) {
        // The prefix is compared exactly, in lower case, and at least one character must follow
        // the colon.
        bool is_data = true;
        for (int i = 0; i < kDataLen && is_data; i++) {
            is_data = input[i] == static_cast<CHAR>(kData[i]);
        }
        if (is_data) {
            *output_len = input_len;
            return input;
        }
    }

    for (int i = 0; i < input_len; i++) {
        if (IsRemovableURLWhitespace(input[i])) {
            continue;
        }
        // Reached only when whitespace is being removed: "a\n<b" sets the flag, while "a<b" was
        // returned above and does not.
        if (potentially_dangling_markup != nullptr && input[i] == 0x3C) {
            *potentially_dangling_markup = true;
        }
        buffer->push_back(input[i]);
    }
    *output_len = buffer->length();
    return buffer->data();
}

// Writes the scheme and its ":" even when it is invalid, and goes on to the end after a bad
// character, so the output shows the whole scheme and the result alone tells that it failed.
template <typename CHAR>
bool DoScheme(const CHAR* spec, const Component& scheme, CanonOutput* output, Component* out_scheme)
{
    using UCHAR = std::make_unsigned_t<CHAR>;
    // Covers a missing as well as an empty scheme; the lone ":" is still written, with an empty
    // range in front of it.
    if (scheme.len <= 0) {
        *out_scheme = Component(output->length(), 0);
        output->push_back(':');
        return false;
    }

    out_scheme->begin = output->length();
    bool success = true;
    const int end = scheme.end();
    for (int i = scheme.begin; i < end; i++) {
        // With a signed char, bytes from 0x80 up would be negative, pass the range test below and
        // index in front of the table.
        const UCHAR ch = static_cast<UCHAR>(spec[i]);
        char replacement = 0;
        if (ch < 0x80) {
            // A digit, "+", "-" or "." in first place leaves replacement at 0, so "1a" fails
            // although "a1" is fine.
            if (i == scheme.begin) {
                // The first character must be a letter.
                if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) {
                    replacement = kSchemeCharTable[ch];
                }
            } else {
                replacement = kSchemeCharTable[ch];
            }
        }

        if (replacement != 0) {
            output->push_back(replacement);
        } else if (ch == '%') {
            // Kept as it is, so a second pass does not escape it again.
            success = false;
            output->push_back('%');
        } else {
            success = false;
            uint32_t code_point;
            // Takes &i so that it can step over a character of several units; the loop's own i++
            // relies on i being left on the last of them.
            ReadUTFChar(spec, &i, end, &code_point);
            AppendUTF8EscapedValue(code_point, output);
        }
    }

    out_scheme->len = output->length() - out_scheme->begin;
    output->push_back(':');
    return success;
}

// The two components index separate source texts, which may be the same string. This never fails:
// characters are escaped as needed and the result is true in each case.
template <typename CHAR>
bool DoUserInfo(const CHAR* username_spec, const Component& username, const CHAR* password_spec,
    const Component& password, CanonOutput* output, Component* out_username, Component* out_password)
{
    if (username.len <= 0 && password.len <= 0) {
        out_username->reset();
        out_password->reset();
        return true;
    }

    out_username->begin = output->length();
    if (username.len > 0) {
        AppendStringOfType(username_spec + username.begin, username.len, SharedCharClass::USERINFO, output);
    }
    out_username->len = output->length() - out_username->begin;

    // An empty password counts as none, so "u:@" is written as "u@". A password without a user
    // name keeps its colon, as in ":p@".
    if (password.len > 0) {
        output->push_back(':');
        out_password->begin = output->length();
        AppendStringOfType(password_spec + password.begin, password.len, SharedCharClass::USERINFO, output);
        out_password->len = output->length() - out_password->begin;
    } else {
        out_password->reset();
    }

    output->push_back('@');
    return true;
}

template <typename CHAR>
bool DoPort(
    const CHAR* spec, const Component& port, int default_port_for_scheme, CanonOutput* output, Component* out_port)
{
    const int port_num = ParsePort(spec, port);
    // The scheme's own port is treated like a missing one: with a default of 443, ":443" writes
    // nothing and ":8443" is kept.
    if (port_num == PORT_UNSPECIFIED || port_num == default_port_for_scheme) {
        out_port->reset();
        return true;
    }

    if (port_num == PORT_INVALID) {
        // The text stays visible in the invalid URL.
        output->push_back(':');
        out_port->begin = output->length();
        AppendInvalidNarrowString(spec, port.begin, port.end(), output);
        out_port->len = output->length() - out_port->begin;
        return false;
    }

    // Room for the five digits of 65535 and the terminating NUL that strlen needs below.
    constexpr int kBufSize = 6;
    char buf[kBufSize];
    FormatInteger(port_num, buf, kBufSize, 10);
    output->push_back(':');
    out_port->begin = output->length();
    output->Append(buf, static_cast<int>(std::strlen(buf)));
    out_port->len = output->length() - out_port->begin;
    return true;
}

template <typename CHAR>
void DoRef(const CHAR* spec, const Component& ref, CanonOutput* output, Component* out_ref)
{
    using UCHAR = std::make_unsigned_t<CHAR>;
    // Only a negative length means no fragment. An empty one gets past this test and writes a bare
    // "#", so a URL ending in "#" keeps it.
    if (ref.len < 0) {
        out_ref->reset();
        return;
    }

    output->push_back('#');
    out_ref->begin = output->length();
    const int end = ref.end();
    for (int i = ref.begin; i < end; i++) {
        const UCHAR ch = static_cast<UCHAR>(spec[i]);
        // Dropped without a trace, neither copied nor escaped.
        if (ch == 0) {
            continue;
        }
        if (ch >= 0x80) {
            uint32_t code_point;
            // The result is ignored because a fragment has no way to fail; whatever code point
            // comes back is written escaped.
            ReadUTFChar(spec, &i, end, &code_point);
            AppendUTF8EscapedValue(code_point, output);
        } else if (kRefEscapeTable[ch]) {
            AppendEscapedChar(static_cast<unsigned char>(ch), output);
        } else {
            // "%" is not in the escape table, so an existing "%20" passes unchanged and a second
            // run does not escape it again.
            output->push_back(static_cast<char>(ch));
        }
    }
    out_ref->len = output->length() - out_ref->begin;
}

// Appends the host and fills in the report. The text is first canonicalised as a name, straight
// into the output, and that result is then examined as an IP address.
template <typename CHAR>
void DoHost(const CHAR* spec, const Component& host, CanonOutput* output, CanonHostInfo* host_info)
{
    // An empty host writes nothing and is not an error here: NEUTRAL makes DoCanonicalizeHost
    // return true.
    if (host.len <= 0) {
        host_info->family = CanonHostInfo::NEUTRAL;
        host_info->out_host = Component();
        return;
    }

    const int output_begin = output->length();
    if (CanonicalizeHostSubstring(spec, host, output)) {
        // The host as written may be an IP literal in another notation;
        // its canonical address form then replaces it.
        RawCanonOutput<64> canon_ip;
        // The data pointer is fetched only now, as the appends above may have moved the buffer.
        // The address goes to a buffer of its own because its source is the very text it may
        // replace.
        CanonicalizeIPAddress(output->data(), MakeRange(output_begin, output->length()), &canon_ip, host_info);
        if (host_info->IsIPAddress()) {
            output->set_length(output_begin);
            output->Append(canon_ip.data(), canon_ip.length());
        }
    } else {
        host_info->family = CanonHostInfo::BROKEN;
    }
    // Set for a broken host as well, covering whatever was written for it.
    host_info->out_host = MakeRange(output_begin, output->length());
}

// Reduces the report to a range and a yes or no; the kind of host is lost.
template <typename CHAR>
bool DoCanonicalizeHost(const CHAR* spec, const Component& host, CanonOutput* output, Component* out_host)
{
    CanonHostInfo host_info;
    DoHost(spec, host, output, &host_info);
    *out_host = host_info.out_host;
    return host_info.family != CanonHostInfo::BROKEN;
}

}  // namespace

const char* RemoveURLWhitespace(
    const char* input, int input_len, CanonOutputT<char>* buffer, int* output_len, bool* potentially_dangling_markup)
{
    return DoRemoveURLWhitespace(input, input_len, buffer, output_len, potentially_dangling_markup);
}

const wchar_t* RemoveURLWhitespace(const wchar_t* input, int input_len, CanonOutputT<wchar_t>* buffer, int* output_len,
    bool* potentially_dangling_markup)
{
    return DoRemoveURLWhitespace(input, input_len, buffer, output_len, potentially_dangling_markup);
}

char CanonicalSchemeChar(wchar_t ch)
{
    // wchar_t is signed on some platforms, so both ends are checked before the table is indexed.
    // The rule that a scheme starts with a letter is not applied here; only DoScheme does that.
    if (ch < 0 || ch >= 0x80) {
        return 0;
    }
    return kSchemeCharTable[static_cast<size_t>(ch)];
}

bool CanonicalizeScheme(const char* spec, const Component& scheme, CanonOutput* output, Component* out_scheme)
{
    return DoScheme(spec, scheme, output, out_scheme);
}

bool CanonicalizeScheme(const wchar_t* spec, const Component& scheme, CanonOutput* output, Component* out_scheme)
{
    return DoScheme(spec, scheme, output, out_scheme);
}

bool CanonicalizeUserInfo(const char* username_source, const Component& username, const char* password_source,
    const Component& password, CanonOutput* output, Component* out_username, Component* out_password)
{
    return DoUserInfo(username_source, username, password_source, password, output, out_username, out_password);
}

bool CanonicalizeUserInfo(const wchar_t* username_source, const Component& username, const wchar_t* password_source,
    const Component& password, CanonOutput* output, Component* out_username, Component* out_password)
{
    return DoUserInfo(username_source, username, password_source, password, output, out_username, out_password);
}

bool CanonicalizePort(
    const char* spec, const Component& port, int default_port_for_scheme, CanonOutput* output, Component* out_port)
{
    return DoPort(spec, port, default_port_for_scheme, output, out_port);
}

bool CanonicalizePort(
    const wchar_t* spec, const Component& port, int default_port_for_scheme, CanonOutput* output, Component* out_port)
{
    return DoPort(spec, port, default_port_for_scheme, output, out_port);
}

void CanonicalizeRef(const char* spec, const Component& ref, CanonOutput* output, Component* out_ref)
{
    DoRef(spec, ref, output, out_ref);
}

void CanonicalizeRef(const wchar_t* spec, const Component& ref, CanonOutput* output, Component* out_ref)
{
    DoRef(spec, ref, output, out_ref);
}

bool CanonicalizeHost(const char* spec, const Component& host, CanonOutput* output, Component* out_host)
{
    return DoCanonicalizeHost(spec, host, output, out_host);
}

bool CanonicalizeHost(const wchar_t* spec, const Component& host, CanonOutput* output, Component* out_host)
{
    return DoCanonicalizeHost(spec, host, output, out_host);
}

// For callers that need to tell IPv4, IPv6, plain names and broken hosts apart; failure shows only
// as the BROKEN family.
void CanonicalizeHostVerbose(const char* spec, const Component& host, CanonOutput* output, CanonHostInfo* host_info)
{
    DoHost(spec, host, output, host_info);
}

void CanonicalizeHostVerbose(const wchar_t* spec, const Component& host, CanonOutput* output, CanonHostInfo* host_info)
{
    DoHost(spec, host, output, host_info);
}

}  // namespace url
