#pragma once

// The program's own link schemes at the front of a URL text: "cvn" stands for
// "http" and "cvns" for "https". These functions look at the text only; they
// never parse the URL. All may be called from any thread.

#include <string>

// Whether the URL, compared without regard to ASCII case, begins with the
// scheme followed by "://". The scheme is given in lower case.
bool UrlHasScheme(std::wstring url, const std::wstring& scheme);

// "cvn-protocol", "cvns-protocol", "http-protocol", "https-protocol" or
// "file-protocol" for a URL in that scheme; empty for any other text.
std::wstring GetProtocolNameForUrl(const std::wstring& url);

// Replaces a leading "cvn://" by "http://" or "cvns://" by "https://" (in any
// case), keeping the rest of the text as it is, and answers true; any other
// text is left untouched and the answer is false.
bool RewriteCvnUrlToHttp(std::wstring& url);
