#pragma once

// Runtime-argument strings from app manifests and command lines, such as
// --a=1 --name value --flag "--quoted=x y", turned into a map from the
// lower-cased argument name (with its leading "--") to its value. Values are
// expanded like shell words (ExpandEnvironmentVariables: $NAME, ${NAME} and a
// leading "~", read from the environment and never written to it; a value
// with any other "$" form, a command substitution or an unbalanced quote is
// kept as written) and lose surrounding quotes. Malformed parts become
// flags, empty values or raw values; nothing fails.

#include <string>
#include <unordered_map>

namespace Utils::Process {

class ProcessUtils {
public:
    using ArgumentMap = std::unordered_map<std::wstring, std::wstring>;

    static ArgumentMap ParseArgumentsString(const std::wstring& text);
};

// When the text begins and ends with a double quote, removes both and
// answers true (a lone double quote becomes empty); otherwise false. A null
// text answers false.
bool RemoveSurroundingQuotes(std::wstring* text);

}  // namespace Utils::Process
