/*
 * Turns a command line into the argument list of a delegation message and back.
 * ParseDelegationCommandLine reads the whole message and yields a child's command line, while
 * ArgsValueToCommandLine takes only the list and yields a CommandLineInfo with the program path
 * kept. Both check each token for valid Unicode before using it; the first hands its error to the
 * caller, the second logs it and returns nullopt.
 */
#include "Delegation/DelegationCommandLine.h"

#include "Delegation/DelegationMessage.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/Base/ValueStencil.h"
#include "Utils/Log/QelLog.h"

namespace Delegation {

namespace {

// What the UTF-8 conversion reports for text that is not valid Unicode.
constexpr const char* kConversionError = "wstring_convert: to_bytes error";

}  // namespace

util::ValueOrError<Base::CommandLine> ParseDelegationCommandLine(const std::wstring& text)
{
    auto message = ParseDelegationMessage(text);
    if (message.has_error()) {
        return util::MakeError(message.get_error());
    }
    using Options = Base::ValueDictStencil::Options;
    Base::ValueDictStencil stencil;
    stencil.RequireString(L"sessionId", Options().MustExist().CannotBeNull())
        .RequireString(L"parentSource", Options().MustExist().CannotBeNull())
        .RequireArray(L"args", Options().MustExist().CannotBeNull(),
            Base::ValueListStencil().RequireElementsType(Base::QelValue::Type::STRING))
        .For(message.get_value().GetPayload().AsDict());
    if (const auto valid = stencil.Validate(); valid.has_error()) {
        return util::MakeError("Failed to read delegation message: " + valid.get_error());
    }

    Base::CommandLine::Tokens tokens;
    const Base::ValueListStencil args = stencil.GetArray(L"args");
    for (const Base::QelValue& argument : args.raw()) {
        // Validate has already required each element to be a string, so the type is not tested
        // again here.
        const std::wstring& token = argument.GetWString();
        if (!base::IsWideStringValid(token)) {
            return util::MakeError(
                std::string("Command line argument failed to convert to string: ") + kConversionError);
        }
        tokens.push_back(token);
    }
    // FromTokens treats the first token as the program, and leaving it out moves the next one into
    // its place. With args {"/a/CorvaneQEL", "--session-id=t"} and the message values "p" and "s",
    // the result is {"--session-id=t", "--parent-source=p"}: the given session id wins over "s".
    Base::CommandLine commandLine(Base::CommandLine::FromTokens(tokens).AsTokens(Base::CommandLine::WithBinary::No));
    commandLine.AppendSwitchWithValue(L"--parent-source", stencil.GetString(L"parentSource"));
    commandLine.AppendSwitchWithValue(L"--session-id", stencil.GetString(L"sessionId"));
    return commandLine;
}

Base::QelValue CommandLineToArgsValue(const ICommandLineInfo& commandLine)
{
    Base::QelValue::List args;
    for (const std::wstring& token : commandLine.GetArgv()) {
        args.Append(Base::QelValue(token));
    }
    return Base::QelValue(std::move(args));
}

std::optional<CommandLineInfo> ArgsValueToCommandLine(const Base::QelValue& args, const std::wstring& parentSource)
{
    const Base::QelValue::List* list = args.GetIfList();
    if (list == nullptr) {
        QEL_LOG(ERROR, "VERBOSE") << "Delegated command line args are not an array.";
        return std::nullopt;
    }
    // Collected first so that one bad token rejects the whole list; no CommandLineInfo is built
    // from a part of it.
    Base::CommandLine::Tokens tokens;
    for (const Base::QelValue& argument : *list) {
        const std::wstring* token = argument.GetIfString();
        if (token == nullptr) {
            QEL_LOG(ERROR, "VERBOSE") << "Delegated command line arg was not a string.";
            return std::nullopt;
        }
        if (!base::IsWideStringValid(*token)) {
            QEL_LOG(ERROR, "VERBOSE") << "Delegated command line failed to convert from wstring to string: "
                                      << kConversionError;
            return std::nullopt;
        }
        tokens.push_back(*token);
    }
    return CommandLineInfo(Base::CommandLine::FromTokens(tokens), parentSource);
}

}  // namespace Delegation
