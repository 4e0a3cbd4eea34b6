/*
 * Builds a CommandLine from wide tokens that start out as UTF-8 words, taken from the process
 * arguments or split from a text. The text is converted to UTF-8 for the splitter, and its words
 * are widened again one by one.
 */
#include "Utils/Application/ApplicationCommandLine.h"

#include <string>
#include <vector>

#include "Utils/Base/Environment.h"
#include "Utils/Base/TextConversions.h"
#include "platform/App/ProcessArguments.h"

namespace Utils::Application {

Base::CommandLine CommandLineFromProcessArguments()
{
    Base::CommandLine::Tokens tokens;
    for (const std::string& argument : Platform::CurrentProcessArguments()) {
        tokens.push_back(base::UTF8ToWide(argument));
    }
    return Base::CommandLine(tokens);
}

util::ValueOrError<Base::CommandLine> CommandLineFromString(const std::wstring& text)
{
    const auto words = Utils::Environment::SplitShellWords(base::WideToUTF8(text), Utils::Environment::Variables::All);
    if (words.has_error()) {
        return util::MakeError(
            "Failed to parse command line: Error " + std::to_string(static_cast<int>(words.get_error())));
    }
    // Reached only when the whole split succeeded, so a refused text never yields a partial
    // command line.
    Base::CommandLine::Tokens tokens;
    for (const std::string& word : words.get_value()) {
        tokens.push_back(base::UTF8ToWide(word));
    }
    return Base::CommandLine(tokens);
}

}  // namespace Utils::Application
