#pragma once

// What the app directory knows about one application. Until the lookup is
// built, only its summary is declared.

#include <string>

#include "Utils/Base/QelValue.h"

namespace QEL {

class CertifiedAppInformation {
public:
    // The summary of one certification check; a default summary certifies
    // nothing.
    struct CertifiedInfo {
        bool isOptedIntoCertifiedApp = false;
        bool hasValidSSLCert = false;
        bool isCertifiedInAppDirectory = false;
        bool isCertified = false;
        bool enableDosCapture = false;
        bool appAnalytics = true;
        std::wstring protocolUsed;
        Base::QelValue::Dict desktopOwnerSettings;
        Base::QelValue::Dict permissions;
    };
};

}  // namespace QEL
