/*
 * Keeps the "parameters" list of the "licenses" feature without looking at its entries. Create
 * copies the list out of the feature object, so the result does not point back into it, and an
 * empty list passes.
 */
#include "TrustedApp/Codecs.h"

#include "Utils/Log/QelLog.h"

namespace TrustedApp {

CodecsImpl::CodecsImpl(std::optional<Base::QelValue::List> codecList) : codecList_(std::move(codecList)) { }

std::unique_ptr<Codecs> CodecsImpl::Create(const Base::QelValue::Dict& feature)
{
    const Base::QelValue::List* parameters = feature.FindList(L"parameters");
    if (parameters == nullptr) {
        QEL_LOG(WARNING, "TRUSTED_APP") << "'parameters' missing or not a list, required by: 'licenses'.";
        return nullptr;
    }
    return std::make_unique<CodecsImpl>(*parameters);
}

const std::optional<Base::QelValue::List>& CodecsImpl::GetCodecList() const
{
    return codecList_;
}

}  // namespace TrustedApp
