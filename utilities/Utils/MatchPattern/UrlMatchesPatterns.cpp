/*
 * Answers whether a URL fits at least one pattern in a list, for narrow and wide text. Both
 * overloads hand one pattern at a time to MatchesPatternText, which parses it and then tests the
 * URL. They return at the first match, so the patterns after it are neither parsed nor logged.
 */
#include "Utils/MatchPattern/UrlMatchesPatterns.h"

#include "Utils/Base/StringUtil.h"
#include "Utils/Log/QelLog.h"
#include "Utils/MatchPattern/base/strings/UtfConversions.h"
#include "Utils/MatchPattern/extensions/common/URLPattern.h"

namespace {

constexpr int kValidSchemes = URLPattern::SCHEME_HTTP | URLPattern::SCHEME_HTTPS | URLPattern::SCHEME_FILE;

// False, after a log line, for a text that does not parse.
bool MatchesPatternText(const GURL& url, const std::string& text)
{
    std::string pattern_text = text == "*" ? "<all_urls>" : text;
    URLPattern pattern(kValidSchemes);
    URLPattern::ParseResult result = pattern.Parse(pattern_text);
    if (result == URLPattern::ParseResult::kEmptyPath) {
        pattern_text += "/";
        result = pattern.Parse(pattern_text);
    }
    if (result != URLPattern::ParseResult::kSuccess) {
        QEL_LOG(ERROR, "VERBOSE") << "Invalid match pattern " << pattern_text << " "
                                  << URLPattern::GetParseResultMessage(result);
        return false;
    }
    return pattern.MatchesURL(url);
}

}  // namespace

bool UrlMatchesPatterns(const GURL& url, const std::vector<std::string>& patterns)
{
    for (const std::string& pattern : patterns) {
        if (MatchesPatternText(url, pattern)) {
            return true;
        }
    }
    return false;
}

bool UrlMatchesPatterns(const std::wstring& url, const std::vector<std::wstring>& patterns)
{
    const GURL gurl(url);
    for (const std::wstring& pattern : patterns) {
        // The conversion puts U+FFFD in place of what it cannot express, so without this test a
        // damaged pattern would go on to the parser as ordinary text.
        if (!base::IsWideStringValid(pattern)) {
            QEL_LOG(ERROR, "VERBOSE") << "Invalid match pattern " << base::WideToUTF8(pattern)
                                      << " Not convertible to UTF-8.";
            continue;
        }
        if (MatchesPatternText(gurl, WideToUTF8(pattern))) {
            return true;
        }
    }
    return false;
}
