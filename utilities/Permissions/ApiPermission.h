#pragma once

// One API permission of a permissions dictionary: a category, an API name,
// whether it is enabled, and the extra properties of its dictionary form.
// A plain value; two permissions are equal when all five fields are.

#include "Utils/Base/QelValue.h"

#include <string>

namespace Permissions {

struct ApiPermission {
    // Properties holding "enabled" are logged (warning, "VERBOSE") and kept
    // as passed.
    ApiPermission(std::wstring category, std::wstring name, bool enabled, Base::QelValue::Dict additional_properties,
        bool format_has_values);

    bool operator==(const ApiPermission& other) const = default;

    // The value of this permission inside its category: the name in the list
    // form; in the dictionary form the boolean "enabled" without properties,
    // else the properties with "enabled" set (an "enabled" among them is
    // logged and overwritten).
    Base::QelValue ToQelValue() const;
    // Whether this enabled request with properties is left undecided by an
    // enabled grant of the same API: the grant has no properties (except for
    // "System"/"openUrlWithBrowser" asking only for a text list "protocols"),
    // or some requested property is not covered by the grant's (a requested
    // null never is).
    bool IsAmbiguousAgainst(const ApiPermission& granted) const;

    std::wstring category;
    std::wstring name;
    bool enabled;
    // Never holds "enabled" when read from a document.
    Base::QelValue::Dict additional_properties;
    // True for the dictionary form of the category, false for the list form.
    bool format_has_values;
};

}  // namespace Permissions
