/*
 * Converts between a permissions dictionary and a flat collection of permissions, and compares and
 * merges such collections. Reading is tolerant: an entry of the wrong type is logged and dropped
 * while the others are still read. Each permission remembers whether its category was a list or a
 * dictionary, and writing uses that to rebuild the same form. All permissions of one category must
 * therefore share a form, a rule that merging keeps by letting the form already present win.
 */
#include "Permissions/PermissionsCollection.h"

#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/value_or_error.h"
#include "Utils/Log/QelLog.h"

#include <algorithm>
#include <string>

namespace Permissions {
namespace {

// Removes lists and dictionaries that sit directly inside a list, and descends into nested
// dictionaries to do the same there. For example {"a": [1, [2], {"b": 3}]} becomes {"a": [1]}. A
// list that loses all its elements stays under its key as an empty list, and nulls are kept.
Base::QelValue::Dict SanitizeAdditionalProperties(const Base::QelValue::Dict& properties)
{
    Base::QelValue::Dict sanitized;
    for (const auto& [key, value] : properties) {
        if (const Base::QelValue::List* list = value.GetIfList()) {
            Base::QelValue::List scalars;
            for (const Base::QelValue& element : *list) {
                if (!element.is_list() && !element.is_dict()) {
                    scalars.Append(element);
                }
            }
            sanitized.Set(key, std::move(scalars));
        } else if (const Base::QelValue::Dict* dict = value.GetIfDict()) {
            sanitized.Set(key, SanitizeAdditionalProperties(*dict));
        } else {
            sanitized.Set(key, value);
        }
    }
    return sanitized;
}

std::string TypeName(const Base::QelValue& value)
{
    return Base::QelValue::GetTypeName(value.type());
}

util::ValueOrError<ApiPermission> ApiPermissionFromDictEntry(
    const std::wstring& category, const std::wstring& name, const Base::QelValue& value)
{
    if (const std::optional<bool> enabled = value.GetIfBool()) {
        return ApiPermission(category, name, *enabled, {}, true);
    }
    const Base::QelValue::Dict* object = value.GetIfDict();
    if (object == nullptr) {
        return util::MakeError("API permission is not a bool or dictionary but a " + TypeName(value));
    }
    const std::optional<bool> enabled = object->FindBool(L"enabled");
    if (!enabled) {
        return util::MakeError("API permission is a dictionary but without 'enabled' subkey");
    }
    // A copy, because the entry belongs to the caller's dictionary. The flag is taken out so that
    // it lives only in the enabled field; ToQelValue puts it back when writing.
    Base::QelValue::Dict properties = *object;
    // The removal stands outside the assertion so that it happens whether or not the macro
    // evaluates its argument.
    const bool removed_ok = properties.Remove(L"enabled");
    QEL_ASSERT(removed_ok);
    return ApiPermission(category, name, *enabled, SanitizeAdditionalProperties(properties), true);
}

void LogParsingError(const std::wstring& category, const std::string& error)
{
    QEL_LOG(WARNING, "VERBOSE") << "Parsing error for '" << category << "' category: " << error;
}

void ReadApiPermissionsFromList(
    const std::wstring& category, const Base::QelValue::List& names, PermissionsCollection& result)
{
    for (const Base::QelValue& name : names) {
        if (const std::wstring* text = name.GetIfString()) {
            // In the list form being named means being enabled, so there are no properties to
            // read. A name listed twice gives two permissions.
            result.emplace_back(category, *text, true, Base::QelValue::Dict(), false);
        } else {
            LogParsingError(category, "API permission is not a string but a " + TypeName(name));
        }
    }
}

void ReadApiPermissionsFromDict(
    const std::wstring& category, const Base::QelValue::Dict& entries, PermissionsCollection& result)
{
    for (const auto& [name, value] : entries) {
        util::ValueOrError<ApiPermission> permission = ApiPermissionFromDictEntry(category, name, value);
        if (permission.has_error()) {
            LogParsingError(category, permission.get_error());
        } else {
            result.push_back(std::move(permission.get_value()));
        }
    }
}

}  // namespace

// A category with an empty list or dictionary yields no permission, so it is absent when the
// result is written back with ToDict.
PermissionsCollection ReadPermissions(const Base::QelValue::Dict& permissions)
{
    PermissionsCollection result;
    for (const auto& [category, value] : permissions) {
        if (const Base::QelValue::List* names = value.GetIfList()) {
            ReadApiPermissionsFromList(category, *names, result);
        } else if (const Base::QelValue::Dict* entries = value.GetIfDict()) {
            ReadApiPermissionsFromDict(category, *entries, result);
        } else {
            QEL_LOG(WARNING, "VERBOSE") << "Unexpected permission's type: " << category;
        }
    }
    return result;
}

}  // namespace Permissions

