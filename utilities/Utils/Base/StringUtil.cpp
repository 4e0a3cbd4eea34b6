/*
 * Implements each text operation once, as a template over the string or character type, with the
 * narrow and wide public overloads forwarding to it. Case-insensitive work goes through the ASCII
 * character mappings at the top. The trimming and replacing functions check their option argument
 * before forwarding: an unusable value is reported by assertion, and the call goes on with a
 * harmless fallback. Prefix and suffix tests make no such report.
 */
#include "Utils/Base/StringUtil.h"

#include <boost/regex.hpp>

#include <algorithm>

#include "Utils/Assert/QelAsserts.h"

namespace {

template <typename Char>
Char ToLowerChar(Char c)
{
    // Plain range comparison does not depend on the locale and leaves values of 0x80 or above
    // alone, whether char is signed or not. 'Q' gives 81 - 65 + 97 = 113, 'q'.
    return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c - 'A' + 'a') : c;
}

template <typename Char>
Char ToUpperChar(Char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<Char>(c - 'a' + 'A') : c;
}

template <typename Char>
bool IsAsciiWhitespace(Char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Maps one character to one character, so the length never changes. The parameter is a plain
// function pointer, so callers name the instantiation, such as &ToLowerChar<char>.
template <typename String>
String MapChars(const String& text, typename String::value_type (*map)(typename String::value_type))
{
    String result = text;
    for (auto& c : result) {
        c = map(c);
    }
    return result;
}

// An empty prefix matches every text, the empty one included.
template <typename String>
bool StartsWithT(const String& text, const String& prefix, CompareCase compareCase)
{
    if (text.size() < prefix.size()) {
        return false;
    }
    const String head = text.substr(0, prefix.size());
    if (compareCase == CompareCase::INSENSITIVE) {
        return ToLower(head) == ToLower(prefix);
    }
    return head == prefix;
}

template <typename String>
bool EndsWithT(const String& text, const String& suffix, CompareCase compareCase)
{
    if (text.size() < suffix.size()) {
        return false;
    }
    // The size check above keeps this subtraction from wrapping round. For "setup.exe" and ".exe"
    // the tail starts at 9 - 4 = 5.
    const String tail = text.substr(text.size() - suffix.size());
    if (compareCase == CompareCase::INSENSITIVE) {
        return ToLower(tail) == ToLower(suffix);
    }
    return tail == suffix;
}

template <typename String>
bool EqualsCaseInsensitiveT(const String& a, const String& b)
{
    // The sizes must be compared first: std::equal with three iterators reads as many characters
    // from b as a has.
    return a.size() == b.size() &&
        std::equal(a.begin(), a.end(), b.begin(), [](auto x, auto y) { return ToUpperChar(x) == ToUpperChar(y); });
}

// Trims the characters for which isTrimmed holds from the ends chosen by the
// two low bits of positions.
template <typename String, typename Predicate>
String TrimIf(const String& input, TrimPositions positions, Predicate isTrimmed)
{
    // [begin, end) is the part that stays. " a  " trimmed at both ends gives begin 1 and end 2. If
    // everything is trimmed from the front, begin meets end, the second loop does nothing and the
    // result is empty.
    size_t begin = 0;
    size_t end = input.size();
    if (positions & TRIM_LEADING) {
        while (begin < end && isTrimmed(input[begin])) {
            ++begin;
        }
    }
    if (positions & TRIM_TRAILING) {
        while (end > begin && isTrimmed(input[end - 1])) {
            --end;
        }
    }
    return input.substr(begin, end - begin);
}

template <typename String>
std::vector<String> SplitT(const String& text, const String& delimiters)
{
    // Starting with one item keeps back() valid and makes n delimiters give n + 1 items.
    std::vector<String> items(1);
    for (auto c : text) {
        if (delimiters.find(c) != String::npos) {
            items.emplace_back();
        } else {
            items.back() += c;
        }
    }
    return items;
}

// Collects the text between matches: "a1b22" cut at "[0-9]+" gives "a", "b" and "".
template <typename String>
util::ValueOrError<std::vector<String>> SplitRegexT(const String& text, const String& pattern)
{
    // Covers both compiling the pattern and searching, since either can throw; items gathered
    // before a failure are dropped.
    try {
        const boost::basic_regex<typename String::value_type> expression(pattern, boost::regex::perl);
        std::vector<String> items;
        auto pieceStart = text.begin();
        // Refusing empty matches makes each match move pieceStart forward, so a pattern such as
        // "x*" cannot keep the loop at one place.
        auto flags = boost::regex_constants::match_not_null;
        boost::match_results<typename String::const_iterator> match;
        while (boost::regex_search(pieceStart, text.end(), match, expression, flags)) {
            items.emplace_back(pieceStart, match[0].first);
            pieceStart = match[0].second;
            // From the second search on there is a character before pieceStart. This flag lets
            // anchors and word boundaries look at it instead of taking pieceStart for the start of
            // the text: "aab" cut at "^a" gives "" and "ab", not three items.
            flags |= boost::regex_constants::match_prev_avail;
        }
        // Adds the rest after the last match, which is the whole text when nothing matched.
        items.emplace_back(pieceStart, text.end());
        return items;
    } catch (const std::exception& error) {
        return util::MakeError(std::string("Regex error: ") + error.what());
    }
}

// Position of the first occurrence of search in input at or after from;
// case-insensitive matching compares upper-cased characters.
template <typename String>
size_t FindFrom(const String& input, const String& search, size_t from, CompareCase case_sensitivity)
{
    if (case_sensitivity != CompareCase::INSENSITIVE) {
        return input.find(search, from);
    }
    // from must not exceed input.size(). ReplaceT keeps to this, as it passes 0 or the end of an
    // earlier match.
    const auto found = std::search(input.begin() + from, input.end(), search.begin(), search.end(),
        [](auto x, auto y) { return ToUpperChar(x) == ToUpperChar(y); });
    return found == input.end() ? String::npos : static_cast<size_t>(found - input.begin());
}

// copied is the position in input up to which the result is already built. Searching input rather
// than result keeps inserted text out of the search. Replacing "aa" by "b" in "aaa" finds 0, sets
// copied to 2, finds no more and appends the last "a", giving "ba".
template <typename String>
String ReplaceT(
    const String& input, const String& search, const String& replacement, CompareCase case_sensitivity, bool firstOnly)
{
    // An empty search would be found at copied again and again without moving it, and the loop
    // would not end.
    if (search.empty()) {
        return input;
    }
    String result;
    size_t copied = 0;
    for (size_t found = FindFrom(input, search, 0, case_sensitivity); found != String::npos;
         found = FindFrom(input, search, copied, case_sensitivity)) {
        result.append(input, copied, found - copied);
        result += replacement;
        copied = found + search.size();
        if (firstOnly) {
            break;
        }
    }
    // copied may equal input.size() here; append accepts that and adds nothing.
    result.append(input, copied, String::npos);
    return result;
}

// The enumeration can hold any int through a cast, so a value may be neither enumerator.
bool IsKnownCompareCase(CompareCase case_sensitivity)
{
    return case_sensitivity == CompareCase::SENSITIVE || case_sensitivity == CompareCase::INSENSITIVE;
}

}  // namespace

