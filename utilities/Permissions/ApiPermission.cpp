/*
 * Writes one permission back as the value it has inside its category, and decides whether a grant
 * leaves an enabled request open. That decision goes from cheap to costly: flags and empty
 * properties first, then the special case for opening URLs, then a search for nulls, and last a
 * comparison of the properties. Both methods leave the permission unchanged.
 */
#include "Permissions/ApiPermission.h"

#include "Utils/Base/QelValueUtil.h"
#include "Utils/Base/ValueStencil.h"
#include "Utils/Log/QelLog.h"

#include <utility>

namespace Permissions {

namespace {

// The one request with properties that a grant without properties decides:
// a browser opening URLs of the listed schemes.
bool IsOpenUrlWithProtocolsOnly(const ApiPermission& permission)
{
    if (permission.category != L"System" || permission.name != L"openUrlWithBrowser") {
        return false;
    }
    Base::ValueListStencil protocols;
    protocols.RequireElementsType(Base::QelValue::Type::STRING);
    Base::ValueDictStencil stencil;
    // The size and the mandatory key together make "protocols" the sole property: {"protocols":
    // ["https"]} passes, while a second key beside it or a number in the list fails.
    stencil.RequireSize(1)
        .RequireArray(L"protocols", Base::ValueDictStencil::Options().MustExist(), protocols)
        .For(permission.additional_properties);
    return !stencil.Validate().has_error();
}

// Declared ahead because the two overloads call each other to reach nulls at any depth.
bool HoldsNull(const Base::QelValue::Dict& dict);

bool HoldsNull(const Base::QelValue& value)
{
    if (value.type() == Base::QelValue::Type::NONE) {
        return true;
    }
    if (const Base::QelValue::Dict* dict = value.GetIfDict()) {
        return HoldsNull(*dict);
    }
    if (const Base::QelValue::List* list = value.GetIfList()) {
        for (const Base::QelValue& element : *list) {
            if (HoldsNull(element)) {
                return true;
            }
        }
    }
    return false;
}

bool HoldsNull(const Base::QelValue::Dict& dict)
{
    for (const auto& [key, value] : dict) {
        if (HoldsNull(value)) {
            return true;
        }
    }
    return false;
}

}  // namespace

ApiPermission::ApiPermission(std::wstring category_, std::wstring name_, bool enabled_,
    Base::QelValue::Dict additional_properties_, bool format_has_values_)
    : category(std::move(category_)),
      name(std::move(name_)),
      enabled(enabled_),
      additional_properties(std::move(additional_properties_)),
      format_has_values(format_has_values_)
{
    if (additional_properties.contains(L"enabled")) {
        QEL_LOG(WARNING, "VERBOSE") << "ApiPermission '" << name << "' for '" << category
                                    << "' category shouldn't contain enabled key.";
    }
}

Base::QelValue ApiPermission::ToQelValue() const
{
    if (!format_has_values) {
        return Base::QelValue(name);
    }
    if (additional_properties.empty()) {
        return Base::QelValue(enabled);
    }
    // Works on a copy, since the method is const and the stored properties must stay as they are.
    Base::QelValue::Dict value = additional_properties;
    if (value.contains(L"enabled")) {
        QEL_LOG(WARNING, "VERBOSE") << "ApiPermission '" << name << "' for '" << category
                                    << "' category already contains enabled key.";
    }
    // Set last so that the field wins over an "enabled" already among the properties.
    value.Set(L"enabled", Base::QelValue(enabled));
    return Base::QelValue(std::move(value));
}

bool ApiPermission::IsAmbiguousAgainst(const ApiPermission& granted) const
{
    // A disabled side or a request without properties leaves nothing to compare, so the answer is
    // false; that does not mean the request is granted.
    if (!enabled || additional_properties.empty() || !granted.enabled) {
        return false;
    }
    if (granted.additional_properties.empty()) {
        return !IsOpenUrlWithProtocolsOnly(*this);
    }
    // The difference of properties has no rule for a null: a requested null
    // is never covered.
    if (HoldsNull(additional_properties)) {
        return true;
    }
    // Only what the grant fails to cover remains in the difference, so an empty one means the
    // request is fully decided.
    return !Base::DifferenceBetween(additional_properties, granted.additional_properties).empty();
}

}  // namespace Permissions
