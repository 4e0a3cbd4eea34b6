/*
 * Writes the canonical text of a standard URL to an output buffer and records where each component
 * landed in it. The narrow and wide entry points and both replacers end in one template, which
 * goes through the components in URL order. A replacer first lays its overrides over copies of the
 * base's sources and positions, so the template treats a rebuilt URL like a freshly parsed one.
 * Failures gather in a flag while writing goes on, so an invalid URL still gets its remaining
 * components.
 */
#include "Utils/MatchPattern/url/StandardUrlCanon.h"

#include "Utils/MatchPattern/url/ComponentCanon.h"
#include "Utils/MatchPattern/url/ComponentOverrides.h"
#include "Utils/MatchPattern/url/PathCanon.h"

#include <cstring>

namespace url {
namespace {

template <typename CHAR>
bool DoCanonicalizeStandardURL(const URLComponentSource<CHAR>& source, const Parsed& parsed, SchemeType scheme_type,
    QueryCharsetConverter* query_converter, CanonOutput* output, Parsed* new_parsed)
{
    // The scheme has to be written first: the default port lookup below reads its canonical text
    // back from the output.
    bool success = CanonicalizeScheme(source.scheme, parsed.scheme, output, &new_parsed->scheme);

    const bool keeps_user_info = scheme_type == SchemeType::HostPortAndUserInfo;
    const bool keeps_port = keeps_user_info || scheme_type == SchemeType::HostAndPort;
    const bool have_authority = (keeps_user_info && (parsed.username.is_valid() || parsed.password.is_valid())) ||
        parsed.host.is_nonempty() || (keeps_port && parsed.port.is_valid());

    if (have_authority) {
        if (parsed.scheme.is_valid()) {
            output->push_back('/');
            output->push_back('/');
        }
        if (keeps_user_info) {
            // The &= form runs the call even after an earlier failure; a short-circuiting && would
            // leave text and positions unwritten.
            success &= CanonicalizeUserInfo(source.username, parsed.username, source.password, parsed.password, output,
                &new_parsed->username, &new_parsed->password);
        } else {
            new_parsed->username.reset();
            new_parsed->password.reset();
        }

        success &= CanonicalizeHost(source.host, parsed.host, output, &new_parsed->host);
        if (!parsed.host.is_nonempty()) {
            success = false;
        }

        if (keeps_port) {
            // The lookup is case-sensitive, so it uses the canonical scheme from the output and
            // not the source text.
            const int default_port =
                DefaultPortForScheme(output->data() + new_parsed->scheme.begin, new_parsed->scheme.len);
            success &= CanonicalizePort(source.port, parsed.port, default_port, output, &new_parsed->port);
        } else {
            new_parsed->port.reset();
        }
    } else {
        new_parsed->username.reset();
        new_parsed->password.reset();
        new_parsed->host.reset();
        new_parsed->port.reset();
        success = false;
    }

    if (parsed.path.is_valid()) {
        success &= CanonicalizePath(source.path, parsed.path, output, &new_parsed->path);
    } else if (have_authority || parsed.query.is_valid() || parsed.ref.is_valid()) {
        new_parsed->path = Component(output->length(), 1);
        output->push_back('/');
    } else {
        new_parsed->path.reset();
    }

    // Query and ref report no status, so they can't make the URL invalid.
    CanonicalizeQuery(source.query, parsed.query, query_converter, output, &new_parsed->query);
    CanonicalizeRef(source.ref, parsed.ref, output, &new_parsed->ref);
    return success;
}

}  // namespace

int DefaultPortForScheme(const char* scheme, int scheme_len)
{
    struct DefaultPort {
        const char* scheme;
        int port;
    };
    static constexpr DefaultPort kDefaultPorts[] = {
        {"http", 80},
        {"https", 443},
        {"ftp", 21},
        {"ws", 80},
        {"wss", 443},
    };
    // A length of zero or less must stop here, before the cast to size_t below.
    if (scheme == nullptr || scheme_len <= 0) {
        return PORT_UNSPECIFIED;
    }
    for (const DefaultPort& entry : kDefaultPorts) {
        // Equal length is required first, so "http" can't match as a mere prefix of "https".
        if (static_cast<int>(std::strlen(entry.scheme)) == scheme_len &&
            std::strncmp(scheme, entry.scheme, static_cast<size_t>(scheme_len)) == 0) {
            return entry.port;
        }
    }
    return PORT_UNSPECIFIED;
}

// The length is unused because parsed alone bounds what is read; its components must lie within
// spec.
bool CanonicalizeStandardURL(const char* spec, int /*spec_len*/, const Parsed& parsed, SchemeType scheme_type,
    QueryCharsetConverter* query_converter, CanonOutput* output, Parsed* new_parsed)
{
    return DoCanonicalizeStandardURL(
        URLComponentSource<char>(spec), parsed, scheme_type, query_converter, output, new_parsed);
}
bool CanonicalizeStandardURL(const wchar_t* spec, int /*spec_len*/, const Parsed& parsed, SchemeType scheme_type,
    QueryCharsetConverter* query_converter, CanonOutput* output, Parsed* new_parsed)
{
    return DoCanonicalizeStandardURL(
        URLComponentSource<wchar_t>(spec), parsed, scheme_type, query_converter, output, new_parsed);
}

bool ReplaceStandardURL(const char* base, const Parsed& base_parsed, const Replacements<char>& replacements,
    SchemeType scheme_type, QueryCharsetConverter* query_converter, CanonOutput* output, Parsed* new_parsed)
{
    URLComponentSource<char> source(base);
    Parsed parsed(base_parsed);
    SetupOverrideComponents(base, replacements, &source, &parsed);
    return DoCanonicalizeStandardURL(source, parsed, scheme_type, query_converter, output, new_parsed);
}
bool ReplaceStandardURL(const char* base, const Parsed& base_parsed, const Replacements<wchar_t>& replacements,
    SchemeType scheme_type, QueryCharsetConverter* query_converter, CanonOutput* output, Parsed* new_parsed)
{
    // Holds the converted overrides that source may point into, so it must live until
    // canonicalisation returns.
    RawCanonOutput<1024> utf8;
    URLComponentSource<char> source(base);
    Parsed parsed(base_parsed);
    SetupWideOverrideComponents(base, replacements, &utf8, &source, &parsed);
    return DoCanonicalizeStandardURL(source, parsed, scheme_type, query_converter, output, new_parsed);
}

}  // namespace url
