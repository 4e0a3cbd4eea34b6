#pragma once

// The one question that trust rules and policies ask of a list of URL match
// patterns: does this URL match any of them? Patterns may name the schemes
// http, https and file; "*" stands for "<all_urls>", and a pattern without a
// path is read with the path "/". A pattern that does not parse (or, in the
// wide form, cannot be converted to UTF-8) is logged and skipped; the answer
// is always a plain yes or no and nothing is thrown. Patterns are parsed
// afresh on each call; any thread may call.

#include "Utils/MatchPattern/url/GURL.h"

#include <string>
#include <vector>

bool UrlMatchesPatterns(const GURL& url, const std::vector<std::string>& patterns);
bool UrlMatchesPatterns(const std::wstring& url, const std::vector<std::wstring>& patterns);
