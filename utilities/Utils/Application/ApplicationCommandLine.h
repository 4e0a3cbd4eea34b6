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

// The text split into tokens the way the shell splits words: quoting,
// variables, "~" and file-name patterns are expanded; command substitution
// ("$(...)", backquotes) is refused. A refused or failed expansion answers
// "Failed to parse command line: Error <wordexp's result>". Text that is not
// valid Unicode is read with each bad element replaced by U+FFFD.
util::ValueOrError<Base::CommandLine> CommandLineFromString(const std::wstring& text);

}  // namespace Utils::Application
