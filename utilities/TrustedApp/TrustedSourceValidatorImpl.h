#pragma once

// Trusted sources read from a configuration's "trustedSources" list: exact
// HTTPS manifest URLs ("configUrl") and HTTPS URL match patterns
// ("configMatchPattern") whose host names at least two labels, with no
// wildcard in the first of exactly two. Every other source is logged
// (warning, "TRUSTED_APP") and left out, so the validator may trust nothing.
// It never changes after construction.

#include "TrustedApp/TrustedSourceValidator.h"
#include "Utils/Base/QelValue.h"

#include <string>
#include <vector>

namespace TrustedApp {

class TrustedSourceValidatorImpl : public TrustedSourceValidator {
public:
    explicit TrustedSourceValidatorImpl(const Base::QelValue::List& sources);

    // True when url equals a trusted URL (canonical forms compared) or
    // matches a trusted pattern.
    bool IsTrusted(const GURL& url) const override;

private:
    void AddSource(const Base::QelValue& source);
    void AddConfigUrl(const std::wstring& value);
    void AddConfigMatchPattern(const std::wstring& value);

    std::vector<GURL> trustedUrls_;
    std::vector<std::string> trustedPatterns_;
};

}  // namespace TrustedApp
