#pragma once

// Decides which of a manifest's extensions an application may load: those
// whose server URL is one of the allowed server URLs. URLs compare by their
// canonical text, so differences that canonicalisation removes (letter case
// of scheme and host, a default port, an empty path) do not matter. Stateless.

#include "Utils/Base/QelValue.h"

class ExtensionsPolicyResolver {
public:
    // The whole extension objects of `extensions` whose "serverURL" is
    // allowed, in manifest order. Entries that are not objects, have no text
    // "serverURL" or are not allowed are logged and left out; allowed URLs
    // that are not valid URLs allow nothing.
    static Base::QelValue::List ResolveExtensionServerUrls(
        const Base::QelValue::List& extensions, const Base::QelValue::List& allowedServerUrls);
};
