/*
 * Compares documents and edits dictionaries that are kept as values. The dictionary difference
 * asks EntryDiffers about each entry, which in turn calls the differences again for nested
 * containers, so the recursion follows the nesting of the first document. The remaining functions
 * copy dictionaries, remove keys and maintain a short list of recent values.
 */
#include "Utils/Base/QelValueUtil.h"

#include <algorithm>

#include "Utils/Assert/QelAsserts.h"

namespace Base {
namespace {

bool EntryDiffers(const std::wstring& key, const QelValue& value, const QelValue::Dict& b)
{
    switch (value.type()) {
    case QelValue::Type::LIST: {
        // The typed lookup gives null both for a missing key and for another kind, so one test
        // covers the two.
        const QelValue::List* other = b.FindList(key);
        return !other || !DifferenceBetween(value.GetList(), *other).empty();
    }
    case QelValue::Type::DICT: {
        const QelValue::Dict* other = b.FindDict(key);
        return !other || !DifferenceBetween(value.GetDict(), *other).empty();
    }
    case QelValue::Type::BOOL:
        // An empty optional never equals a filled one, so a missing key or another kind counts as
        // a difference.
        return b.FindBool(key) != value.GetIfBool();
    case QelValue::Type::INT:
        return b.FindInt(key) != value.GetIfInt();
    case QelValue::Type::DOUBLE: {
        const std::optional<double> other = b.FindDouble(key);
        // NaN is unequal even to itself, so such an entry always differs.
        return !other || !(*other == value.GetDouble());
    }
    case QelValue::Type::STRING: {
        const std::wstring* other = b.FindString(key);
        return !other || *other != value.GetWString();
    }
    case QelValue::Type::NONE:
        break;
    }
    const QelValue* other = b.Find(key);
    return !other || other->type() != QelValue::Type::NONE;
}

}  // namespace

QelValue::Dict DifferenceBetween(const QelValue::Dict& a, const QelValue::Dict& b)
{
    QelValue::Dict result;
    for (const auto& [key, value] : a) {
        // Documents compared here never hold null; one that does still
        // gets an answer.
        QEL_ASSERT_REPORT_IF_FALSE(value.type() != QelValue::Type::NONE, "false", "Assertion failure");
        if (EntryDiffers(key, value, b)) {
            result.Set(key, value);
        }
    }
    return result;
}

QelValue::List DifferenceBetween(const QelValue::List& a, const QelValue::List& b)
{
    QelValue::List result;
    for (const QelValue& element : a) {
        // Plain equality is used here, unlike for dictionary entries: 1 does not match 1.0, and a
        // nested container must match completely.
        if (std::find(b.begin(), b.end(), element) == b.end()) {
            result.Append(element);
        }
    }
    return result;
}

}  // namespace Base

Base::QelValue::Dict CopyDictOrEmpty(const Base::QelValue::Dict* dict)
{
    return dict ? CopyDict(*dict) : Base::QelValue::Dict();
}

Base::QelValue::Dict CopyDict(const Base::QelValue::Dict& dict)
{
    Base::QelValue::Dict copy;
    for (const auto& [key, value] : dict) {
        copy.Set(key, value);
    }
    return copy;
}

bool RemoveDictKey(Base::QelValue::Dict& dict, const std::wstring& key)
{
    return dict.Remove(key);
}

void AddRecentValue(Base::QelValue::Dict& dict, const std::wstring& key, const std::wstring& value)
{
    constexpr std::size_t kMaxRecentValues = 10;
    const Base::QelValue::List* stored = dict.FindList(key);
    Base::QelValue::List recent = stored ? *stored : Base::QelValue::List();
    // Removing the value before appending moves a repeated one to the end instead of listing it
    // twice.
    recent.EraseValue(Base::QelValue(value));
    recent.Append(value);
    // A loop, because the stored list may already be too long: twelve other values plus the new
    // one lose their first three.
    while (recent.size() > kMaxRecentValues) {
        recent.erase(recent.begin());
    }
    dict.Set(key, std::move(recent));
}
