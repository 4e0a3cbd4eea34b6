#pragma once

// Whole-text wildcard matching: '*' matches any run of characters, '?' at
// most one character, and a backslash makes the next pattern character
// literal. Matching is exact and by characters: narrow text is read as
// UTF-8, wide text as UTF-16 units (a surrogate pair is one character). An
// ill-formed character in the pattern never matches anything. No
// allocation; the worst case is text length times literal-run length.

#include "Utils/MatchPattern/base/strings/StringPiece.h"

namespace base {

bool MatchPattern(StringPiece eval, StringPiece pattern);
bool MatchPattern(StringPiece16 eval, StringPiece16 pattern);

}  // namespace base