bool StartsWith(const std::string& text, const std::string& prefix, CompareCase compareCase)
{
    return StartsWithT(text, prefix, compareCase);
}

bool StartsWith(const std::wstring& text, const std::wstring& prefix, CompareCase compareCase)
{
    return StartsWithT(text, prefix, compareCase);
}

bool EndsWith(const std::string& text, const std::string& suffix, CompareCase compareCase)
{
    return EndsWithT(text, suffix, compareCase);
}

bool EndsWith(const std::wstring& text, const std::wstring& suffix, CompareCase compareCase)
{
    return EndsWithT(text, suffix, compareCase);
}

bool EqualsCaseInsensitive(const std::string& a, const std::string& b)
{
    return EqualsCaseInsensitiveT(a, b);
}

bool EqualsCaseInsensitive(const std::wstring& a, const std::wstring& b)
{
    return EqualsCaseInsensitiveT(a, b);
}

std::string ToLower(const std::string& text)
{
    return MapChars(text, &ToLowerChar<char>);
}

std::wstring ToLower(const std::wstring& text)
{
    return MapChars(text, &ToLowerChar<wchar_t>);
}

std::string ToUpper(const std::string& text)
{
    return MapChars(text, &ToUpperChar<char>);
}

std::wstring ToUpper(const std::wstring& text)
{
    return MapChars(text, &ToUpperChar<wchar_t>);
}

