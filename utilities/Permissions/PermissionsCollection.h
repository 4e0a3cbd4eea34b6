#pragma once

// The permissions of a permissions dictionary as an ordered sequence, in
// reading order: categories in key order, then names in key or list order.
// Not a set: the same API may occur more than once.
//
// A permissions dictionary maps each category to either a list of API names
// (each an enabled permission) or a dictionary from API name to a boolean
// (enabled or not) or to an object holding a boolean "enabled" and further
// properties.

#include "Permissions/ApiPermission.h"
#include "Utils/Base/QelValue.h"

#include <vector>

namespace Permissions {

class PermissionsCollection : public std::vector<ApiPermission> {
public:
    using std::vector<ApiPermission>::vector;
};

// Reads a permissions dictionary. Never fails as a whole: a category of
// another kind and each malformed entry are logged (warning, "VERBOSE") and
// skipped. Nested lists and dictionaries inside list properties are dropped.
PermissionsCollection ReadPermissions(const Base::QelValue::Dict& permissions);

}  // namespace Permissions
