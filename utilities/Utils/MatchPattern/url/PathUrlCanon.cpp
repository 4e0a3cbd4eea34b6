/*
 * Writes URLs whose content has no inner structure to interpret: the scheme, then path, query and
 * ref nearly verbatim. One component writer serves all three parts and is also exported for use on
 * a single component. The parts are appended in URL order, and each range is read off the output's
 * length, so reordering the calls would change the URL itself. The Replace functions overlay the
 * replacements on a copy of the base's offsets and then take the same route.
 */
#include "Utils/MatchPattern/url/PathUrlCanon.h"

#include "Utils/MatchPattern/url/ComponentCanon.h"
#include "Utils/MatchPattern/url/ComponentOverrides.h"
#include "Utils/MatchPattern/url/SharedCharClass.h"

namespace url {
namespace {

template <typename CHAR>
void DoCanonicalizePathComponent(
    const CHAR* source, const Component& component, char separator, CanonOutput* output, Component* new_component)
{
    if (!component.is_valid()) {
        new_component->reset();
        return;
    }
    if (separator != 0) {
        output->push_back(separator);
    }
    // Taken after the separator is written, so the '?' or '#' lies outside the recorded range. A
    // present but empty component still gets its separator and a length of 0.
    new_component->begin = output->length();
    const int end = component.end();
    for (int i = component.begin; i < end; i++) {
        const CHAR ch = source[i];
        // '%', spaces and quotes are copied unchanged. Where char is signed, bytes from 0x80 up
        // are negative, fail the first comparison and are decoded as UTF-8 below.
        if (ch >= 0x20 && ch <= 0x7E) {
            output->push_back(static_cast<char>(ch));
        } else {
            uint32_t code_point;
            // The result is dropped on purpose of validity: a bad sequence here does not make the
            // URL invalid. The call also moves i to the character's last unit.
            ReadUTFChar(source, &i, end, &code_point);
            AppendUTF8EscapedValue(code_point, output);
        }
    }
    new_component->len = output->length() - new_component->begin;
}

template <typename CHAR>
bool DoCanonicalizePathURL(
    const URLComponentSource<CHAR>& source, const Parsed& parsed, CanonOutput* output, Parsed* new_parsed)
{
    // The scheme alone decides the result, and the remaining parts are written even when it fails.
    const bool success = CanonicalizeScheme(source.scheme, parsed.scheme, output, &new_parsed->scheme);

    new_parsed->username.reset();
    new_parsed->password.reset();
    new_parsed->host.reset();
    new_parsed->port.reset();

    // '\0' stands for no separator, so the path follows directly on what the scheme step wrote.
    DoCanonicalizePathComponent(source.path, parsed.path, '\0', output, &new_parsed->path);
    DoCanonicalizePathComponent(source.query, parsed.query, '?', output, &new_parsed->query);
    DoCanonicalizePathComponent(source.ref, parsed.ref, '#', output, &new_parsed->ref);
    return success;
}

}  // namespace

bool CanonicalizePathURL(
    const char* spec, int /*spec_len*/, const Parsed& parsed, CanonOutput* output, Parsed* new_parsed)
{
    return DoCanonicalizePathURL(URLComponentSource<char>(spec), parsed, output, new_parsed);
}
bool CanonicalizePathURL(
    const wchar_t* spec, int /*spec_len*/, const Parsed& parsed, CanonOutput* output, Parsed* new_parsed)
{
    return DoCanonicalizePathURL(URLComponentSource<wchar_t>(spec), parsed, output, new_parsed);
}

bool ReplacePathURL(const char* base, const Parsed& base_parsed, const Replacements<char>& replacements,
    CanonOutput* output, Parsed* new_parsed)
{
    URLComponentSource<char> source(base);
    Parsed parsed(base_parsed);
    SetupOverrideComponents(base, replacements, &source, &parsed);
    return DoCanonicalizePathURL(source, parsed, output, new_parsed);
}
bool ReplacePathURL(const char* base, const Parsed& base_parsed, const Replacements<wchar_t>& replacements,
    CanonOutput* output, Parsed* new_parsed)
{
    // Must live as long as source is in use, since the converted replacement text is kept here.
    RawCanonOutput<1024> utf8;
    URLComponentSource<char> source(base);
    Parsed parsed(base_parsed);
    SetupWideOverrideComponents(base, replacements, &utf8, &source, &parsed);
    return DoCanonicalizePathURL(source, parsed, output, new_parsed);
}

void CanonicalizePathURLComponent(
    const char* source, const Component& component, char separator, CanonOutput* output, Component* new_component)
{
    DoCanonicalizePathComponent(source, component, separator, output, new_component);
}
void CanonicalizePathURLComponent(
    const wchar_t* source, const Component& component, char separator, CanonOutput* output, Component* new_component)
{
    DoCanonicalizePathComponent(source, component, separator, output, new_component);
}

}  // namespace url
