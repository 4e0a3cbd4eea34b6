#pragma once

// Which app manifest URLs a trusted-app configuration serves. Immutable once
// built; any thread may ask.

#include "Utils/MatchPattern/url/GURL.h"

namespace TrustedApp {

class TrustedSourceValidator {
public:
    virtual ~TrustedSourceValidator() = default;

    virtual bool IsTrusted(const GURL& url) const = 0;
};

}  // namespace TrustedApp
