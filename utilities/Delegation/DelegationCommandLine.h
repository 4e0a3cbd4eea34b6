#pragma once

// The command line carried by a delegation message ("args": every token of
// the sender's command line, its program path first) and back.

#include <optional>
#include <string>

#include "Utils/Base/CommandLine.h"
#include "Utils/Base/QelValue.h"
#include "Utils/Base/value_or_error.h"
#include "Utils/CommandLine/CommandLineInfo.h"
#include "Utils/CommandLine/ICommandLineInfo.h"

namespace Delegation {

// The command line a child copy is started with for the message: the
// delegated arguments without the sender's program path (the first argument
// takes its place), then "--parent-source=" and "--session-id=" with the
// message's values unless the arguments already give those switches a
// value. Fails when the text is no bus message, when "args", "parentSource"
// or "sessionId" are missing or of another type, or when an argument is not
// valid Unicode.
util::ValueOrError<Base::CommandLine> ParseDelegationCommandLine(const std::wstring& text);
// Every token of the command line, the program path first, as a list of
// texts.
Base::QelValue CommandLineToArgsValue(const ICommandLineInfo& commandLine);
// The parsed command line of the tokens in args (the program path first);
// none, after an ERROR record, when args is not a list of valid texts.
std::optional<CommandLineInfo> ArgsValueToCommandLine(const Base::QelValue& args, const std::wstring& parentSource);

}  // namespace Delegation
