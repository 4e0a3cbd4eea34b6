#include "Utils/Application/ApplicationCommandLine.h"

#include <wordexp.h>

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
    wordexp_t words{};
    const int result = wordexp(base::WideToUTF8(text).c_str(), &words, WRDE_NOCMD);
    if (result != 0) {
        wordfree(&words);
        return util::MakeError("Failed to parse command line: Error " + std::to_string(result));
    }
    Base::CommandLine::Tokens tokens;
    for (size_t index = 0; index < words.we_wordc; ++index) {
        tokens.push_back(base::UTF8ToWide(words.we_wordv[index]));
    }
    wordfree(&words);
    return Base::CommandLine(tokens);
}

}  // namespace Utils::Application
