/*
 * Turns path text into its canonical form in one pass over the input, appending to the output as
 * it goes. A 256-entry flag table sends ordinary characters down a short copy route, while
 * backslashes, dots, percent signs and characters to be escaped get branches of their own. Dot
 * segments are resolved against the text already written: ".." cuts the output back, so the
 * position of the path's first "/" must be passed along as the lower limit. DoPath() supplies a
 * missing leading "/" and records the range; the partial variant continues a path that is already
 * in the output.
 */
#include "Utils/MatchPattern/url/PathCanon.h"

#include "Utils/MatchPattern/url/SharedCharClass.h"
#include "Utils/MatchPattern/url/UrlParseInternal.h"

#include <array>
#include <climits>
#include <type_traits>

namespace url {
namespace {

// Path character flags; 0 means the character is copied as it is.
enum PathCharFlags : uint8_t {
    SPECIAL = 1,  // needs a rule of its own
    ESCAPE = 2 | SPECIAL,  // written escaped
    UNESCAPE = 4,  // copied, and decoded when it arrives escaped
    // INVALID and ESCAPE share the SPECIAL bit, so testing for INVALID needs a comparison with the
    // full value: ESCAPE is 3 and INVALID is 9, and 3 & 9 is 1, not zero.
    INVALID = 8 | SPECIAL,  // written escaped and makes the path invalid
};

// Characters not set here, such as '/', '!' and '[', keep 0: they are copied when raw, but their
// escapes stay escapes. That is why "%2F" does not turn into a path separator.
constexpr std::array<uint8_t, 0x100> BuildPathCharTable()
{
    std::array<uint8_t, 0x100> table{};
    table[0] = INVALID;
    for (int c = 0x01; c <= 0x20; ++c) {
        table[static_cast<size_t>(c)] = ESCAPE;
    }
    for (int c = 0x7F; c <= 0xFF; ++c) {
        table[static_cast<size_t>(c)] = ESCAPE;
    }
    // '%' and '\\' get their flag so that they leave the copy route; DoPartialPath() handles both
    // before the general escaping step. As '%' lacks UNESCAPE, "%25" is not decoded.
    for (char c : {'"', '#', '%', '<', '>', '?', '\\', '^', '`', '{', '|', '}'}) {
        table[static_cast<size_t>(c)] = ESCAPE;
    }
    for (char c : {'-', '_', '~'}) {
        table[static_cast<size_t>(c)] = UNESCAPE;
    }
    for (char c = '0'; c <= '9'; ++c) {
        table[static_cast<size_t>(c)] = UNESCAPE;
    }
    for (char c = 'A'; c <= 'Z'; ++c) {
        table[static_cast<size_t>(c)] = UNESCAPE;
        table[static_cast<size_t>(c - 'A' + 'a')] = UNESCAPE;
    }
    // UNESCAPE is not needed here, because IsDot() recognizes "%2e" before the general escape
    // decoding is reached.
    table['.'] = SPECIAL;
    return table;
}

constexpr std::array<uint8_t, 0x100> kPathCharTable = BuildPathCharTable();

enum DotDisposition {
    NOT_DIRECTORY,  // a dot that is part of a segment name
    DIRECTORY_CUR,  // "."
    DIRECTORY_UP,  // ".."
};

// Length of the dot at spec[i]: 1 for ".", 3 for "%2e" or "%2E", else 0.
template <typename CHAR>
int IsDot(const CHAR* spec, int i, int end)
{
    if (spec[i] == '.') {
        return 1;
    }
    // The bound is tested before the two digits are read, so "%2" at the end of the input is no
    // dot.
    if (spec[i] == '%' && i + 3 <= end && spec[i + 1] == '2' && (spec[i + 2] == 'e' || spec[i + 2] == 'E')) {
        return 3;
    }
    return 0;
}

// Classifies what follows a dot that starts a segment; *consumed_len is
// the number of characters after the dot that belong to the segment.
template <typename CHAR>
DotDisposition ClassifyAfterDot(const CHAR* spec, int after_dot, int end, int* consumed_len)
{
    // A dot at the very end is still a directory: "/a/." becomes "/a/".
    if (after_dot == end) {
        *consumed_len = 0;
        return DIRECTORY_CUR;
    }
    // The slash is consumed along with the dot because the output already ends with one; writing
    // it too would turn "/a/./b" into "/a//b".
    if (IsURLSlash(spec[after_dot])) {
        *consumed_len = 1;
        return DIRECTORY_CUR;
    }
    const int second_dot_len = IsDot(spec, after_dot, end);
    if (second_dot_len > 0) {
        const int after_second = after_dot + second_dot_len;
        if (after_second == end) {
            *consumed_len = second_dot_len;
            return DIRECTORY_UP;
        }
        if (IsURLSlash(spec[after_second])) {
            *consumed_len = second_dot_len + 1;
            return DIRECTORY_UP;
        }
    }
    *consumed_len = 0;
    // Nothing is consumed, even after two dots. For "..b" the caller writes the first dot, and the
    // second no longer starts a segment, so it is copied as an ordinary one.
    return NOT_DIRECTORY;
}

// The output ends with "/": cuts it back to just after the previous "/",
// never before the path's first "/".
void BackUpToPreviousSlash(int path_begin_in_output, CanonOutput* output)
{
    // With "/a/b/" and a path begin of 0, i starts at 4, steps over the last slash, stops at 2 and
    // leaves "/a/". A bare "/" is left alone, which is how "/../a" becomes "/a".
    int i = output->length() - 1;
    if (i <= path_begin_in_output) {
        return;
    }
    i--;
    while (i > path_begin_in_output && output->at(i) != '/') {
        i--;
    }
    output->set_length(i + 1);
}

// After a decoded character X right behind an invalid "%" (last_invalid_percent),
// makes sure "%" and the characters after it cannot read as an escape on a
// later pass: "%" becomes "%25" when the two characters after it are hex.
template <typename CHAR>
void ProtectNestedEscape(
    const CHAR* spec, int next_input_index, int input_end, int last_invalid_percent, CanonOutput* output)
{
    const int length = output->length();
    // Reached when the invalid "%" lies too far back to form an escape with the new character, or
    // when there has been none yet.
    if (last_invalid_percent < length - 3) {
        return;
    }
    const char decoded = output->at(length - 1);
    if (last_invalid_percent == length - 2) {
        // Output ends with "%X": the next input character completes it.
        if (next_input_index >= input_end || !IsHexChar(decoded) || !IsHexChar(spec[next_input_index])) {
            return;
        }
        // In "/%%411" the output is "/%A" with '1' still to come. It is rewritten to "/%25A", and
        // the loop then adds the '1', giving "/%25A1".
        output->set(last_invalid_percent + 1, '2');
        output->push_back('5');
        output->push_back(decoded);
        return;
    }
    // Output ends with "%YX".
    if (!IsHexChar(output->at(last_invalid_percent + 1)) || !IsHexChar(decoded)) {
        return;
    }
    // In "/%2%30" the output is "/%20" at this point, which would read as an escaped space. Saving
    // '2' before it is overwritten gives "/%2520".
    const char first = output->at(last_invalid_percent + 1);
    output->set(last_invalid_percent + 1, '2');
    output->set(last_invalid_percent + 2, '5');
    output->push_back(first);
    output->push_back(decoded);
}

template <typename CHAR>
bool DoPartialPath(const CHAR* spec, const Component& path, int path_begin_in_output, CanonOutput* output)
{
    using UCHAR = std::make_unsigned_t<CHAR>;
    const int end = path.end();
    // Lies far below any output position, so ProtectNestedEscape() returns at once until an
    // invalid "%" has been recorded.
    int last_invalid_percent = INT_MIN;
    bool success = true;

    for (int i = path.begin; i < end; i++) {
        const UCHAR uch = static_cast<UCHAR>(spec[i]);
        // Wide characters from 0x80 up must branch off before the cast to one byte: U+012E would
        // be cut to 0x2E and taken for a dot. Narrow bytes in that range go through the table
        // instead and are escaped one by one, without a UTF-8 check.
        if (sizeof(CHAR) > 1 && uch >= 0x80) {
            uint32_t code_point;
            success &= ReadUTFChar(spec, &i, end, &code_point);
            AppendUTF8EscapedValue(code_point, output);
            continue;
        }

        const auto out_ch = static_cast<unsigned char>(uch);
        const uint8_t flags = kPathCharTable[out_ch];
        if (!(flags & SPECIAL)) {
            output->push_back(static_cast<char>(out_ch));
            continue;
        }

        // This has to precede the general escaping, since the table marks a backslash as ESCAPE.
        // The slash written here also lets a following dot start a segment.
        if (out_ch == '\\') {
            output->push_back('/');
            continue;
        }

        const int dot_len = IsDot(spec, i, end);
        if (dot_len > 0) {
            // The output is examined, not the input, so a converted backslash or a base path
            // written earlier counts as well. The length test keeps the check from looking at text
            // before the path.
            const bool starts_segment =
                output->length() > path_begin_in_output && output->at(output->length() - 1) == '/';
            if (!starts_segment) {
                output->push_back('.');
                // The loop's i++ supplies the last step. An escaped dot comes out plain: "/a%2eb"
                // becomes "/a.b".
                i += dot_len - 1;
                continue;
            }
            int consumed_len;
            switch (ClassifyAfterDot(spec, i + dot_len, end, &consumed_len)) {
            case NOT_DIRECTORY:
                output->push_back('.');
                break;
            case DIRECTORY_CUR:
                break;
            case DIRECTORY_UP:
                BackUpToPreviousSlash(path_begin_in_output, output);
                break;
            }
            // For "/a/%2E%2e/b" i is 3, dot_len is 3 and consumed_len is 4, so i becomes 9 and the
            // loop goes on at 'b'.
            i += dot_len + consumed_len - 1;
            continue;
        }

        if (out_ch == '%') {
            unsigned char unescaped;
            if (DecodeEscaped(spec, &i, end, &unescaped)) {
                const uint8_t unescaped_flags = kPathCharTable[unescaped];
                if (unescaped_flags & UNESCAPE) {
                    output->push_back(static_cast<char>(unescaped));
                    ProtectNestedEscape(spec, i + 1, end, last_invalid_percent, output);
                } else {
                    output->push_back('%');
                    // DecodeEscaped() has left i on the second hex digit. The digits are copied
                    // from the input, so their case survives: "%3f" stays "%3f".
                    output->push_back(static_cast<char>(spec[i - 1]));
                    output->push_back(static_cast<char>(spec[i]));
                    if ((unescaped_flags & INVALID) == INVALID) {
                        success = false;
                    }
                }
            } else {
                // The position is taken before the push, so it is the index of the "%" itself. The
                // sign stays bare unless a later decoded character would complete an escape.
                last_invalid_percent = output->length();
                output->push_back('%');
            }
            continue;
        }

        AppendEscapedChar(out_ch, output);
        if ((flags & INVALID) == INVALID) {
            success = false;
        }
    }
    return success;
}

// An empty and an absent path both become "/", so out_path is present in either case. A leading
// backslash counts as a slash here and is converted by DoPartialPath(), so no second "/" is added.
template <typename CHAR>
bool DoPath(const CHAR* spec, const Component& path, CanonOutput* output, Component* out_path)
{
    bool success = true;
    out_path->begin = output->length();
    if (path.len > 0) {
        if (!IsURLSlash(spec[path.begin])) {
            output->push_back('/');
        }
        success = DoPartialPath(spec, path, out_path->begin, output);
    } else {
        output->push_back('/');
    }
    out_path->len = output->length() - out_path->begin;
    return success;
}

}  // namespace

bool CanonicalizePath(const char* spec, const Component& path, CanonOutput* output, Component* out_path)
{
    return DoPath(spec, path, output, out_path);
}

bool CanonicalizePath(const wchar_t* spec, const Component& path, CanonOutput* output, Component* out_path)
{
    return DoPath(spec, path, output, out_path);
}

// A dot at the start of the appended text is treated as a segment only if the output already ends
// with "/".
bool CanonicalizePartialPath(const char* spec, const Component& path, int path_begin_in_output, CanonOutput* output)
{
    return DoPartialPath(spec, path, path_begin_in_output, output);
}

bool CanonicalizePartialPath(const wchar_t* spec, const Component& path, int path_begin_in_output, CanonOutput* output)
{
    return DoPartialPath(spec, path, path_begin_in_output, output);
}

}  // namespace url
