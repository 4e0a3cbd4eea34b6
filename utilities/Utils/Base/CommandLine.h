#pragma once

// A command line as a list of wide-text tokens, token 0 being the program to
// run and the rest its arguments exactly as given (no splitting at '=', no
// unquoting). It finds, adds and removes tokens by text and knows nothing of
// particular switches.
//
// A switch is a token beginning with "--"; a valued switch is one token
// "--name=value" or the name followed by the value as the next token. Names
// are always given with their leading "--".

#include <optional>
#include <string>
#include <vector>

#include "Utils/Base/FilePath.h"

namespace Base {

class CommandLine {
public:
    using Tokens = std::vector<std::wstring>;

    enum class WithBinary { Yes = 0, No = 1 };

    CommandLine() = default;
    explicit CommandLine(Tokens tokens);

    // The first token must be the program path.
    static CommandLine FromTokens(const Tokens& tokens);
    static CommandLine FromBinaryAndArgs(const FilePath& program, const Tokens& args);

    // The command line of this process, set once at start-up. A second call
    // is reported as an assertion and replaces the first.
    static void SetForCurrentProcess(const CommandLine& commandLine);
    // Null, after an assertion report, until it has been set.
    static const CommandLine* ForCurrentProcess();
    // Tests only: forgets the command line set, so it may be set again
    // without a report.
    static void ResetForCurrentProcessForTesting();

    Tokens AsTokens(WithBinary withBinary) const;
    FilePath GetBinary() const;
    // Whether some token, token 0 included, equals the text exactly.
    bool HasSwitch(const std::wstring& text) const;
    // The first value of the switch in either form, or every value in token
    // order. After a bare name the next token is its value whatever it looks
    // like, and it is still examined as a token of its own.
    std::optional<std::wstring> GetSwitchValue(const std::wstring& name) const;
    Tokens GetSwitchValues(const std::wstring& name) const;
    // The tokens joined by single spaces. Unless raw, a token that is empty or
    // holds white space or a double quote is written in double quotes, with
    // backslashes doubled before a double quote and at the end of the token.
    std::wstring AsString(WithBinary withBinary, bool raw) const;

    // Appends the token unless an identical one is present; whether it did.
    bool AppendSwitch(const std::wstring& token);
    // Appends "name=value" unless the switch already has a value; whether it
    // did.
    bool AppendSwitchWithValue(const std::wstring& name, const std::wstring& value);
    // The same with the value in double quotes unless it already starts and
    // ends with one.
    bool AppendSwitchWithQuotedValue(const std::wstring& name, const std::wstring& value);
    // Removes every token beginning with the text (all of them for the empty
    // text); a value that followed a removed bare name stays.
    void RemoveSwitch(const std::wstring& prefix);

private:
    Tokens m_tokens;
};

}  // namespace Base
