/*
 * Turns a text of runtime arguments into a map: the text is cut where a new switch starts, each
 * part is split into a name and a value, and the value is expanded and stripped of quotes. One
 * expander serves the whole text, so its values draw on one shared bound. The quote helpers change
 * the string they are given in place.
 */
#include "Utils/Process/ProcessUtils.h"

#include "Utils/Base/Environment.h"
#include "Utils/Base/StringUtil.h"
#include "Utils/Log/QelLog.h"

namespace Utils::Process {

namespace {

// A blank, an optional double quote and "--": where the next argument starts.
constexpr const wchar_t* kArgumentStart = L" \"?--";
constexpr const wchar_t* kSwitchPrefix = L"--";

std::wstring CleanValue(std::wstring value, Utils::Environment::ArgumentValuesExpander* expander)
{
    // Expansion must see the quotes as written, so it runs before the two steps that remove them.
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
    // The split takes the dashes with it, so "--a=1 --b=2" arrives as "--a=1" and "b=2", and the
    // prefix is put back here.
    if (!StartsWith(part, kSwitchPrefix, CompareCase::SENSITIVE)) {
        part = kSwitchPrefix + part;
    }
    std::size_t split = part.find(L'=');
    if (split == std::wstring::npos) {
        // A fully quoted part without "=" is dropped: "--flag" in quotes gives no entry.
        if (quoted) {
            return;
        }
        split = part.find(L' ');
    }
    if (split == std::wstring::npos) {
        (*arguments)[ToLower(part)] = std::wstring();
        return;
    }
    // Names that differ only in case are one key, and the later part wins: "--A=x --a=y" leaves
    // "--a" with "y".
    std::wstring name = ToLower(part.substr(0, split));
    // The value keeps the part's room rather than a copy of it.
    part.erase(0, split + 1);
    (*arguments)[std::move(name)] = part.empty() ? std::wstring() : CleanValue(std::move(part), expander);
}

}  // namespace

ProcessUtils::ArgumentMap ProcessUtils::ParseArgumentsString(
    const std::wstring& text, Utils::Environment::Variables variables)
{
    ArgumentMap arguments;
    if (text.empty()) {
        return arguments;
    }
    auto parts = SplitRegex(text, kArgumentStart);
    if (parts.has_error()) {
        QEL_LOG(ERROR, "PROCESS_UTILS") << "Failed to parse Runtime arguments: " << parts.get_error();
        return arguments;
    }
    Utils::Environment::ArgumentValuesExpander expander(variables);
    for (std::wstring& part : parts.get_value()) {
        AddPart(std::move(part), &expander, &arguments);
    }
    return arguments;
}

bool BoundArgumentsText(std::wstring* text)
{
    if (text->size() <= kMaxArgumentsTextSize) {
        return true;
    }
    QEL_LOG(ERROR, "PROCESS_UTILS") << "Failed to parse Runtime arguments: the text has " << text->size()
                                    << " characters, more than " << kMaxArgumentsTextSize;
    text->clear();
    text->shrink_to_fit();
    return false;
}

bool RemoveSurroundingQuotes(std::wstring* text)
{
    if (text == nullptr || text->empty() || text->front() != L'"' || text->back() != L'"') {
        return false;
    }
    // A lone quote is both front and back, so the text may be empty after this.
    text->pop_back();
    if (!text->empty()) {
        text->erase(0, 1);
    }
    return true;
}

void RemoveEscapedQuotes(std::wstring* text)
{
    // Each character read moves down over the backslashes removed before it
    // (kept <= at); a run of backslashes is held back until what follows it
    // is known.
    std::size_t kept = 0;
    std::size_t backslashes = 0;
    for (std::size_t at = 0; at < text->size(); ++at) {
        const wchar_t c = (*text)[at];
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c != L'"') {
            for (; backslashes > 0; --backslashes) {
                (*text)[kept++] = L'\\';
            }
        }
        // For a\\"b the count is 2 at the quote and is dropped here, so the quote lands at index 1
        // and the result is a"b.
        backslashes = 0;
        (*text)[kept++] = c;
    }
    // A run at the end has no quote after it, so it is put back.
    text->resize(kept);
    text->append(backslashes, L'\\');
}

}  // namespace Utils::Process
