#pragma once

// The two ways the program builds a command line of its own: from the
// arguments this process was started with, and from one text. Both may be
// called from any thread and never throw.

#include <string>

#include "Utils/Base/CommandLine.h"
#include "Utils/Base/value_or_error.h"

namespace Utils::Application {

// The arguments this process was started with, the program first, in order
// and with none left out (bare links included). Valid before main runs. An
// argument that is not UTF-8 comes with each undecodable piece replaced by
// U+FFFD.
Base::CommandLine CommandLineFromProcessArguments();

// The text split into tokens the way the shell splits words, read as
// Utils::Environment::SplitShellWords reads it with every variable: quotes,
// backslashes, line continuations, $NAME, ${NAME} and a leading "~" are
// taken in; file-name patterns stay as they are, and nothing is run or
// assigned. A refused text answers "Failed to parse command line: Error
// <code>", the code being that of the refusal
// (Utils::Environment::ShellWordsError: 4 for command substitution, "$(...)"
// or backquotes; 5 for unbalanced quotes and "$" forms other than $NAME and
// ${NAME}; 2 for unquoted characters that end a shell command; 1 for tokens
// beyond the bounds of one argument or of their sum). Text that is not valid
// Unicode is read with each bad element replaced by U+FFFD.
util::ValueOrError<Base::CommandLine> CommandLineFromString(const std::wstring& text);

}  // namespace Utils::Application
