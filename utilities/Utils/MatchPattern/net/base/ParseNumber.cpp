/*
 * Turns decimal text into 32-bit and 64-bit integers and tells malformed text from numbers out of
 * range. The four public parsers differ only in type, converter and whether "-" is allowed;
 * ParseIntHelper does the work and keeps no state.
 */
#include "Utils/MatchPattern/net/base/ParseNumber.h"

#include "Utils/MatchPattern/base/strings/StringNumberConversions.h"

namespace net {
namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The text after an optional leading "-" is digits only, and there is one.
bool IsNumberText(base::StringPiece input, bool allow_negative)
{
    // The piece is passed by value, so dropping the sign here does not change the caller's view.
    if (allow_negative && !input.empty() && input[0] == '-') {
        input.remove_prefix(1);
    }
    if (input.empty()) {
        return false;
    }
    for (char c : input) {
        if (!IsDigit(c)) {
            return false;
        }
    }
    return true;
}

void SetError(ParseIntError error, ParseIntError* optional_error)
{
    if (optional_error != nullptr) {
        *optional_error = error;
    }
}

template <typename T, typename Converter>
bool ParseIntHelper(
    base::StringPiece input, bool allow_negative, Converter convert, T* output, ParseIntError* optional_error)
{
    // The first character is tested before converting, so " 1" and "+1" are refused whatever the
    // converter would accept.
    if (input.empty() || !(IsDigit(input[0]) || (allow_negative && input[0] == '-'))) {
        SetError(ParseIntError::FAILED_PARSE, optional_error);
        return false;
    }
    // The converter writes to a local, which keeps the caller's output unchanged on failure.
    T result;
    // The converter only says that it failed, so the text is looked at again: well-formed digits
    // must have been out of range, and the sign gives the direction. 99999999999a is a parse error
    // although its digits alone would overflow.
    if (!convert(input, &result)) {
        if (!IsNumberText(input, allow_negative)) {
            SetError(ParseIntError::FAILED_PARSE, optional_error);
        } else {
            SetError(
                input[0] == '-' ? ParseIntError::FAILED_UNDERFLOW : ParseIntError::FAILED_OVERFLOW, optional_error);
        }
        return false;
    }
    *output = result;
    return true;
}

bool AllowsNegative(ParseIntFormat format)
{
    return format != ParseIntFormat::NON_NEGATIVE;
}

}  // namespace

bool ParseInt32(base::StringPiece input, ParseIntFormat format, int32_t* output, ParseIntError* optional_error)
{
    return ParseIntHelper<int32_t>(
        input, AllowsNegative(format), [](base::StringPiece s, int32_t* v) { return base::StringToInt(s, v); }, output,
        optional_error);
}

bool ParseInt64(base::StringPiece input, ParseIntFormat format, int64_t* output, ParseIntError* optional_error)
{
    return ParseIntHelper<int64_t>(
        input, AllowsNegative(format), [](base::StringPiece s, int64_t* v) { return base::StringToInt64(s, v); },
        output, optional_error);
}

// With "-" not allowed, "-1" is a parse error and underflow cannot be reported.
bool ParseUint32(base::StringPiece input, uint32_t* output, ParseIntError* optional_error)
{
    return ParseIntHelper<uint32_t>(
        input, false, [](base::StringPiece s, uint32_t* v) { return base::StringToUint(s, v); }, output,
        optional_error);
}

bool ParseUint64(base::StringPiece input, uint64_t* output, ParseIntError* optional_error)
{
    return ParseIntHelper<uint64_t>(
        input, false, [](base::StringPiece s, uint64_t* v) { return base::StringToUint64(s, v); }, output,
        optional_error);
}

}  // namespace net
