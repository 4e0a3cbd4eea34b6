/*
 * Rewrites a parsed mailto: URL into canonical text and records where its scheme, path and query
 * lie in the output. The narrow and wide entry points wrap spec in a URLComponentSource and hand
 * it to one template. The Replace variants first lay the replacements over a copy of the base's
 * source and offsets, so a replaced URL goes through the same rules as a fresh one. Positions are
 * taken from the output's length, so text already in the output shifts them.
 */
#include "Utils/MatchPattern/url/MailtoUrlCanon.h"

#include "Utils/MatchPattern/url/ComponentOverrides.h"
#include "Utils/MatchPattern/url/QueryCanon.h"
#include "Utils/MatchPattern/url/SharedCharClass.h"

#include <type_traits>

namespace url {
namespace {

// '%' passes, so an escape such as "%20" is copied as written and not escaped a second time.
bool IsMailtoPathChar(uint32_t ch)
{
    if (ch < 0x21 || ch > 0x7E) {
        return false;
    }
    switch (ch) {
    case '"':
    case '<':
    case '>':
    case '`':
    case '{':
    case '|':
    case '}':
        return false;
    default:
        return true;
    }
}

template <typename CHAR>
bool DoCanonicalizeMailtoURL(
    const URLComponentSource<CHAR>& source, const Parsed& parsed, CanonOutput* output, Parsed* new_parsed)
{
    using UCHAR = std::make_unsigned_t<CHAR>;
    bool success = true;

    new_parsed->username.reset();
    new_parsed->password.reset();
    new_parsed->host.reset();
    new_parsed->port.reset();
    new_parsed->ref.reset();

    // The length 6 leaves out the ':' that the 7 appended characters include.
    new_parsed->scheme = Component(output->length(), 6);
    output->Append("mailto:", 7);

    if (parsed.path.is_valid()) {
        new_parsed->path.begin = output->length();
        const int end = parsed.path.end();
        for (int i = parsed.path.begin; i < end; i++) {
            const UCHAR uch = static_cast<UCHAR>(source.path[i]);
            if (IsMailtoPathChar(uch)) {
                output->push_back(static_cast<char>(uch));
            } else {
                uint32_t code_point;
                // ReadUTFChar moves i to the last unit of the character, and the loop's i++ then
                // steps past it. With &= an earlier failure is kept while the rest of the path is
                // still written.
                success &= ReadUTFChar(source.path, &i, end, &code_point);
                AppendUTF8EscapedValue(code_point, output);
            }
        }
        new_parsed->path.len = output->length() - new_parsed->path.begin;
    } else {
        new_parsed->path.reset();
    }

    // The null converter means a non-ASCII query is not converted to another charset. The query
    // has no influence on the returned result.
    CanonicalizeQuery(source.query, parsed.query, nullptr, output, &new_parsed->query);
    return success;
}

}  // namespace

bool CanonicalizeMailtoURL(
    const char* spec, int /*spec_len*/, const Parsed& parsed, CanonOutput* output, Parsed* new_parsed)
{
    return DoCanonicalizeMailtoURL(URLComponentSource<char>(spec), parsed, output, new_parsed);
}
bool CanonicalizeMailtoURL(
    const wchar_t* spec, int /*spec_len*/, const Parsed& parsed, CanonOutput* output, Parsed* new_parsed)
{
    return DoCanonicalizeMailtoURL(URLComponentSource<wchar_t>(spec), parsed, output, new_parsed);
}

bool ReplaceMailtoURL(const char* base, const Parsed& base_parsed, const Replacements<char>& replacements,
    CanonOutput* output, Parsed* new_parsed)
{
    URLComponentSource<char> source(base);
    Parsed parsed(base_parsed);
    SetupOverrideComponents(base, replacements, &source, &parsed);
    return DoCanonicalizeMailtoURL(source, parsed, output, new_parsed);
}
bool ReplaceMailtoURL(const char* base, const Parsed& base_parsed, const Replacements<wchar_t>& replacements,
    CanonOutput* output, Parsed* new_parsed)
{
    // Holds the converted replacement text, so it has to outlive the canonicalizing call that
    // reads through source.
    RawCanonOutput<1024> utf8;
    URLComponentSource<char> source(base);
    Parsed parsed(base_parsed);
    SetupWideOverrideComponents(base, replacements, &utf8, &source, &parsed);
    return DoCanonicalizeMailtoURL(source, parsed, output, new_parsed);
}

}  // namespace url
