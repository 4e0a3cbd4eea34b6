/*
 * Holds the entries of the "extensionServerURLs" feature as a copied list. Create refuses only
 * "parameters" that are absent or not a list; single entries are not checked, so a caller may meet
 * one that is no URL string.
 */
#include "TrustedApp/ExtensionServers.h"

#include "Utils/Log/QelLog.h"

namespace TrustedApp {

ExtensionServersImpl::ExtensionServersImpl(Base::QelValue::List serverUrls) : serverUrls_(std::move(serverUrls)) { }

std::unique_ptr<ExtensionServers> ExtensionServersImpl::Create(const Base::QelValue::Dict& feature)
{
    const Base::QelValue::List* parameters = feature.FindList(L"parameters");
    if (parameters == nullptr) {
        QEL_LOG(WARNING, "TRUSTED_APP") << "'parameters' missing or not a list, required by: 'extensionServerURLs'.";
        return nullptr;
    }
    return std::make_unique<ExtensionServersImpl>(*parameters);
}

const Base::QelValue::List& ExtensionServersImpl::GetServerUrls() const
{
    return serverUrls_;
}

}  // namespace TrustedApp
