#pragma once

// Runtime-argument strings from app manifests and command lines, such as
// --a=1 --name value --flag "--quoted=x y", turned into a map from the
// lower-cased argument name (with its leading "--") to its value. Values are
// expanded like shell words (Utils::Environment::ArgumentValuesExpander, one
// for the text: $NAME, ${NAME} and a leading "~", read from the environment
// and never written to it, each value within one argument's bound and all of
// them within one bound for the text; a value the expansion refuses, such as
// one with any other "$" form, a command substitution, an unbalanced quote or
// a result beyond the bounds, is kept as written) and lose surrounding
// quotes. Malformed parts become flags, empty values or raw values. Every
// pass over a text costs time in proportion to its length; an outside text
// is bounded as it enters (BoundArgumentsText), before the program appends
// its own switches to it.

#include <cstddef>
#include <string>
#include <unordered_map>

#include "Utils/Base/Environment.h"

namespace Utils::Process {

// The most characters one outside text of arguments (a manifest's, the
// command line's, the registry's) may have; a longer one gives no argument
// at all (and an ERROR record). What a text gives goes onto the
// runtime's command line, and Linux takes at most ARG_MAX for a new
// program's arguments and environment together: 2 MiB under the default
// 8 MiB stack limit, where each character takes at least one byte. A text
// longer than that whole room is no runtime's switches, and the bound keeps
// the cost of reading one text small.
inline constexpr std::size_t kMaxArgumentsTextSize = 2 * 1024 * 1024;

class ProcessUtils {
public:
    using ArgumentMap = std::unordered_map<std::wstring, std::wstring>;

    // variables: which variables the values read; a manifest's text (the
    // default) reads HOME alone, text the person or an administrator wrote
    // reads them all.
    static ArgumentMap ParseArgumentsString(
        const std::wstring& text, Utils::Environment::Variables variables = Utils::Environment::Variables::HomeOnly);
};

// Every outside text of arguments passes here as it enters, before anything
// is appended to it: a text of at most kMaxArgumentsTextSize characters
// stays and answers true; a longer one is emptied, with an ERROR record, and
// answers false. So the switches the program appends to a text never count
// against its bound.
bool BoundArgumentsText(std::wstring* text);

// When the text begins and ends with a double quote, removes both and
// answers true (a lone double quote becomes empty); otherwise false. A null
// text answers false.
bool RemoveSurroundingQuotes(std::wstring* text);

// Removes every run of backslashes that stands directly before a double
// quote: a\\\"b becomes a"b; a backslash before anything else, or at the
// end, stays. One pass over the text.
void RemoveEscapedQuotes(std::wstring* text);

}  // namespace Utils::Process
