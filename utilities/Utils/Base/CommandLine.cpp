#include "Utils/Base/CommandLine.h"

#include <algorithm>
#include <memory>

#include "Utils/Assert/QelAsserts.h"

namespace Base {

namespace {

std::unique_ptr<CommandLine>& ProcessCommandLine()
{
    static std::unique_ptr<CommandLine> g_forCurrentProcess;
    return g_forCurrentProcess;
}

bool NeedsQuotes(const std::wstring& token)
{
    return token.empty() || token.find_first_of(L"\t\n\v \"") != std::wstring::npos;
}

std::wstring Quoted(const std::wstring& token)
{
    std::wstring out = L"\"";
    for (size_t i = 0; i < token.size();) {
        size_t backslashes = 0;
        while (i < token.size() && token[i] == L'\\') {
            ++backslashes;
            ++i;
        }
        if (i == token.size()) {
            out.append(backslashes * 2, L'\\');
        } else if (token[i] == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
            out.push_back(L'"');
            ++i;
        } else {
            out.append(backslashes, L'\\');
            out.push_back(token[i]);
            ++i;
        }
    }
    out.push_back(L'"');
    return out;
}

}  // namespace

CommandLine::CommandLine(Tokens tokens) : m_tokens(std::move(tokens)) { }

CommandLine CommandLine::FromTokens(const Tokens& tokens)
{
    return CommandLine(tokens);
}

CommandLine CommandLine::FromBinaryAndArgs(const FilePath& program, const Tokens& args)
{
    Tokens tokens{program.AsWString()};
    tokens.insert(tokens.end(), args.begin(), args.end());
    return CommandLine(std::move(tokens));
}

void CommandLine::SetForCurrentProcess(const CommandLine& commandLine)
{
    std::unique_ptr<CommandLine>& g_forCurrentProcess = ProcessCommandLine();
    QEL_ASSERT(g_forCurrentProcess == nullptr);
    g_forCurrentProcess = std::make_unique<CommandLine>(commandLine);
}

void CommandLine::ResetForCurrentProcessForTesting()
{
    ProcessCommandLine().reset();
}

const CommandLine* CommandLine::ForCurrentProcess()
{
    const std::unique_ptr<CommandLine>& g_forCurrentProcess = ProcessCommandLine();
    QEL_ASSERT(g_forCurrentProcess);
    return g_forCurrentProcess.get();
}

CommandLine::Tokens CommandLine::AsTokens(WithBinary withBinary) const
{
    if (withBinary == WithBinary::No && !m_tokens.empty()) {
        return Tokens(m_tokens.begin() + 1, m_tokens.end());
    }
    return m_tokens;
}

FilePath CommandLine::GetBinary() const
{
    QEL_ASSERT(!m_tokens.empty());
    return m_tokens.empty() ? FilePath() : FilePath::FromWString(m_tokens.front());
}

bool CommandLine::HasSwitch(const std::wstring& text) const
{
    return std::find(m_tokens.begin(), m_tokens.end(), text) != m_tokens.end();
}

std::optional<std::wstring> CommandLine::GetSwitchValue(const std::wstring& name) const
{
    Tokens values = GetSwitchValues(name);
    if (values.empty()) {
        return std::nullopt;
    }
    return values.front();
}

CommandLine::Tokens CommandLine::GetSwitchValues(const std::wstring& name) const
{
    const std::wstring prefix = name + L'=';
    Tokens values;
    for (size_t i = 0; i < m_tokens.size(); ++i) {
        const std::wstring& token = m_tokens[i];
        if (token.compare(0, prefix.size(), prefix) == 0) {
            values.push_back(token.substr(prefix.size()));
        } else if (token == name && token.compare(0, 2, L"--") == 0 && i + 1 < m_tokens.size()) {
            values.push_back(m_tokens[i + 1]);
        }
    }
    return values;
}

std::wstring CommandLine::AsString(WithBinary withBinary, bool raw) const
{
    std::wstring text;
    bool first = true;
    for (const std::wstring& token : AsTokens(withBinary)) {
        if (!first) {
            text += L' ';
        }
        first = false;
        text += raw || !NeedsQuotes(token) ? token : Quoted(token);
    }
    return text;
}

bool CommandLine::AppendSwitch(const std::wstring& token)
{
    if (HasSwitch(token)) {
        return false;
    }
    m_tokens.push_back(token);
    return true;
}

bool CommandLine::AppendSwitchWithValue(const std::wstring& name, const std::wstring& value)
{
    if (GetSwitchValue(name)) {
        return false;
    }
    return AppendSwitch(name + L'=' + value);
}

bool CommandLine::AppendSwitchWithQuotedValue(const std::wstring& name, const std::wstring& value)
{
    const bool quoted = !value.empty() && value.front() == L'"' && value.back() == L'"';
    return AppendSwitchWithValue(name, quoted ? value : L'"' + value + L'"');
}

void CommandLine::RemoveSwitch(const std::wstring& prefix)
{
    std::erase_if(m_tokens, [&](const std::wstring& token) { return token.compare(0, prefix.size(), prefix) == 0; });
}

}  // namespace Base
