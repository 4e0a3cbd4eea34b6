/*
 * Edits and converts short texts, with no error result for input that does not fit. ReplaceAll
 * works on its own copy, while the force marker and EraseAll change the caller's text in place.
 */
#include "Utils/Common/QelHelpers.h"

#include <cwchar>

#include "Utils/Log/QelLog.h"

namespace Utils::Common::QelHelpers {

bool ParseForceQelLatestURL(std::wstring& url)
{
    static const std::wstring kForceMarker = L" force";
    if (url.size() < kForceMarker.size()) {
        return false;
    }
    const std::size_t marker = url.find(kForceMarker);
    if (marker == std::wstring::npos) {
        return false;
    }
    // Everything behind the marker goes too: "a forced" becomes "a".
    url.erase(marker);
    QEL_LOG(INFO, "GENERAL") << "Force auto update flag found.";
    return true;
}

long WStringToLong(const std::wstring& text)
{
    return std::wcstol(text.c_str(), nullptr, 10);
}

std::wstring IntToWString(const int& value)
{
    return std::to_wstring(value);
}

std::string IntToString(const int& value)
{
    return std::to_string(value);
}

std::wstring ReplaceAll(std::wstring text, const std::wstring& from, const std::wstring& to)
{
    // An empty from would match everywhere and keep the loop running forever.
    if (from.empty()) {
        return text;
    }
    for (std::size_t position = text.find(from); position != std::wstring::npos;
         position = text.find(from, position + to.size())) {
        text.replace(position, from.size(), to);
    }
    return text;
}

void EraseAll(std::wstring& text, const std::wstring& what)
{
    if (what.empty()) {
        return;
    }
    // Each search starts again at the beginning, because a removal can form a match that begins
    // before the place just cut.
    for (std::size_t position = text.find(what); position != std::wstring::npos; position = text.find(what)) {
        text.erase(position, what.size());
    }
}

}  // namespace Utils::Common::QelHelpers
