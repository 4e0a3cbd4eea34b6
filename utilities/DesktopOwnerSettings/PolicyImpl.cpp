/*
 * Answers questions about one policy from its name and dictionary, reading the settings anew at
 * each call and treating a setting of the wrong type as missing.
 */
#include "DesktopOwnerSettings/PolicyImpl.h"

#include <utility>
#include <vector>

#include "Utils/Base/TextConversions.h"
#include "Utils/MatchPattern/UrlMatchesPatterns.h"

namespace App {

PolicyImpl::PolicyImpl(std::string name, Base::QelValue::Dict policy)
    : m_name(std::move(name)), m_policy(std::move(policy))
{
}

bool PolicyImpl::IsDefault() const
{
    return m_name == "default";
}

bool PolicyImpl::MatchesByName(const GURL& url) const
{
    // A name that is no pattern, such as "default", matches no URL here.
    return UrlMatchesPatterns(url, {m_name});
}

bool PolicyImpl::MatchesByUrls(const GURL& url) const
{
    const Base::QelValue::List* urls = m_policy.FindList(L"urls");
    if (urls == nullptr) {
        return false;
    }
    std::vector<std::string> patterns;
    for (const Base::QelValue& pattern : *urls) {
        // Items that are not text are passed over, so one of them does not disable the other
        // patterns of the list.
        if (const std::wstring* text = pattern.GetIfString()) {
            patterns.push_back(base::WideToUTF8(std::wstring_view(*text)));
        }
    }
    return UrlMatchesPatterns(url, patterns);
}

std::optional<Permissions::PermissionsCollection> PolicyImpl::GetPermissions() const
{
    const Base::QelValue::Dict* permissions = m_policy.FindDict(L"permissions");
    if (permissions == nullptr) {
        return std::nullopt;
    }
    return Permissions::ReadPermissions(*permissions);
}

}  // namespace App
