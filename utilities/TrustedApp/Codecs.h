#pragma once

// The "licenses" feature of a trusted-app configuration: a codec list handed
// to the runtime unread. Immutable once built.

#include "Utils/Base/QelValue.h"

#include <memory>
#include <optional>

namespace TrustedApp {

class Codecs {
public:
    virtual ~Codecs() = default;

    virtual const std::optional<Base::QelValue::List>& GetCodecList() const = 0;
};

class CodecsImpl : public Codecs {
public:
    explicit CodecsImpl(std::optional<Base::QelValue::List> codecList);

    // From a feature object whose "parameters" is a list (kept as it is,
    // possibly empty). Null after a warning ("TRUSTED_APP") otherwise.
    static std::unique_ptr<Codecs> Create(const Base::QelValue::Dict& feature);

    const std::optional<Base::QelValue::List>& GetCodecList() const override;

private:
    const std::optional<Base::QelValue::List> codecList_;
};

}  // namespace TrustedApp
