#pragma once

// Strict parsing of decimal integers that must begin with a digit (or with
// "-" where negative numbers are allowed): no white space, no "+". On failure
// the output is left alone and the error, when asked for, says why.

#include "Utils/MatchPattern/base/strings/StringPiece.h"

#include <cstdint>

namespace net {

enum class ParseIntFormat {
    NON_NEGATIVE = 0,
    OPTIONALLY_NEGATIVE = 1,
};

enum class ParseIntError {
    FAILED_OVERFLOW = 0,
    FAILED_UNDERFLOW = 1,
    FAILED_PARSE = 2,
};

bool ParseInt32(base::StringPiece input, ParseIntFormat format, int32_t* output, ParseIntError* optional_error);
bool ParseInt64(base::StringPiece input, ParseIntFormat format, int64_t* output, ParseIntError* optional_error);
bool ParseUint32(base::StringPiece input, uint32_t* output, ParseIntError* optional_error);
bool ParseUint64(base::StringPiece input, uint64_t* output, ParseIntError* optional_error);

}  // namespace net
