/*
 * Matches a whole text against a wildcard pattern by splitting the pattern into wildcard runs and
 * literal runs. For each pair, EatWildcards says how many characters may be skipped and
 * SearchForChars finds the first place within that distance where the literal run fits. Both move
 * the same cursors, so the next pair goes on where the last one ended. The narrow and wide forms
 * differ only in the reader that is passed in, which decodes one character and advances.
 */
#include "Utils/MatchPattern/base/strings/PatternMatch.h"

#include "Utils/Base/TextConversions.h"

#include <cstdint>

namespace base {
namespace {

// Lies above the last Unicode code point, 0x10FFFF, so no decoded character can equal it.
constexpr uint32_t kInvalidCharacter = 0xFFFFFFFFu;

// Reads one UTF-8 character and moves past it; an ill-formed sequence is one
// invalid character covering its maximal well-formed prefix.
struct NextCharUTF8 {
    uint32_t operator()(const char** p, const char* end) const
    {
        int32_t index = 0;
        uint32_t code_point;
        const bool ok = internal::DecodeUtf8Sequence(*p, static_cast<int32_t>(end - *p), &index, &code_point);
        *p += index + 1;
        return ok ? code_point : kInvalidCharacter;
    }
};

// Reads one UTF-16 character from 32-bit units and moves past it.
struct NextCharUTF16 {
    uint32_t operator()(const wchar_t** p, const wchar_t* end) const
    {
        const uint32_t unit = static_cast<uint32_t>(**p);
        ++*p;
        // A high surrogate joins with a following low one: 0xD83D and 0xDE00 give 0x10000 + 0xF400
        // + 0x200 = 0x1F600. Without a partner the unit is returned by itself.
        if (unit >= 0xD800u && unit <= 0xDBFFu && *p != end) {
            const uint32_t trail = static_cast<uint32_t>(**p) & 0xFFFFu;
            if (trail >= 0xDC00u && trail <= 0xDFFFu) {
                ++*p;
                return 0x10000u + ((unit - 0xD800u) << 10) + (trail - 0xDC00u);
            }
        }
        return unit;
    }
};

template <typename CHAR>
bool IsWildcard(CHAR c)
{
    return c == '*' || c == '?';
}

// Consumes a run of wildcards; answers how many characters it may match:
// -1 for any number, else the number of '?'.
template <typename CHAR>
int EatWildcards(const CHAR** pattern, const CHAR* end)
{
    int question_marks = 0;
    bool star = false;
    for (; *pattern != end && IsWildcard(**pattern); ++*pattern) {
        if (**pattern == '*') {
            star = true;
        } else {
            ++question_marks;
        }
    }
    return star ? -1 : question_marks;
}

// Matches the literal run at *pattern somewhere within maximum_distance
// characters of *eval; on success both cursors stand after the match.
template <typename CHAR, typename NEXT>
bool SearchForChars(const CHAR** pattern, const CHAR* pattern_end, const CHAR** eval, const CHAR* eval_end,
    int maximum_distance, NEXT next)
{
    const CHAR* const pattern_start = *pattern;
    const CHAR* attempt_start = *eval;
    bool escape = false;
    while (true) {
        bool attempt_failed = false;
        if (*pattern == pattern_end) {
            if (*eval == eval_end) {
                return true;
            }
            // The pattern is used up but text remains, so this start is too early. A later one may
            // still end exactly at the end of the text, as "*.txt" needs; a final "*" steps
            // through the rest in this way.
            attempt_failed = true;
        } else if (!escape && IsWildcard(**pattern)) {
            return true;
        } else if (!escape && **pattern == '\\') {
            escape = true;
            ++*pattern;
            continue;
        } else {
            // Literal characters are left but the text is used up. A later start would have even
            // less text, so the search ends here.
            if (*eval == eval_end) {
                return false;
            }
            escape = false;
            // The reads use copies, so the cursors move only when both characters agree. The
            // invalid value is ruled out first because two ill-formed characters would otherwise
            // compare as equal.
            const CHAR* pattern_next = *pattern;
            const CHAR* eval_next = *eval;
            const uint32_t pattern_char = next(&pattern_next, pattern_end);
            if (pattern_char != kInvalidCharacter && pattern_char == next(&eval_next, eval_end)) {
                *pattern = pattern_next;
                *eval = eval_next;
                continue;
            }
            attempt_failed = true;
        }
        if (attempt_failed) {
            if (maximum_distance == 0) {
                return false;
            }
            if (maximum_distance > 0) {
                --maximum_distance;
            }
            // An attempt fails only while text remains at *eval, and attempt_start is never beyond
            // that point, so there is a character to read here.
            next(&attempt_start, eval_end);
            *pattern = pattern_start;
            *eval = attempt_start;
            // The retry reads the run from its start again; with a pending escape, a leading
            // backslash would be taken as a literal.
            escape = false;
        }
    }
}

template <typename CHAR, typename NEXT>
bool MatchPatternT(const CHAR* eval, const CHAR* eval_end, const CHAR* pattern, const CHAR* pattern_end, NEXT next)
{
    // The body must run once even for an empty pattern, so that "" is refused for the text "a".
    // Each further pass starts at a wildcard and consumes it, which makes the loop end.
    do {
        const int maximum_distance = EatWildcards(&pattern, pattern_end);
        if (!SearchForChars(&pattern, pattern_end, &eval, eval_end, maximum_distance, next)) {
            return false;
        }
    } while (pattern != pattern_end);
    return true;
}

}  // namespace

bool MatchPattern(StringPiece eval, StringPiece pattern)
{
    return MatchPatternT(
        eval.data(), eval.data() + eval.size(), pattern.data(), pattern.data() + pattern.size(), NextCharUTF8());
}

bool MatchPattern(StringPiece16 eval, StringPiece16 pattern)
{
    return MatchPatternT(
        eval.data(), eval.data() + eval.size(), pattern.data(), pattern.data() + pattern.size(), NextCharUTF16());
}

}  // namespace base
