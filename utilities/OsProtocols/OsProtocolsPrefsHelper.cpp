/*
 * Edits the protocol record by copy, change and write-back. LoadForChange gives a copy of the
 * stored document, AssociateProtocol and DisassociateProtocol change one entry in it, and SetPref
 * puts the whole copy back. GetAssociatedProtocols works against the keys: records are found by
 * name, so looking up a URL means scanning every root and protocol. Nothing here calls Save, so a
 * change stays in memory until other code saves the cache.
 */
#include "OsProtocols/OsProtocolsPrefsHelper.h"

#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/Log/QelLog.h"

namespace OsProtocols {

namespace {

constexpr char kCategory[] = "OS_PROTOCOLS";

// Dictionary keys are wide text. LoadForChange and its callers both build the root's key here, so
// they are sure to mean the same entry.
std::wstring RootName(Registry::RootKey root)
{
    return UTF8ToWide(Registry::RootKeyToString(root));
}

}  // namespace

OsProtocolsPrefsHelperImpl::OsProtocolsPrefsHelperImpl(std::shared_ptr<QEL::Models::IQELCache> cache)
    : cache_(std::move(cache))
{
    QEL_ASSERT(cache_);
}

// After this call FindDict for the name's root cannot return null, which the callers rely on when
// they dereference it unchecked. The cache itself is not changed. Removing HKLM:my-app from an
// empty document therefore stores an empty "HKLM" dictionary.
Base::QelValue::Dict OsProtocolsPrefsHelperImpl::LoadForChange(const LocatedProtocolName& name) const
{
    Base::QelValue::Dict document = cache_->GetPrefOrDefault(kRegistrationsPrefKey).GetDict();
    const std::wstring root = RootName(name.root);
    // Null means that the root is absent or holds something other than a dictionary; Set covers
    // both.
    if (document.FindDict(root) == nullptr) {
        document.Set(root, Base::QelValue::Dict());
    }
    return document;
}

void OsProtocolsPrefsHelperImpl::AssociateProtocol(const LocatedProtocolName& name, const GURL& handlerManifestUrl)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    Base::QelValue::Dict document = LoadForChange(name);
    document.FindDict(RootName(name.root))->Set(UTF8ToWide(name.name), UTF8ToWide(handlerManifestUrl.spec()));
    cache_->SetPref(kRegistrationsPrefKey, Base::QelValue(std::move(document)));
}

void OsProtocolsPrefsHelperImpl::DisassociateProtocol(const LocatedProtocolName& name)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    Base::QelValue::Dict document = LoadForChange(name);
    document.FindDict(RootName(name.root))->Remove(UTF8ToWide(name.name));
    cache_->SetPref(kRegistrationsPrefKey, Base::QelValue(std::move(document)));
}

std::set<LocatedProtocolName> OsProtocolsPrefsHelperImpl::GetAssociatedProtocols(const GURL& handlerManifestUrl) const
{
    // Kept in a local because the loops refer to entries inside it; a temporary in the range
    // expression could be gone before the first pass.
    const Base::QelValue stored = cache_->GetPrefOrDefault(kRegistrationsPrefKey);
    std::set<LocatedProtocolName> associated;
    for (const auto& [rootKey, protocols] : stored.GetDict()) {
        // Stored keys are read with the replacing conversion: a malformed one
        // is reported, never thrown over.
        const std::string rootText = base::WideToUTF8(rootKey);
        if (!protocols.is_dict()) {
            QEL_LOG(WARNING, kCategory) << "[" << rootText << "]: Malformed entry: Not a dictionary";
            continue;
        }
        const std::optional<Registry::RootKey> root = Registry::RootKeyFromString(rootText);
        if (!root) {
            QEL_LOG(WARNING, kCategory) << "[" << rootText << "]: Malformed entry: Not a root registry key";
            continue;
        }
        for (const auto& [protocolKey, url] : protocols.GetDict()) {
            const std::string protocol = base::WideToUTF8(protocolKey);
            const std::string place = "[" + rootText + ":" + protocol + "]";
            if (!url.is_string()) {
                QEL_LOG(WARNING, kCategory) << place << ": Malformed entry: Not a string";
                continue;
            }
            // AssociateProtocol does not check names, so this is where a record with a refused
            // name is left out.
            if (const util::VoidOrError valid = ValidateProtocolName(protocol); valid.has_error()) {
                QEL_LOG(WARNING, kCategory)
                    << place << ": Malformed entry: Not a valid protocol name: " << valid.get_error();
                continue;
            }
            // The stored text is parsed again, so URLs are compared in canonical form and not as
            // raw text.
            if (GURL(base::WideToUTF8(url.GetWString())) == handlerManifestUrl) {
                associated.insert(LocatedProtocolName{*root, protocol});
            }
        }
    }
    return associated;
}

}  // namespace OsProtocols
