/*
 * Maps links whose host is system-apps to an app.json address and hands back any other
 * AppConfigUrl as it came. Rewrite tests the protocol, parses the original text, then joins the
 * assets URL, the fixed prefix, the last path element and the file name before the query goes back
 * on. Nothing is cached: the assets URL is read at each rewrite.
 */
#include "CorvaneApp/SystemAppsUrlRewriter.h"

#include "Utils/Base/FilePath.h"
#include "Utils/Base/StringUtil.h"
#include "Utils/Common/Common.h"
#include "Utils/Network/UrlHelpers.h"

namespace {

// The last element of the link's path as a file-system path takes it: empty
// for an empty path, "." for one that ends in "/".
std::wstring LastPathSegment(const std::wstring& path)
{
    std::wstring segment = UTF8ToWide(Base::FilePath::FromWide(path).BaseName().AsUTF8());
    return segment.substr(0, segment.find(L'?'));
}

}  // namespace

SystemAppsUrlRewriter::SystemAppsUrlRewriter(const IMasterConfig* config)
    : m_pathPrefix(L"/system-apps/"), m_config(config)
{
}

QEL::AppConfigUrl SystemAppsUrlRewriter::Rewrite(const QEL::AppConfigUrl& url) const
{
    if (!url.IsCvnProtocol()) {
        return url;
    }
    Utils::Network::UrlComponents components;
    // Lower-casing the host lets SYSTEM-APPS match as well.
    if (!Utils::Network::ParseUrlComponents(url.GetOriginalUrl(), components) ||
        ToLower(components.host) != L"system-apps") {
        return url;
    }
    const std::wstring assetsUrl = m_config->GetAssetsUrl();
    const std::wstring base = assetsUrl.empty() ? m_config->GetDefaultAssetsUrl() : assetsUrl;
    std::wstring manifestUrl = Utils::Common::JoinPath(base, m_pathPrefix, false);
    // Earlier path elements are dropped: /a/b contributes b.
    manifestUrl = Utils::Common::JoinPath(manifestUrl, LastPathSegment(components.path), false);
    manifestUrl = Utils::Common::JoinPath(manifestUrl, L"app.json", false);
    return QEL::AppConfigUrl(Utils::Network::AppendQueryToUrl(manifestUrl, components.query));
}
