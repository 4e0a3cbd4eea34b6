#include "Utils/MatchPattern/url/UrlParse.h"

#include "Utils/MatchPattern/base/Check.h"
#include "Utils/MatchPattern/url/UrlParseInternal.h"

namespace url {
namespace {

template <typename CHAR>
bool IsAuthorityTerminator(CHAR c)
{
    return IsURLSlash(c) || c == '?' || c == '#';
}

template <typename CHAR>
int FindNextAuthorityTerminator(const CHAR* spec, int start_offset, int spec_len)
{
    for (int i = start_offset; i < spec_len; i++) {
        if (IsAuthorityTerminator(spec[i])) {
            return i;
        }
    }
    return spec_len;
}

template <typename CHAR>
bool DoExtractScheme(const CHAR* url, int url_len, Component* scheme)
{
    int begin = 0;
    while (begin < url_len && ShouldTrimFromURL(url[begin])) {
        begin++;
    }
    if (begin >= url_len) {
        return false;
    }
    for (int i = begin; i < url_len; i++) {
        if (url[i] == ':') {
            *scheme = MakeRange(begin, i);
            return true;
        }
    }
    return false;
}

template <typename CHAR>
void ParseUserInfo(const CHAR* spec, const Component& user, Component* username, Component* password)
{
    int colon_offset = 0;
    while (colon_offset < user.len && spec[user.begin + colon_offset] != ':') {
        colon_offset++;
    }
    if (colon_offset < user.len) {
        *username = Component(user.begin, colon_offset);
        *password = MakeRange(user.begin + colon_offset + 1, user.end());
    } else {
        *username = user;
        password->reset();
    }
}

// The colons of a bracketed IPv6 literal are never taken for the port's ':'.
template <typename CHAR>
void ParseServerInfo(const CHAR* spec, const Component& serverinfo, Component* hostname, Component* port_num)
{
    if (serverinfo.len == 0) {
        hostname->reset();
        port_num->reset();
        return;
    }
    int ipv6_terminator = spec[serverinfo.begin] == '[' ? serverinfo.end() : -1;
    int colon = -1;
    for (int i = serverinfo.begin; i < serverinfo.end(); i++) {
        if (spec[i] == ']') {
            ipv6_terminator = i;
        } else if (spec[i] == ':') {
            colon = i;
        }
    }
    if (colon > ipv6_terminator) {
        *hostname = MakeRange(serverinfo.begin, colon);
        if (hostname->len == 0) {
            hostname->reset();
        }
        *port_num = MakeRange(colon + 1, serverinfo.end());
    } else {
        *hostname = serverinfo;
        port_num->reset();
    }
}

template <typename CHAR>
void DoParseAuthority(const CHAR* spec, const Component& auth, Component* username, Component* password,
    Component* hostname, Component* port_num)
{
    if (auth.len <= 0) {
        username->reset();
        password->reset();
        hostname->reset();
        port_num->reset();
        return;
    }
    int i = auth.begin + auth.len - 1;
    while (i > auth.begin && spec[i] != '@') {
        i--;
    }
    if (spec[i] == '@') {
        ParseUserInfo(spec, Component(auth.begin, i - auth.begin), username, password);
        ParseServerInfo(spec, MakeRange(i + 1, auth.end()), hostname, port_num);
    } else {
        username->reset();
        password->reset();
        ParseServerInfo(spec, auth, hostname, port_num);
    }
}

template <typename CHAR>
void ParsePath(const CHAR* spec, const Component& path, Component* filepath, Component* query, Component* ref)
{
    if (path.len == -1) {
        filepath->reset();
        query->reset();
        ref->reset();
        return;
    }
    if (!URL_CHECK_MSG(path.len > 0, "We should never have 0 length paths")) {
        filepath->reset();
        query->reset();
        ref->reset();
        return;
    }

    const int path_end = path.end();
    int query_separator = -1;
    int ref_separator = -1;
    for (int i = path.begin; i < path_end; i++) {
        if (spec[i] == '?') {
            if (query_separator < 0) {
                query_separator = i;
            }
        } else if (spec[i] == '#') {
            ref_separator = i;
            break;
        }
    }

    int file_end;
    int query_end;
    if (ref_separator >= 0) {
        file_end = query_end = ref_separator;
        *ref = MakeRange(ref_separator + 1, path_end);
    } else {
        file_end = query_end = path_end;
        ref->reset();
    }
    if (query_separator >= 0) {
        file_end = query_separator;
        *query = MakeRange(query_separator + 1, query_end);
    } else {
        query->reset();
    }
    if (file_end != path.begin) {
        *filepath = MakeRange(path.begin, file_end);
    } else {
        filepath->reset();
    }
}

template <typename CHAR>
void DoParseAfterScheme(const CHAR* spec, int spec_len, int after_scheme, Parsed* parsed)
{
    const int num_slashes = CountConsecutiveSlashes(spec, after_scheme, spec_len);
    const int after_slashes = after_scheme + num_slashes;

    const int end_auth = FindNextAuthorityTerminator(spec, after_slashes, spec_len);
    const Component authority(after_slashes, end_auth - after_slashes);
    Component full_path;
    if (end_auth != spec_len) {
        full_path = MakeRange(end_auth, spec_len);
    }

    DoParseAuthority(spec, authority, &parsed->username, &parsed->password, &parsed->host, &parsed->port);
    ParsePath(spec, full_path, &parsed->path, &parsed->query, &parsed->ref);
}

template <typename CHAR>
void DoParseStandardURL(const CHAR* spec, int spec_len, Parsed* parsed)
{
    if (!URL_CHECK(spec_len >= 0)) {
        spec_len = 0;
    }
    int begin = 0;
    TrimURL(spec, &begin, &spec_len);

    int after_scheme;
    if (DoExtractScheme(spec, spec_len, &parsed->scheme)) {
        after_scheme = parsed->scheme.end() + 1;
    } else {
        parsed->scheme.reset();
        after_scheme = begin;
    }
    DoParseAfterScheme(spec, spec_len, after_scheme, parsed);
}

template <typename CHAR>
void DoParsePathURL(const CHAR* spec, int spec_len, bool trim_path_end, Parsed* parsed)
{
    parsed->username.reset();
    parsed->password.reset();
    parsed->host.reset();
    parsed->port.reset();
    parsed->path.reset();
    parsed->query.reset();
    parsed->ref.reset();

    int begin = 0;
    TrimURL(spec, &begin, &spec_len, trim_path_end);
    if (begin >= spec_len) {
        parsed->scheme.reset();
        return;
    }

    int path_begin;
    if (DoExtractScheme(spec + begin, spec_len - begin, &parsed->scheme)) {
        parsed->scheme.begin += begin;
        path_begin = parsed->scheme.end() + 1;
    } else {
        parsed->scheme.reset();
        path_begin = begin;
    }
    if (path_begin == spec_len) {
        return;
    }
    if (!URL_CHECK(path_begin < spec_len)) {
        return;
    }
    ParsePath(spec, MakeRange(path_begin, spec_len), &parsed->path, &parsed->query, &parsed->ref);
}

template <typename CHAR>
void DoParseMailtoURL(const CHAR* spec, int spec_len, Parsed* parsed)
{
    if (!URL_CHECK(spec_len >= 0)) {
        spec_len = 0;
    }
    parsed->username.reset();
    parsed->password.reset();
    parsed->host.reset();
    parsed->port.reset();
    parsed->query.reset();
    parsed->ref.reset();

    int begin = 0;
    TrimURL(spec, &begin, &spec_len);
    if (begin >= spec_len) {
        parsed->scheme.reset();
        parsed->path.reset();
        return;
    }

    int path_begin = -1;
    int path_end = -1;
    if (DoExtractScheme(spec + begin, spec_len - begin, &parsed->scheme)) {
        parsed->scheme.begin += begin;
        if (parsed->scheme.end() != spec_len - 1) {
            path_begin = parsed->scheme.end() + 1;
            path_end = spec_len;
        }
    } else {
        parsed->scheme.reset();
        path_begin = begin;
        path_end = spec_len;
    }

    for (int i = path_begin; i < path_end; i++) {
        if (spec[i] == '?') {
            parsed->query = MakeRange(i + 1, path_end);
            path_end = i;
            break;
        }
    }

    if (path_begin == path_end) {
        parsed->path.reset();
    } else {
        parsed->path = MakeRange(path_begin, path_end);
    }
}

template <typename CHAR>
int DoParsePort(const CHAR* spec, const Component& component)
{
    if (component.len <= 0) {
        return PORT_UNSPECIFIED;
    }
    const int end = component.end();
    int i = component.begin;
    while (i < end && spec[i] == '0') {
        i++;
    }
    if (i == end) {
        return 0;
    }
    const int kMaxDigits = 5;
    if (end - i > kMaxDigits) {
        return PORT_INVALID;
    }
    int value = 0;
    for (; i < end; i++) {
        if (spec[i] < '0' || spec[i] > '9') {
            return PORT_INVALID;
        }
        value = value * 10 + static_cast<int>(spec[i] - '0');
    }
    return value > 65535 ? PORT_INVALID : value;
}

template <typename CHAR>
void DoExtractFileName(const CHAR* spec, const Component& path, Component* file_name)
{
    if (!path.is_nonempty()) {
        file_name->reset();
        return;
    }
    int file_end = path.end();
    for (int i = path.end() - 1; i >= path.begin; i--) {
        if (spec[i] == ';') {
            file_end = i;
        } else if (IsURLSlash(spec[i])) {
            *file_name = MakeRange(i + 1, file_end);
            return;
        }
    }
    *file_name = MakeRange(path.begin, file_end);
}

template <typename CHAR>
bool DoExtractQueryKeyValue(const CHAR* spec, Component* query, Component* key, Component* value)
{
    if (!query->is_nonempty()) {
        return false;
    }
    const int end = query->end();
    int cur = query->begin;

    key->begin = cur;
    while (cur < end && spec[cur] != '&' && spec[cur] != '=') {
        cur++;
    }
    key->len = cur - key->begin;
    if (cur < end && spec[cur] == '=') {
        cur++;
    }

    value->begin = cur;
    while (cur < end && spec[cur] != '&') {
        cur++;
    }
    value->len = cur - value->begin;
    if (cur < end && spec[cur] == '&') {
        cur++;
    }

    *query = MakeRange(cur, end);
    return true;
}

}  // namespace

bool ExtractScheme(const char* url, int url_len, Component* scheme)
{
    return DoExtractScheme(url, url_len, scheme);
}
bool ExtractScheme(const wchar_t* url, int url_len, Component* scheme)
{
    return DoExtractScheme(url, url_len, scheme);
}

void ParseStandardURL(const char* url, int url_len, Parsed* parsed)
{
    DoParseStandardURL(url, url_len, parsed);
}
void ParseStandardURL(const wchar_t* url, int url_len, Parsed* parsed)
{
    DoParseStandardURL(url, url_len, parsed);
}

void ParseAfterScheme(const char* spec, int spec_len, int after_scheme, Parsed* parsed)
{
    DoParseAfterScheme(spec, spec_len, after_scheme, parsed);
}
void ParseAfterScheme(const wchar_t* spec, int spec_len, int after_scheme, Parsed* parsed)
{
    DoParseAfterScheme(spec, spec_len, after_scheme, parsed);
}

void ParseAuthority(const char* spec, const Component& auth, Component* username, Component* password,
    Component* hostname, Component* port_num)
{
    DoParseAuthority(spec, auth, username, password, hostname, port_num);
}
void ParseAuthority(const wchar_t* spec, const Component& auth, Component* username, Component* password,
    Component* hostname, Component* port_num)
{
    DoParseAuthority(spec, auth, username, password, hostname, port_num);
}

int ParsePort(const char* url, const Component& port)
{
    return DoParsePort(url, port);
}
int ParsePort(const wchar_t* url, const Component& port)
{
    return DoParsePort(url, port);
}

void ParsePathInternal(const char* spec, const Component& path, Component* filepath, Component* query, Component* ref)
{
    ParsePath(spec, path, filepath, query, ref);
}
void ParsePathInternal(
    const wchar_t* spec, const Component& path, Component* filepath, Component* query, Component* ref)
{
    ParsePath(spec, path, filepath, query, ref);
}

void ParsePathURL(const char* url, int url_len, bool trim_path_end, Parsed* parsed)
{
    DoParsePathURL(url, url_len, trim_path_end, parsed);
}
void ParsePathURL(const wchar_t* url, int url_len, bool trim_path_end, Parsed* parsed)
{
    DoParsePathURL(url, url_len, trim_path_end, parsed);
}

void ParseMailtoURL(const char* url, int url_len, Parsed* parsed)
{
    DoParseMailtoURL(url, url_len, parsed);
}
void ParseMailtoURL(const wchar_t* url, int url_len, Parsed* parsed)
{
    DoParseMailtoURL(url, url_len, parsed);
}

void ExtractFileName(const char* url, const Component& path, Component* file_name)
{
    DoExtractFileName(url, path, file_name);
}
void ExtractFileName(const wchar_t* url, const Component& path, Component* file_name)
{
    DoExtractFileName(url, path, file_name);
}

bool ExtractQueryKeyValue(const char* url, Component* query, Component* key, Component* value)
{
    return DoExtractQueryKeyValue(url, query, key, value);
}
bool ExtractQueryKeyValue(const wchar_t* url, Component* query, Component* key, Component* value)
{
    return DoExtractQueryKeyValue(url, query, key, value);
}

}  // namespace url
