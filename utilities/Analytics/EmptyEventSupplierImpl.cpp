/*
 * Builds a fresh skeleton dictionary for each event name it knows, using a small helper that fills
 * a group of keys with nulls; the name alone decides the shape.
 */
#include "Analytics/EmptyEventSupplierImpl.h"

#include <initializer_list>

#include "Utils/Assert/QelAsserts.h"

namespace Analytics {

namespace {

using Base::QelValue;

QelValue::Dict NullLeaves(std::initializer_list<const wchar_t*> keys)
{
    QelValue::Dict dict;
    for (const wchar_t* key : keys) {
        // The null is stored as a value, so the key is present in the result.
        dict.Set(key, QelValue());
    }
    return dict;
}

}  // namespace

QelValue::Dict EmptyEventSupplierImpl::MakeEmptyEventDict(const std::wstring& eventName)
{
    if (eventName == L"qelControls") {
        return QelValue::Dict()
            .Set(
                L"results", NullLeaves({L"autoupdate", L"dosParsing", L"findHighestMatching", L"highestMatchingToOwn"}))
            .Set(L"settings", NullLeaves({L"betaChannel", L"dos"}))
            .Set(L"versions", NullLeaves({L"highestMatching"}));
    }
    if (eventName == L"runtimeControls") {
        return QelValue::Dict()
            .Set(L"origin", QelValue())
            .Set(L"results", NullLeaves({L"verification"}))
            .Set(L"settings", NullLeaves({L"dos"}));
    }
    // The condition is a plain false, so reaching this line reports; the empty return follows.
    QEL_ASSERT_REPORT_IF_FALSE(false, "false", L"Unknown event name " + eventName);
    return {};
}

}  // namespace Analytics
