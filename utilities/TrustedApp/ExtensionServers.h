#pragma once

// The "extensionServerURLs" feature of a trusted-app configuration: extension
// server URL entries, kept as written. Immutable once built.

#include "Utils/Base/QelValue.h"

#include <memory>

namespace TrustedApp {

class ExtensionServers {
public:
    virtual ~ExtensionServers() = default;

    virtual const Base::QelValue::List& GetServerUrls() const = 0;
};

class ExtensionServersImpl : public ExtensionServers {
public:
    explicit ExtensionServersImpl(Base::QelValue::List serverUrls);

    // From a feature object whose "parameters" is a list (kept as it is).
    // Null after a warning ("TRUSTED_APP") otherwise.
    static std::unique_ptr<ExtensionServers> Create(const Base::QelValue::Dict& feature);

    const Base::QelValue::List& GetServerUrls() const override;

private:
    const Base::QelValue::List serverUrls_;
};

}  // namespace TrustedApp
