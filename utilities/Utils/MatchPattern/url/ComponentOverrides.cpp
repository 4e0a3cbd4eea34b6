/*
 * Merges replacement components into the source pointers and offsets of an already parsed URL, so
 * that a canonicaliser can read old and new text through one structure. The narrow form points
 * straight at the replacement texts. The wide form works in two passes: it converts all replaced
 * components into one shared buffer, recording offsets, and then points the sources at that
 * buffer. Whatever the sources point at must stay alive until canonicalisation is done.
 */
#include "Utils/MatchPattern/url/ComponentOverrides.h"

#include "Utils/MatchPattern/url/SharedCharClass.h"

namespace url {
namespace {

// A null source means the component is not replaced. A source with an absent component removes it.
// Pointer and offsets change together, since offsets mean nothing without the text they count in.
void DoOverrideComponent(
    const char* override_source, const Component& override_component, const char** dest, Component* dest_component)
{
    if (override_source != nullptr) {
        *dest = override_source;
        *dest_component = override_component;
    }
}

// Appends a replaced wide component to utf8_buffer and points
// dest_component at it; the source pointer is set later, once the buffer
// has stopped moving.
bool PrepareWideOverrideComponent(const wchar_t* override_source, const Component& override_component,
    CanonOutput* utf8_buffer, Component* dest_component)
{
    // The offsets into the base URL stay as they are, and PointAtBuffer makes the same null test,
    // so the source keeps matching them.
    if (override_source == nullptr) {
        return true;
    }
    if (!override_component.is_valid()) {
        dest_component->reset();
        return true;
    }
    // The offset counts from the start of the shared buffer: if a scheme "ws" went in first, a
    // host appended next begins at 2.
    dest_component->begin = utf8_buffer->length();
    const bool success =
        ConvertWideToUTF8(override_source + override_component.begin, override_component.len, utf8_buffer);
    // Measured from the output, because the UTF-8 length can differ from the wide length; U+00E9
    // is one unit but two bytes.
    dest_component->len = utf8_buffer->length() - dest_component->begin;
    return success;
}

// Every replaced component gets the start of the buffer, not its own position, because its begin
// already counts from there.
void PointAtBuffer(const wchar_t* override_source, const char* buffer, const char** dest)
{
    if (override_source != nullptr) {
        *dest = buffer;
    }
}

}  // namespace

void SetupOverrideComponents(
    const char* /*base*/, const Replacements<char>& repl, URLComponentSource<char>* source, Parsed* parsed)
{
    const URLComponentSource<char>& repl_source = repl.sources();
    const Parsed& repl_parsed = repl.components();

    DoOverrideComponent(repl_source.scheme, repl_parsed.scheme, &source->scheme, &parsed->scheme);
    DoOverrideComponent(repl_source.username, repl_parsed.username, &source->username, &parsed->username);
    DoOverrideComponent(repl_source.password, repl_parsed.password, &source->password, &parsed->password);
    DoOverrideComponent(repl_source.host, repl_parsed.host, &source->host, &parsed->host);
    DoOverrideComponent(repl_source.port, repl_parsed.port, &source->port, &parsed->port);
    DoOverrideComponent(repl_source.path, repl_parsed.path, &source->path, &parsed->path);
    DoOverrideComponent(repl_source.query, repl_parsed.query, &source->query, &parsed->query);
    DoOverrideComponent(repl_source.ref, repl_parsed.ref, &source->ref, &parsed->ref);

    // Length -1 marks an absent component; 0 makes the host present but empty.
    if (parsed->host.len == -1) {
        parsed->host.len = 0;
    }
}

bool SetupWideOverrideComponents(const char* /*base*/, const Replacements<wchar_t>& repl, CanonOutput* utf8_buffer,
    URLComponentSource<char>* source, Parsed* parsed)
{
    const URLComponentSource<wchar_t>& repl_source = repl.sources();
    const Parsed& repl_parsed = repl.components();

    bool success = true;
    // The &= does not short-circuit, so the later components are still converted after one has
    // failed.
    success &= PrepareWideOverrideComponent(repl_source.scheme, repl_parsed.scheme, utf8_buffer, &parsed->scheme);
    success &= PrepareWideOverrideComponent(repl_source.username, repl_parsed.username, utf8_buffer, &parsed->username);
    success &= PrepareWideOverrideComponent(repl_source.password, repl_parsed.password, utf8_buffer, &parsed->password);
    success &= PrepareWideOverrideComponent(repl_source.host, repl_parsed.host, utf8_buffer, &parsed->host);
    success &= PrepareWideOverrideComponent(repl_source.port, repl_parsed.port, utf8_buffer, &parsed->port);
    success &= PrepareWideOverrideComponent(repl_source.path, repl_parsed.path, utf8_buffer, &parsed->path);
    success &= PrepareWideOverrideComponent(repl_source.query, repl_parsed.query, utf8_buffer, &parsed->query);
    success &= PrepareWideOverrideComponent(repl_source.ref, repl_parsed.ref, utf8_buffer, &parsed->ref);

    // Nothing may be appended after this point, as growth could move the storage and leave these
    // pointers behind.
    const char* buffer = utf8_buffer->data();
    PointAtBuffer(repl_source.scheme, buffer, &source->scheme);
    PointAtBuffer(repl_source.username, buffer, &source->username);
    PointAtBuffer(repl_source.password, buffer, &source->password);
    PointAtBuffer(repl_source.host, buffer, &source->host);
    PointAtBuffer(repl_source.port, buffer, &source->port);
    PointAtBuffer(repl_source.path, buffer, &source->path);
    PointAtBuffer(repl_source.query, buffer, &source->query);
    PointAtBuffer(repl_source.ref, buffer, &source->ref);
    return success;
}

}  // namespace url
