/*
 * Recognises a scheme on a lower-case copy of the URL and swaps the program's own schemes for web
 * ones. Both the naming and the rewriting rest on UrlHasScheme.
 */
#include "Utils/CustomSchemeUrl.h"

#include "Utils/Base/StringUtil.h"

#include <map>

namespace {

const std::map<std::wstring, std::wstring>& CustomToWebSchemes()
{
    static const std::map<std::wstring, std::wstring> schemes = {
        {L"cvn", L"http"},
        {L"cvns", L"https"},
    };
    return schemes;
}

}  // namespace

bool UrlHasScheme(std::wstring url, const std::wstring& scheme)
{
    return StartsWith(ToLower(url), scheme + L"://", CompareCase::SENSITIVE);
}

std::wstring GetProtocolNameForUrl(const std::wstring& url)
{
    for (const wchar_t* scheme : {L"cvn", L"cvns", L"http", L"https", L"file"}) {
        if (UrlHasScheme(url, scheme)) {
            return std::wstring(scheme) + L"-protocol";
        }
    }
    return std::wstring();
}

bool RewriteCvnUrlToHttp(std::wstring& url)
{
    // The order of the entries does not matter: the "://" in the test keeps cvn from matching a
    // cvns URL.
    for (const auto& [custom_scheme, web_scheme] : CustomToWebSchemes()) {
        if (UrlHasScheme(url, custom_scheme)) {
            // The scheme is known to lead the text, so the first match is the leading one.
            url = ReplaceFirst(url, custom_scheme, web_scheme, CompareCase::INSENSITIVE);
            return true;
        }
    }
    return false;
}