namespace Permissions {

Base::QelValue::Dict PermissionsCollection::ToDict(const PermissionsCollection& collection)
{
    Base::QelValue::Dict permissions;
    for (const ApiPermission& permission : collection) {
        Base::QelValue* category = permissions.Find(permission.category);
        if (category == nullptr) {
            // The first permission seen for a category fixes its container. Set hands back the
            // stored value, so the code below fills it in place.
            category = permissions.Set(permission.category,
                permission.format_has_values ? Base::QelValue(Base::QelValue::Dict())
                                             : Base::QelValue(Base::QelValue::List()));
        }
        // In a dictionary a later permission with the same name replaces the earlier one, whereas
        // a list keeps both.
        if (permission.format_has_values && category->is_dict()) {
            category->GetIfDict()->Set(permission.name, permission.ToQelValue());
        } else if (!permission.format_has_values && category->is_list()) {
            category->GetIfList()->Append(permission.ToQelValue());
        } else {
            // Reached when a permission's form differs from the container its category already
            // has; it is not added to the result.
            QEL_ASSERT_REPORT_IF_FALSE(false, "category", "Assertion failure");
        }
    }
    return permissions;
}

// Compares category, name and form but neither the flag nor the properties, so callers must look
// at those themselves. The scan is linear and gives the first match, or null. The pointer refers
// into the collection and must not be used after the collection changes.
const ApiPermission* PermissionsCollection::Find(const PermissionsCollection& collection, const ApiPermission& probe)
{
    for (const ApiPermission& permission : collection) {
        if (permission.category == probe.category && permission.name == probe.name &&
            permission.format_has_values == probe.format_has_values) {
            return &permission;
        }
    }
    return nullptr;
}

std::wostream& operator<<(std::wostream& out, const PermissionsCollection& collection)
{
    return out << Base::WriteJson(PermissionsCollection::ToDict(collection), true);
}

std::ostream& operator<<(std::ostream& out, const PermissionsCollection& collection)
{
    return out << PermissionsCollection::ToDict(collection);
}

PermissionsCollection SelectAmbiguous(const PermissionsCollection& requested, const PermissionsCollection& granted)
{
    PermissionsCollection ambiguous;
    for (const ApiPermission& request : requested) {
        if (!request.enabled) {
            continue;
        }
        const ApiPermission* grant = PermissionsCollection::Find(granted, request);
        // The null test has to come first because the grant is dereferenced after it. A request
        // with no matching grant counts as ambiguous, while one matched by a disabled grant does
        // not.
        if (grant == nullptr || request.IsAmbiguousAgainst(*grant)) {
            ambiguous.push_back(request);
        }
    }
    return ambiguous;
}

PermissionsCollection MergePermissions(const PermissionsCollection& first, const PermissionsCollection& second)
{
    PermissionsCollection merged = first;
    for (const ApiPermission& permission : second) {
        // Searches the merged result rather than the first collection, so a category that only the
        // second one has takes its form from its first permission there.
        const auto sameCategory = std::find_if(merged.begin(), merged.end(),
            [&](const ApiPermission& existing) { return existing.category == permission.category; });
        if (sameCategory != merged.end()) {
            // With "System" as the list ["a"] in the first collection and as {"b": true} in the
            // second, "b" is left out. Appending it would mix two forms in one category, which
            // ToDict cannot write.
            if (sameCategory->format_has_values != permission.format_has_values) {
                continue;
            }
            const ApiPermission* found = PermissionsCollection::Find(merged, permission);
            // Only a full match is skipped. A permission of the same name with another flag or
            // other properties is appended after the existing one, and Find goes on returning the
            // earlier.
            if (found != nullptr && *found == permission) {
                continue;
            }
        }
        merged.push_back(permission);
    }
    return merged;
}

}  // namespace Permissions
