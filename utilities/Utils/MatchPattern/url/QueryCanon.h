#pragma once

// Canonical queries: a fixed set of ASCII characters is kept, everything
// else is escaped, non-ASCII as UTF-8 (or, through an optional converter,
// in another 8-bit character set). A query never makes a URL invalid.

#include "Utils/MatchPattern/url/CanonOutput.h"
#include "Utils/MatchPattern/url/Parsed.h"

namespace url {

// Turns wide text into some 8-bit character set for a query. A hook for
// callers that need one; without it queries are written as UTF-8.
class QueryCharsetConverter {
public:
    QueryCharsetConverter() = default;
    virtual ~QueryCharsetConverter() = default;

    QueryCharsetConverter(const QueryCharsetConverter&) = delete;
    QueryCharsetConverter& operator=(const QueryCharsetConverter&) = delete;

    // Appends the converted text to output.
    virtual void ConvertFromWide(const wchar_t* input, int input_len, CanonOutput* output) = 0;
};

// Writes "?" and the canonical query; an absent query writes nothing and
// gives an absent component. converter may be null.
void CanonicalizeQuery(const char* spec, const Component& query, QueryCharsetConverter* converter, CanonOutput* output,
    Component* out_query);
void CanonicalizeQuery(const wchar_t* spec, const Component& query, QueryCharsetConverter* converter,
    CanonOutput* output, Component* out_query);

// The canonical query body of wide text, without "?" and without recording
// a component.
void ConvertToQueryEncoding(
    const wchar_t* input, const Component& query, QueryCharsetConverter* converter, CanonOutput* output);

}  // namespace url
