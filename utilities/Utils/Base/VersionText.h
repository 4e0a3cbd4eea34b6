#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Utils/Base/value_or_error.h"

// The text rules shared by fixed versions and version patterns.
namespace Base::VersionText {

// The parts between the "." characters, exactly as written (white space and
// empty parts kept). Fails with "Expected 4 numbers, got <n>" unless there
// are four; the empty text has no parts.
util::ValueOrError<std::vector<std::string>> SplitIntoFourParts(const std::string& text);

// An optional "+" and decimal digits, at most 4294967295, nothing else.
// Fails with "Unable to parse number: '<part>'".
util::ValueOrError<uint32_t> ParseNumber(const std::string& part);

}  // namespace Base::VersionText
