/*
 * Filters a manifest's extensions by server URL. The allowed list first becomes a set of canonical
 * texts; the URL of each extension then goes through the same normalisation and is looked up
 * there, so equal URLs are equal strings. A rejected entry is logged and the loop goes on.
 */
#include "DesktopOwnerSettings/ExtensionsPolicyResolver.h"

#include <optional>
#include <string>
#include <unordered_set>

#include "Utils/Log/QelLog.h"
#include "Utils/MatchPattern/url/GURL.h"

namespace {

constexpr const char* kCategory = "EXTENSIONS";

// Gives a host in lower case and an empty path as "/"; text that is no valid URL gives nullopt, so
// it never enters the set.
std::optional<std::string> NormalizeExtensionServerUrl(const std::wstring& text)
{
    const GURL url(text);
    if (!url.is_valid()) {
        return std::nullopt;
    }
    return url.spec();
}

}  // namespace

Base::QelValue::List ExtensionsPolicyResolver::ResolveExtensionServerUrls(
    const Base::QelValue::List& extensions, const Base::QelValue::List& allowedServerUrls)
{
    std::unordered_set<std::string> allowed;
    for (const Base::QelValue& url : allowedServerUrls) {
        if (auto canonical = NormalizeExtensionServerUrl(url.GetWString())) {
            allowed.insert(std::move(*canonical));
        }
    }

    Base::QelValue::List result;
    for (const Base::QelValue& extension : extensions) {
        const Base::QelValue::Dict* object = extension.GetIfDict();
        if (!object) {
            QEL_LOG(WARNING, kCategory) << "Failed to get extension object as dictionary";
            continue;
        }
        const std::wstring* serverUrl = object->FindString(L"serverURL");
        if (!serverUrl) {
            QEL_LOG(WARNING, kCategory) << "Failed to parse 'serverURL' in extension object: " << extension;
            continue;
        }
        const auto canonical = NormalizeExtensionServerUrl(*serverUrl);
        // An invalid URL and a valid but unlisted one end in the same warning.
        if (canonical && allowed.count(*canonical) != 0u) {
            result.Append(extension);
        } else {
            QEL_LOG(WARNING, kCategory) << "Extension is not allowed: " << extension;
        }
    }
    return result;
}
