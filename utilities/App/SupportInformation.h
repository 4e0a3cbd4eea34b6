#pragma once

// The contact details shown in messages about an application and its two
// error-report switches, read from the manifest's "supportInformation". Until
// a manifest sets them they name the maker; an empty company, product or
// email in the manifest keeps the value already held.

#include <string>

#include "Utils/Base/QelValue.h"

namespace QEL {

// The maker's support address, the default email.
inline constexpr const wchar_t* kDefaultSupportEmail = L"support@cvn.corvane";

class SupportInformation {
public:
    SupportInformation();

    // False, every field kept, when "supportInformation" is present and not
    // a dictionary. Keys of another type than expected are skipped.
    bool ParseSupportInfoDict(const Base::QelValue::Dict& manifest);

    std::wstring company;
    std::wstring product;
    std::wstring email;
    bool forwardErrorReports = false;
    bool enableErrorReporting = true;
    std::wstring moreInfoUrl;
};

}  // namespace QEL
