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

#include <ostream>
#include <vector>

namespace Permissions {

class PermissionsCollection : public std::vector<ApiPermission> {
public:
    using std::vector<ApiPermission>::vector;

    // The permissions dictionary of the collection; reading it back gives an
    // equal collection apart from order and dictionary-form duplicates (the
    // last one wins). A permission whose category is already written in the
    // other form is reported as an assertion and left out.
    static Base::QelValue::Dict ToDict(const PermissionsCollection& collection);
    // The first permission with the probe's category, name and form.
    static const ApiPermission* Find(const PermissionsCollection& collection, const ApiPermission& probe);
    static bool IsEmpty(const PermissionsCollection& collection) { return collection.empty(); }
};

// ToDict of the collection as pretty-printed JSON; the narrow form writes it
// as UTF-8.
std::wostream& operator<<(std::wostream& out, const PermissionsCollection& collection);
std::ostream& operator<<(std::ostream& out, const PermissionsCollection& collection);

}  // namespace Permissions

// Written as JSON, as a value is.
template <>
inline constexpr bool Log::kWrittenAsIs<Permissions::PermissionsCollection> = true;

namespace Permissions {

// Reads a permissions dictionary. Never fails as a whole: a category of
// another kind and each malformed entry are logged (warning, "VERBOSE") and
// skipped. Nested lists and dictionaries inside list properties are dropped.
PermissionsCollection ReadPermissions(const Base::QelValue::Dict& permissions);

// The enabled requests that the granted permissions neither match nor decide:
// no grant of the same API and form, or one they are ambiguous against. A
// disabled grant decides its request.
PermissionsCollection SelectAmbiguous(const PermissionsCollection& requested, const PermissionsCollection& granted);

// The first collection followed by the permissions of the second it lacks.
// A permission of a category that the result already holds in the other form
// is dropped, so no category mixes the two forms.
PermissionsCollection MergePermissions(const PermissionsCollection& first, const PermissionsCollection& second);

}  // namespace Permissions
