#include "Utils/Process/ProcessUtils.h"

#include "Utils/Base/Environment.h"
#include "Utils/Base/StringUtil.h"
#include "Utils/Log/QelLog.h"

namespace Utils::Process {

namespace {

// A blank, an optional double quote and "--": where the next argument starts.
constexpr const wchar_t* kArgumentStart = L" \"?--";
constexpr const wchar_t* kSwitchPrefix = L"--";

// Every backslash run directly before a double quote disappears.
void RemoveEscapedQuotes(std::wstring* value)
{
    for (std::size_t found = value->find(L"\\\""); found != std::wstring::npos; found = value->find(L"\\\"")) {
        value->erase(found, 1);
    }
}

std::wstring CleanValue(std::wstring value, Utils::Environment::ArgumentValuesExpander* expander)
{
    expander->Expand(&value);
    RemoveSurroundingQuotes(&value);
    RemoveEscapedQuotes(&value);
    return value;
}

void AddPart(
    std::wstring part, Utils::Environment::ArgumentValuesExpander* expander, ProcessUtils::ArgumentMap* arguments)
{
    part = TrimWhitespace(part, TrimPositions::TRIM_ALL);
    const bool quoted = RemoveSurroundingQuotes(&part);
    if (!StartsWith(part, kSwitchPrefix, CompareCase::SENSITIVE)) {
        part = kSwitchPrefix + part;
    }
    std::size_t split = part.find(L'=');
    if (split == std::wstring::npos) {
        if (quoted) {
            return;
        }
        split = part.find(L' ');
    }
    if (split == std::wstring::npos) {
        (*arguments)[ToLower(part)] = std::wstring();
        return;
    }
    const std::wstring rest = part.substr(split + 1);
    (*arguments)[ToLower(part.substr(0, split))] = rest.empty() ? rest : CleanValue(rest, expander);
}

}  // namespace

ProcessUtils::ArgumentMap ProcessUtils::ParseArgumentsString(
    const std::wstring& text, Utils::Environment::Variables variables)
{
    ArgumentMap arguments;
    if (text.empty()) {
        return arguments;
    }
    const auto parts = SplitRegex(text, kArgumentStart);
    if (parts.has_error()) {
        QEL_LOG(ERROR, "PROCESS_UTILS") << "Failed to parse Runtime arguments: " << parts.get_error();
        return arguments;
    }
    Utils::Environment::ArgumentValuesExpander expander(variables);
    for (const std::wstring& part : parts.get_value()) {
        AddPart(part, &expander, &arguments);
    }
    return arguments;
}

bool RemoveSurroundingQuotes(std::wstring* text)
{
    if (text == nullptr || text->empty() || text->front() != L'"' || text->back() != L'"') {
        return false;
    }
    text->pop_back();
    if (!text->empty()) {
        text->erase(0, 1);
    }
    return true;
}

}  // namespace Utils::Process