std::string TrimString(const std::string& input, const std::string& trimChars, TrimPositions positions)
{
    // Only the low bits decide: 4 & 3 is 0, so 4 is reported and trims nothing, while 5 & 3 is 1,
    // so 5 trims the front without a report.
    if ((positions & TRIM_ALL) == TRIM_NONE) {
        QEL_ASSERT(positions == TRIM_NONE);
        return input;
    }
    return TrimIf(input, positions, [&](char c) { return trimChars.find(c) != std::string::npos; });
}

std::wstring TrimString(const std::wstring& input, const std::wstring& trimChars, TrimPositions positions)
{
    if ((positions & TRIM_ALL) == TRIM_NONE) {
        QEL_ASSERT(positions == TRIM_NONE);
        return input;
    }
    return TrimIf(input, positions, [&](wchar_t c) { return trimChars.find(c) != std::wstring::npos; });
}

std::string TrimWhitespace(const std::string& input, TrimPositions positions)
{
    if ((positions & TRIM_ALL) == TRIM_NONE) {
        QEL_ASSERT(positions == TRIM_NONE);
        return input;
    }
    return TrimIf(input, positions, &IsAsciiWhitespace<char>);
}

std::wstring TrimWhitespace(const std::wstring& input, TrimPositions positions)
{
    if ((positions & TRIM_ALL) == TRIM_NONE) {
        QEL_ASSERT(positions == TRIM_NONE);
        return input;
    }
    return TrimIf(input, positions, &IsAsciiWhitespace<wchar_t>);
}

// delimiters is a set, not a sequence: "a, b" cut at ", " gives "a", "" and "b".
std::vector<std::string> Split(const std::string& text, const std::string& delimiters)
{
    return SplitT(text, delimiters);
}

std::vector<std::wstring> Split(const std::wstring& text, const std::wstring& delimiters)
{
    return SplitT(text, delimiters);
}

// The pattern is compiled anew on each call, which counts when many texts are split by the same
// one.
util::ValueOrError<std::vector<std::string>> SplitRegex(const std::string& text, const std::string& pattern)
{
    return SplitRegexT(text, pattern);
}

util::ValueOrError<std::vector<std::wstring>> SplitRegex(const std::wstring& text, const std::wstring& pattern)
{
    return SplitRegexT(text, pattern);
}

std::string ReplaceChars(
    const std::string& input, const std::string& search, const std::string& replacement, CompareCase case_sensitivity)
{
    if (!IsKnownCompareCase(case_sensitivity)) {
        // The value is neither enumerator at this point, so the condition is sure to fail and
        // serves to make the report.
        QEL_ASSERT(case_sensitivity == CompareCase::SENSITIVE);
        case_sensitivity = CompareCase::SENSITIVE;
    }
    return ReplaceT(input, search, replacement, case_sensitivity, false);
}

std::wstring ReplaceChars(const std::wstring& input, const std::wstring& search, const std::wstring& replacement,
    CompareCase case_sensitivity)
{
    if (!IsKnownCompareCase(case_sensitivity)) {
        QEL_ASSERT(case_sensitivity == CompareCase::SENSITIVE);
        case_sensitivity = CompareCase::SENSITIVE;
    }
    return ReplaceT(input, search, replacement, case_sensitivity, false);
}

// Shares the search with ReplaceChars but stops after one hit: "." by "-" in "a.b.c" gives
// "a-b.c".
std::string ReplaceFirst(
    const std::string& input, const std::string& search, const std::string& replacement, CompareCase case_sensitivity)
{
    if (!IsKnownCompareCase(case_sensitivity)) {
        QEL_ASSERT(case_sensitivity == CompareCase::SENSITIVE);
        case_sensitivity = CompareCase::SENSITIVE;
    }
    return ReplaceT(input, search, replacement, case_sensitivity, true);
}

std::wstring ReplaceFirst(const std::wstring& input, const std::wstring& search, const std::wstring& replacement,
    CompareCase case_sensitivity)
{
    if (!IsKnownCompareCase(case_sensitivity)) {
        QEL_ASSERT(case_sensitivity == CompareCase::SENSITIVE);
        case_sensitivity = CompareCase::SENSITIVE;
    }
    return ReplaceT(input, search, replacement, case_sensitivity, true);
}
