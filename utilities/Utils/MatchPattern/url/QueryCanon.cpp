/*
 * Writes the query of a URL, escaping bytes outside the QUERY character class and converting
 * non-ASCII text to another charset when a converter is given. DoConvertToQueryEncoding() picks
 * one of three routes: pure ASCII, no converter, or converter. Converters take wide input, so
 * narrow text is first turned from UTF-8 into wide characters. CanonicalizeQuery() adds the '?'
 * and records the range around this step, while ConvertToQueryEncoding() appends the converted
 * text alone.
 */
#include "Utils/MatchPattern/url/QueryCanon.h"

#include "Utils/MatchPattern/url/SharedCharClass.h"

#include <type_traits>

namespace url {
namespace {

void AppendRaw8BitQueryChar(unsigned char ch, CanonOutput* output)
{
    if (IsCharOfType(ch, SharedCharClass::QUERY)) {
        output->push_back(static_cast<char>(ch));
    } else {
        AppendEscapedChar(ch, output);
    }
}

template <typename CHAR>
bool IsAllASCII(const CHAR* spec, const Component& query)
{
    using UCHAR = std::make_unsigned_t<CHAR>;
    for (int i = query.begin; i < query.end(); i++) {
        // Without the cast, a signed char from 0x80 up would be negative and pass for ASCII.
        if (static_cast<UCHAR>(spec[i]) >= 0x80) {
            return false;
        }
    }
    return true;
}

void RunConverter(QueryCharsetConverter* converter, const wchar_t* input, int input_len, CanonOutput* output)
{
    // The converter writes to a buffer of its own because its bytes still have to be checked
    // against the QUERY class before they reach the output.
    RawCanonOutput<1024> eight_bit;
    converter->ConvertFromWide(input, input_len, &eight_bit);
    for (int i = 0; i < eight_bit.length(); i++) {
        AppendRaw8BitQueryChar(static_cast<unsigned char>(eight_bit.at(i)), output);
    }
}

void ConvertWithConverter(
    const char* spec, const Component& query, QueryCharsetConverter* converter, CanonOutput* output)
{
    RawCanonOutputW<1024> wide;
    // The converter is given the query's characters alone, so the offset is applied here and wide
    // starts at 0.
    ConvertUTF8ToWide(spec + query.begin, query.len, &wide);
    RunConverter(converter, wide.data(), wide.length(), output);
}

void ConvertWithConverter(
    const wchar_t* spec, const Component& query, QueryCharsetConverter* converter, CanonOutput* output)
{
    RunConverter(converter, spec + query.begin, query.len, output);
}

template <typename CHAR>
void DoConvertToQueryEncoding(
    const CHAR* spec, const Component& query, QueryCharsetConverter* converter, CanonOutput* output)
{
    // Covers both an absent query (-1) and an empty one (0).
    if (query.len <= 0) {
        return;
    }
    // ASCII text takes this route even when a converter is given, so the converter is not called
    // for it. The cast to one byte below loses nothing, as the values are under 0x80.
    if (IsAllASCII(spec, query)) {
        for (int i = query.begin; i < query.end(); i++) {
            AppendRaw8BitQueryChar(static_cast<unsigned char>(spec[i]), output);
        }
    } else if (converter == nullptr) {
        AppendStringOfType(spec + query.begin, query.len, SharedCharClass::QUERY, output);
    } else {
        ConvertWithConverter(spec, query, converter, output);
    }
}

template <typename CHAR>
void DoCanonicalizeQuery(const CHAR* spec, const Component& query, QueryCharsetConverter* converter,
    CanonOutput* output, Component* out_query)
{
    // An absent query writes nothing, while an empty one still writes "?" and gets length 0, so
    // the difference survives in the output.
    if (query.len < 0) {
        *out_query = Component();
        return;
    }
    output->push_back('?');
    out_query->begin = output->length();
    DoConvertToQueryEncoding(spec, query, converter, output);
    out_query->len = output->length() - out_query->begin;
}

}  // namespace

void CanonicalizeQuery(const char* spec, const Component& query, QueryCharsetConverter* converter, CanonOutput* output,
    Component* out_query)
{
    DoCanonicalizeQuery(spec, query, converter, output, out_query);
}

void CanonicalizeQuery(const wchar_t* spec, const Component& query, QueryCharsetConverter* converter,
    CanonOutput* output, Component* out_query)
{
    DoCanonicalizeQuery(spec, query, converter, output, out_query);
}

// No '?' is written and no range is reported; an absent or empty query leaves the output
// untouched.
void ConvertToQueryEncoding(
    const wchar_t* input, const Component& query, QueryCharsetConverter* converter, CanonOutput* output)
{
    DoConvertToQueryEncoding(input, query, converter, output);
}

}  // namespace url
