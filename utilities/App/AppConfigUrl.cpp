/*
 * Turns a manifest URL as received into its normalised form and names install folders after a URL.
 * Parse does the work in a fixed order: it takes the protocol name from the untouched text, swaps
 * the scheme, splits off the "$$" parameters and makes a URL of what is left; the getters read the
 * results. The hash and directory functions use the text exactly as given, so callers pass the
 * result of GetUrl, or one application would end up with two folders.
 */
#include "App/AppConfigUrl.h"

#include <regex>

#include "OsProtocols/OsProtocolsTypes.h"
#include "Utils/Base/Hash.h"
#include "Utils/Base/StringUtil.h"
#include "Utils/CommandLine/ICommandLineInfo.h"
#include "Utils/CustomSchemeUrl.h"
#include "Utils/Network/UrlHelpers.h"
#include "Utils/Paths/PlatformPaths.h"

namespace QEL {
namespace {

// Built during static initialisation, so IsValidAppName must not be called from another source
// file's static initialiser. The last "-" in the brackets is a literal hyphen.
const std::wregex kAppNamePattern(L"^[a-zA-Z0-9 _-]{1,32}$", std::regex::ECMAScript);

// An empty piece adds nothing; "&" goes only between pieces.
void AppendQueryPiece(std::wstring& target, const std::wstring& piece)
{
    if (target.empty()) {
        target = piece;
    } else if (!piece.empty()) {
        target += L"&" + piece;
    }
}

}  // namespace

AppConfigUrl::AppConfigUrl(const std::wstring& url)
{
    Parse(url);
}

// Adds to m_query, m_userAppConfigArgs and m_parameters without clearing them, so a second call on
// one object would mix two URLs.
void AppConfigUrl::Parse(const std::wstring& url)
{
    m_valid = true;
    m_rawUrl = url;
    m_url = url;
    m_protocolName = GetProtocolNameForUrl(url);
    RewriteCvnUrlToHttp(m_url);
    SplitQuery();
    // Comes after the split so that a path followed by "$$" parameters is looked up without them.
    m_url = Utils::Network::UrlFromUrlOrFilePath(m_url);
    if (m_url.empty()) {
        m_valid = false;
    }
}

void AppConfigUrl::SplitQuery()
{
    const size_t questionMark = m_url.find(L'?');
    if (questionMark == std::wstring::npos || questionMark + 1 == m_url.size()) {
        return;
    }
    const std::wstring query = m_url.substr(questionMark + 1);
    size_t begin = 0;
    // For the last piece find gives npos, which min cuts down to the size; begin then becomes size
    // + 1 and ends the loop. With "x=1&" begin reaches 4, the size, which yields one last, empty
    // piece.
    while (begin <= query.size()) {
        const size_t end = std::min(query.find(L'&', begin), query.size());
        const std::wstring piece = query.substr(begin, end - begin);
        begin = end + 1;
        if (piece.size() < 3 || piece.compare(0, 2, L"$$") != 0) {
            AppendQueryPiece(m_query, piece);
            continue;
        }
        const std::wstring parameter = piece.substr(2);
        const size_t equals = parameter.find(L'=');
        if (equals == std::wstring::npos) {
            m_parameters[parameter] = parameter;
        } else {
            m_parameters[parameter.substr(0, equals)] = parameter.substr(equals + 1);
        }
        AppendQueryPiece(m_userAppConfigArgs, parameter);
    }
    m_url.erase(questionMark);
    if (!m_query.empty()) {
        m_url += L"?" + m_query;
    }
}

std::wstring AppConfigUrl::GetOriginalUrl() const
{
    return m_rawUrl;
}

std::wstring AppConfigUrl::GetUrl() const
{
    return m_url;
}

std::wstring AppConfigUrl::GetUserAppConfigArgs(const ICommandLineInfo& commandLine) const
{
    const std::optional<std::string> userRequestUri = commandLine.GetUserRequestUri();
    if (!userRequestUri) {
        return m_userAppConfigArgs;
    }
    const std::wstring userRequest = L"userRequestUri=" + UTF8ToWide(ReencodeUriComponent(*userRequestUri));
    return m_userAppConfigArgs.empty() ? userRequest : m_userAppConfigArgs + L"&" + userRequest;
}

std::wstring AppConfigUrl::GetProtocolName() const
{
    return m_protocolName;
}

bool AppConfigUrl::IsCvnProtocol() const
{
    return Utils::Network::ContainsCvnText(m_protocolName);
}

bool AppConfigUrl::IsValid() const
{
    return m_valid;
}

std::wstring AppConfigUrl::GetParameter(const std::wstring& name) const
{
    // SplitQuery fills m_parameters before Parse learns that the URL is unusable, so the map alone
    // cannot tell.
    if (!m_valid) {
        return {};
    }
    const auto found = m_parameters.find(name);
    return found == m_parameters.end() ? std::wstring() : found->second;
}

std::wostream& operator<<(std::wostream& out, const AppConfigUrl& url)
{
    return out << L"AppConfigUrl[" << url.GetOriginalUrl() << L" " << url.GetUrl() << L"]";
}

std::string HashAppConfigUrl(const std::wstring& url)
{
    return Sha256().HashToHex(WideToUTF8(url));
}

std::wstring HashAppConfigUrlWide(const std::wstring& url)
{
    return UTF8ToWide(HashAppConfigUrl(url));
}

Base::FilePath GetAppInstallDirectory(const std::wstring& url)
{
    return Paths::GetAppsDirectoryPath().Append(HashAppConfigUrl(url));
}

Base::FilePath GetNamedAppInstallDirectory(const std::wstring& url, const std::wstring& appName)
{
    // "My App" and "My_App" give the same folder for one URL; the hash keeps different URLs apart.
    const std::wstring name = ReplaceChars(appName, L" ", L"_", CompareCase::SENSITIVE);
    return Paths::GetAppsDirectoryPath().Append(base::WideToUTF8(name) + "_" + HashAppConfigUrl(url));
}

bool IsValidAppName(const std::wstring& appName)
{
    return std::regex_match(appName, kAppNamePattern);
}

}  // namespace QEL
