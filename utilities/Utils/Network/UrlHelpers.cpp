/*
 * Wide-string helpers for URLs: classifying, splitting, extending and building them from file
 * paths. Most of the parsing is delegated: text is converted to UTF-8, passed to GURL or the
 * PlatformUrl functions, and the results are widened again. The query helpers for wide strings
 * work on the text alone and do not check that it is a URL. Failure is shown by an empty string or
 * false.
 */
#include "Utils/Network/UrlHelpers.h"

#include "Utils/Base/StringUtil.h"
#include "Utils/MatchPattern/net/base/Escape.h"
#include "Utils/Network/PlatformUrl.h"

#include <fstream>
#include <optional>

namespace Utils::Network {
namespace {

// The comparison is exact; it relies on the scheme coming from a parsed GURL, which holds it in
// lower case.
UrlSchemeKind SchemeKindOf(const std::string& scheme)
{
    if (scheme == "http") {
        return UrlSchemeKind::Http;
    }
    if (scheme == "https") {
        return UrlSchemeKind::Https;
    }
    if (scheme == "file") {
        return UrlSchemeKind::File;
    }
    return UrlSchemeKind::Other;
}

// An absent property leaves the field as it was, so a reused UrlComponents keeps its earlier text
// there.
void StoreIfPresent(const std::optional<std::string>& property, std::wstring& field, const wchar_t* prefix = L"")
{
    if (property) {
        field = prefix + UTF8ToWide(*property);
    }
}

// Text with a lone surrogate has no UTF-8 form; these helpers report no
// errors, so such text is treated like any text that names nothing.
std::optional<std::string> ToUTF8(const std::wstring& text)
{
    if (!base::IsWideStringValid(text)) {
        return std::nullopt;
    }
    return WideToUTF8(text);
}

// A path holding a NUL names no file: the system would read it only up to
// the NUL.
bool CanOpenForReading(const std::wstring& path)
{
    const std::optional<std::string> utf8 = ToUTF8(path);
    if (!utf8 || utf8->find('\0') != std::string::npos) {
        return false;
    }
    // The answer comes from opening the file, so it covers permissions as well as existence; the
    // stream closes on return.
    std::ifstream stream(*utf8);
    return stream.is_open() && stream.good();
}

}  // namespace

bool IsSuccessHttpStatus(int32_t status)
{
    return status == 0 || status == 304 || (status >= 200 && status <= 299);
}

bool IsValidStandardUrl(const std::wstring& text)
{
    const GURL url(text);
    return url.is_valid() && url.IsStandard();
}

std::wstring FilePathToFileUrl(const std::wstring& path)
{
    const std::optional<std::string> utf8 = ToUTF8(path);
    return utf8 ? UTF8ToWide(FileUrlFromPath(*utf8)) : std::wstring();
}

std::wstring UrlFromUrlOrFilePath(const std::wstring& text)
{
    // The file test comes first: text that names a readable file becomes a file URL even if it
    // would also pass as a URL.
    if (CanOpenForReading(text)) {
        return FilePathToFileUrl(text);
    }
    return IsValidStandardUrl(text) ? text : std::wstring();
}

bool ParseUrlComponents(const std::wstring& url, UrlComponents& components)
{
    if (url.empty()) {
        return false;
    }
    const std::optional<std::string> utf8 = ToUTF8(url);
    // Text that is no URL gives an empty PlatformUrl, so the call still returns true, with kind
    // Other and port 0. Only empty input returns false.
    const PlatformUrl parts = utf8 ? StringToPlatformUrl(*utf8).value_or(PlatformUrl()) : PlatformUrl();
    StoreIfPresent(parts.host, components.host);
    StoreIfPresent(parts.path, components.path);
    // The split query comes without its "?", which is put back here; a query that is present but
    // empty is stored as "?".
    StoreIfPresent(parts.query, components.query, L"?");
    StoreIfPresent(parts.user, components.user);
    StoreIfPresent(parts.password, components.password);
    components.schemeKind = parts.host ? SchemeKindOf(parts.scheme.value_or("")) : UrlSchemeKind::Other;
    components.port = parts.port;
    return true;
}

// Matches anywhere in the text, not just in the scheme, and only in lower case.
bool ContainsCvnText(const std::wstring& text)
{
    return text.find(L"cvn") != std::wstring::npos;
}

std::string UrlEncode(const std::string& text)
{
    return net::EscapeAllExceptUnreserved(text);
}

std::wstring AppendQueryToUrl(const std::wstring& url, std::wstring query)
{
    // One leading "?" is dropped, so "?b=2" and "b=2" act alike, and "?" alone leaves the URL
    // unchanged.
    if (!query.empty() && query.front() == L'?') {
        query.erase(0, 1);
    }
    if (query.empty()) {
        return url;
    }
    // The query goes before the fragment, where the receiver reads it.
    const size_t fragment_pos = url.find(L'#');
    const std::wstring fragment = fragment_pos == std::wstring::npos ? std::wstring() : url.substr(fragment_pos);
    const std::wstring head = url.substr(0, fragment_pos);
    // Searching only the part before the fragment keeps a "?" inside the fragment from being taken
    // for the start of a query.
    const size_t question_pos = head.find(L'?');
    if (question_pos == std::wstring::npos) {
        return head + L"?" + query + fragment;
    }
    if (question_pos == head.size() - 1) {
        return head + query + fragment;
    }
    return head + L"&" + query + fragment;
}

std::wstring PrefixQueryParametersWithDollars(const std::wstring& query)
{
    if (query.empty()) {
        return std::wstring();
    }
    std::wstring result;
    for (const std::wstring& part : Split(query, L"&")) {
        // Each part adds at least "$$", so a non-empty result means a part came before. "x=1&y=2"
        // becomes "$$x=1&$$y=2".
        if (!result.empty()) {
            result += L"&";
        }
        result += L"$$" + part;
    }
    return result;
}

GURL EnsureUrlPathEndsWithSlash(const GURL& url)
{
    if (!url.has_path()) {
        return url;
    }
    std::string path = url.path();
    if (!path.empty() && path.back() == '/') {
        return url;
    }
    path += '/';
    // Replaced, not resolved: a path beginning with "//" would be read as a
    // host.
    GURL::Replacements replacements;
    // The replacement refers to the characters of path, so path must stay alive and unchanged
    // until ReplaceComponents has run.
    replacements.SetPath(path.c_str(), url::Component(0, static_cast<int>(path.size())));
    replacements.ClearQuery();
    replacements.ClearRef();
    return url.ReplaceComponents(replacements);
}

}  // namespace Utils::Network
