/*
 * Stores a structured document as a tree of variants and gives typed access to it. Typed reads
 * rest on the GetIf methods, which look into the variant; the Get methods add an assertion and a
 * fallback, and the Dict lookups first find the entry and then ask it for the kind. Path methods
 * repeat the single-key steps through nested dictionaries. Most non-const lookups reuse the const
 * ones, so the search and its checks stand in one place. Dict wraps an ordered map and List a
 * vector, and their pointer and iterator rules carry over to callers.
 */
#include "Utils/Base/QelValue.h"

#include <stdexcept>
#include <utility>

#include "Utils/Assert/QelAsserts.h"

namespace Base {

// ---- QelValue ----

QelValue::QelValue() = default;

// Each case returns by itself, so the assertion at the end is reached only by a number outside the
// enumeration; the value then stays null.
QelValue::QelValue(Type type)
{
    switch (type) {
    case Type::NONE:
        return;
    case Type::BOOL:
        data_.emplace<bool>(false);
        return;
    case Type::INT:
        data_.emplace<int>(0);
        return;
    case Type::DOUBLE:
        data_.emplace<double>(0.0);
        return;
    case Type::STRING:
        data_.emplace<std::wstring>();
        return;
    case Type::DICT:
        data_.emplace<Dict>();
        return;
    case Type::LIST:
        data_.emplace<List>();
        return;
    }
    QEL_ASSERT(false);
}

QelValue::QelValue(bool value) : data_(value) { }
QelValue::QelValue(int value) : data_(value) { }
QelValue::QelValue(double value) : data_(value) { }
// The alternative is named outright, so the pointer is turned into a string and cannot be taken
// for a bool. It must be non-null and end with a zero character, as std::wstring requires.
QelValue::QelValue(const wchar_t* value) : data_(std::in_place_type<std::wstring>, value) { }
QelValue::QelValue(const std::wstring& value) : data_(std::in_place_type<std::wstring>, value) { }
QelValue::QelValue(std::wstring&& value) : data_(std::in_place_type<std::wstring>, std::move(value)) { }
QelValue::QelValue(const Dict& value) : data_(std::in_place_type<Dict>, value) { }
QelValue::QelValue(Dict&& value) : data_(std::in_place_type<Dict>, std::move(value)) { }
QelValue::QelValue(const List& value) : data_(std::in_place_type<List>, value) { }
QelValue::QelValue(List&& value) : data_(std::in_place_type<List>, std::move(value)) { }

QelValue::Type QelValue::type() const
{
    // The variant's index is the Type number, so the enumerators and the variant's alternatives
    // must keep the same order. Adding a kind means changing both, and also the names in
    // GetTypeName.
    return static_cast<Type>(data_.index());
}

bool QelValue::GetBool() const
{
    if (const auto value = GetIfBool()) {
        return *value;
    }
    QEL_ASSERT(is_bool());
    return false;
}

int QelValue::GetInt() const
{
    if (const auto value = GetIfInt()) {
        return *value;
    }
    QEL_ASSERT(is_int());
    return 0;
}

double QelValue::GetDouble() const
{
    if (const auto value = GetIfDouble()) {
        return *value;
    }
    QEL_ASSERT(is_int());
    return 0.0;
}

const std::wstring& QelValue::GetWString() const
{
    if (const std::wstring* value = GetIfString()) {
        return *value;
    }
    QEL_ASSERT(is_string());
    // Static, so the returned reference stays valid after the call; all failing calls share this
    // one empty string.
    static const std::wstring kEmpty;
    return kEmpty;
}

const QelValue::Dict& QelValue::GetDict() const
{
    if (const Dict* value = GetIfDict()) {
        return *value;
    }
    QEL_ASSERT(is_dict());
    static const Dict kEmpty;
    return kEmpty;
}

QelValue::Dict& QelValue::GetDict()
{
    if (Dict* value = GetIfDict()) {
        return *value;
    }
    QEL_ASSERT(is_dict());
    // A scratch dictionary of this thread; whatever a caller wrote into it
    // before is dropped.
    thread_local Dict scratch;
    scratch.clear();
    return scratch;
}

const QelValue::List& QelValue::GetList() const
{
    if (const List* value = GetIfList()) {
        return *value;
    }
    QEL_ASSERT(is_list());
    static const List kEmpty;
    return kEmpty;
}

QelValue::List& QelValue::GetList()
{
    if (List* value = GetIfList()) {
        return *value;
    }
    QEL_ASSERT(is_list());
    // Works like the scratch dictionary in GetDict: every failing call on this thread gets the
    // same list, emptied again, so a reference from an earlier failure sees its contents vanish.
    thread_local List scratch;
    scratch.clear();
    return scratch;
}

std::optional<bool> QelValue::GetIfBool() const
{
    if (const bool* value = std::get_if<bool>(&data_)) {
        return *value;
    }
    return std::nullopt;
}

std::optional<int> QelValue::GetIfInt() const
{
    if (const int* value = std::get_if<int>(&data_)) {
        return *value;
    }
    return std::nullopt;
}

std::optional<double> QelValue::GetIfDouble() const
{
    if (const double* value = std::get_if<double>(&data_)) {
        return *value;
    }
    // An INT is widened, so 3 reads as 3.0. A 32-bit integer fits a double exactly, so nothing is
    // lost.
    if (const int* value = std::get_if<int>(&data_)) {
        return static_cast<double>(*value);
    }
    return std::nullopt;
}

const std::wstring* QelValue::GetIfString() const
{
    return std::get_if<std::wstring>(&data_);
}

const QelValue::Dict* QelValue::GetIfDict() const
{
    return std::get_if<Dict>(&data_);
}

QelValue::Dict* QelValue::GetIfDict()
{
    return std::get_if<Dict>(&data_);
}

const QelValue::List* QelValue::GetIfList() const
{
    return std::get_if<List>(&data_);
}

QelValue::List* QelValue::GetIfList()
{
    return std::get_if<List>(&data_);
}

bool QelValue::operator==(const QelValue& other) const
{
    // The variant compares the kinds first and the contents only when they match; dictionaries and
    // lists come back here for their elements, so whole trees are compared.
    return data_ == other.data_;
}

const char* QelValue::GetTypeName(Type type)
{
    static constexpr const char* kNames[] = {"null", "boolean", "integer", "double", "string", "dictionary", "list"};
    // A negative number becomes a huge unsigned one, so the single upper check below catches it
    // too.
    const auto index = static_cast<std::size_t>(type);
    if (index >= std::size(kNames)) {
        QEL_ASSERT_MSG(false, std::to_string(static_cast<int>(type)));
        return "<UNKNOWN>";
    }
    return kNames[index];
}

// ---- Dict ----

QelValue* QelValue::Dict::Set(const std::wstring& key, QelValue value) &
{
    // insert_or_assign overwrites the value in place when the key exists, so pointers to that
    // entry then see the new value. The argument was taken by value and is complete before the old
    // contents go, which is why it may come from that same entry.
    return &storage_.insert_or_assign(key, std::move(value)).first->second;
}

QelValue* QelValue::Dict::Set(std::wstring&& key, QelValue value) &
{
    return &storage_.insert_or_assign(std::move(key), std::move(value)).first->second;
}

QelValue::Dict&& QelValue::Dict::Set(const std::wstring& key, QelValue value) &&
{
    // Inside the method *this is an lvalue, so this calls the overload that returns a pointer and
    // does not recurse.
    Set(key, std::move(value));
    // Returns a reference to the same dictionary, not a new one. For a temporary it ends with the
    // full expression, so the result has to be stored as a value.
    return std::move(*this);
}

const QelValue* QelValue::Dict::Find(const std::wstring& key) const
{
    const auto found = storage_.find(key);
    return found == storage_.end() ? nullptr : &found->second;
}

QelValue* QelValue::Dict::Find(const std::wstring& key)
{
    // as_const selects the const overload; without it the method would call itself forever.
    // Casting const away is allowed because this object is not const.
    return const_cast<QelValue*>(std::as_const(*this).Find(key));
}

// An absent key and an entry of another kind give the same empty result, here and in the other
// typed lookups. Where the difference matters, use contains or Find.
std::optional<bool> QelValue::Dict::FindBool(const std::wstring& key) const
{
    const QelValue* value = Find(key);
    return value ? value->GetIfBool() : std::nullopt;
}

std::optional<int> QelValue::Dict::FindInt(const std::wstring& key) const
{
    const QelValue* value = Find(key);
    return value ? value->GetIfInt() : std::nullopt;
}

std::optional<double> QelValue::Dict::FindDouble(const std::wstring& key) const
{
    const QelValue* value = Find(key);
    return value ? value->GetIfDouble() : std::nullopt;
}

const std::wstring* QelValue::Dict::FindString(const std::wstring& key) const
{
    const QelValue* value = Find(key);
    return value ? value->GetIfString() : nullptr;
}

const QelValue::Dict* QelValue::Dict::FindDict(const std::wstring& key) const
{
    const QelValue* value = Find(key);
    return value ? value->GetIfDict() : nullptr;
}

QelValue::Dict* QelValue::Dict::FindDict(const std::wstring& key)
{
    QelValue* value = Find(key);
    return value ? value->GetIfDict() : nullptr;
}

const QelValue::List* QelValue::Dict::FindList(const std::wstring& key) const
{
    const QelValue* value = Find(key);
    return value ? value->GetIfList() : nullptr;
}

QelValue::List* QelValue::Dict::FindList(const std::wstring& key)
{
    QelValue* value = Find(key);
    return value ? value->GetIfList() : nullptr;
}

QelValue::Dict* QelValue::Dict::EnsureDict(const std::wstring& key)
{
    if (Dict* found = FindDict(key)) {
        return found;
    }
    // Set returns the entry that now holds a dictionary, so GetDict finds the right kind and hands
    // out the stored one, not its scratch.
    return &Set(key, Dict())->GetDict();
}

QelValue::List* QelValue::Dict::EnsureList(const std::wstring& key)
{
    if (List* found = FindList(key)) {
        return found;
    }
    return &Set(key, List())->GetList();
}

bool QelValue::Dict::contains(const std::wstring& key) const
{
    return storage_.contains(key);
}

bool QelValue::Dict::Remove(const std::wstring& key)
{
    return storage_.erase(key) > 0;
}

std::optional<QelValue> QelValue::Dict::Extract(const std::wstring& key)
{
    const auto found = storage_.find(key);
    if (found == storage_.end()) {
        return std::nullopt;
    }
    // The value is moved out before the entry is erased, since erasing destroys it.
    std::optional<QelValue> value(std::move(found->second));
    storage_.erase(found);
    return value;
}

// Recurses only where both sides hold a dictionary. Merging {a:{y:2}, b:[3]} into {a:{x:1}, b:[1]}
// goes down into a and sets y there, but replaces b, giving {a:{x:1, y:2}, b:[3]}.
void QelValue::Dict::Merge(const Dict& other)
{
    for (const auto& [key, value] : other.storage_) {
        if (const Dict* nested = value.GetIfDict()) {
            if (Dict* mine = FindDict(key)) {
                mine->Merge(*nested);
                continue;
            }
        }
        Set(key, value);
    }
}

const QelValue* QelValue::Dict::FindByPath(KeyPath path) const
{
    QEL_ASSERT(path.size());
    // Needed besides the assertion: back() on an empty path would be undefined.
    if (path.empty()) {
        return nullptr;
    }
    const Dict* current = this;
    // Walks all keys but the last, which may lead to a value of any kind. With a single key the
    // loop does not run and this is a plain Find.
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        current = current->FindDict(path[i]);
        if (!current) {
            return nullptr;
        }
    }
    return current->Find(path.back());
}

QelValue* QelValue::Dict::FindByPath(KeyPath path)
{
    return const_cast<QelValue*>(std::as_const(*this).FindByPath(path));
}

std::optional<bool> QelValue::Dict::FindBoolByPath(KeyPath path) const
{
    const QelValue* value = FindByPath(path);
    return value ? value->GetIfBool() : std::nullopt;
}

std::optional<int> QelValue::Dict::FindIntByPath(KeyPath path) const
{
    const QelValue* value = FindByPath(path);
    return value ? value->GetIfInt() : std::nullopt;
}

std::optional<double> QelValue::Dict::FindDoubleByPath(KeyPath path) const
{
    const QelValue* value = FindByPath(path);
    return value ? value->GetIfDouble() : std::nullopt;
}

const std::wstring* QelValue::Dict::FindStringByPath(KeyPath path) const
{
    const QelValue* value = FindByPath(path);
    return value ? value->GetIfString() : nullptr;
}

const QelValue::Dict* QelValue::Dict::FindDictByPath(KeyPath path) const
{
    const QelValue* value = FindByPath(path);
    return value ? value->GetIfDict() : nullptr;
}

QelValue::Dict* QelValue::Dict::FindDictByPath(KeyPath path)
{
    QelValue* value = FindByPath(path);
    return value ? value->GetIfDict() : nullptr;
}

const QelValue::List* QelValue::Dict::FindListByPath(KeyPath path) const
{
    const QelValue* value = FindByPath(path);
    return value ? value->GetIfList() : nullptr;
}

QelValue::List* QelValue::Dict::FindListByPath(KeyPath path)
{
    QelValue* value = FindByPath(path);
    return value ? value->GetIfList() : nullptr;
}

QelValue* QelValue::Dict::SetByPath(KeyPath path, QelValue value) &
{
    QEL_ASSERT(path.size());
    if (path.empty()) {
        return nullptr;
    }
    // Check the whole way first, so a failure leaves nothing behind.
    Dict* current = this;
    // Counts the leading keys that already lead to dictionaries. For the path a, b, c where only a
    // exists, it ends at 1: b is created inside a, and c is stored in b.
    std::size_t existing = 0;
    for (; existing + 1 < path.size(); ++existing) {
        // Find is used and not FindDict, because the two failures differ: an absent key ends the
        // check and is created later, while a value of another kind blocks the path.
        QelValue* step = current->Find(path[existing]);
        if (!step) {
            break;
        }
        current = step->GetIfDict();
        if (!current) {
            return nullptr;
        }
    }
    // From here on nothing is overwritten: the first of these keys was found absent, and the
    // following ones go into dictionaries just created.
    for (std::size_t i = existing; i + 1 < path.size(); ++i) {
        current = &current->Set(path[i], Dict())->GetDict();
    }
    return current->Set(path.back(), std::move(value));
}

QelValue::Dict&& QelValue::Dict::SetByPath(KeyPath path, QelValue value) &&
{
    // The result is dropped, so a blocked path leaves the dictionary as it was and the chain
    // simply goes on.
    SetByPath(path, std::move(value));
    return std::move(*this);
}

std::optional<QelValue> QelValue::Dict::ExtractByPath(KeyPath path)
{
    QEL_ASSERT(path.size());
    if (path.empty()) {
        return std::nullopt;
    }
    // One level of the way down: the dictionary and the key followed from it. The key pointer
    // refers to the caller's path, which outlives this call.
    struct Step {
        Dict* parent;
        const std::wstring* key;
    };
    std::vector<Step> steps;
    Dict* current = this;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        Dict* next = current->FindDict(path[i]);
        if (!next) {
            return std::nullopt;
        }
        steps.push_back({current, &path[i]});
        current = next;
    }
    std::optional<QelValue> value = current->Extract(path.back());
    // Returns before the cleanup, so when the last key is absent, dictionaries that were already
    // empty stay.
    if (!value) {
        return std::nullopt;
    }
    // Extracting a, b, c from {a:{b:{c:1}}} empties b, so b is removed from a; then a is empty and
    // is removed from this dictionary. The loop ends there because no step is left, or earlier at
    // the first dictionary that still has entries.
    while (!steps.empty() && current->empty()) {
        const Step step = steps.back();
        steps.pop_back();
        step.parent->Remove(*step.key);
        // Remove has just destroyed the dictionary current pointed to, so it must move to the
        // parent before the loop tests it again.
        current = step.parent;
    }
    return value;
}

bool QelValue::Dict::RemoveByPath(KeyPath path)
{
    // The pruning of emptied dictionaries happens here too, since it is part of ExtractByPath.
    return ExtractByPath(path).has_value();
}

bool QelValue::Dict::operator==(const Dict& other) const
{
    return storage_ == other.storage_;
}

// ---- List ----

void QelValue::List::Append(QelValue value) &
{
    storage_.push_back(std::move(value));
}

QelValue::List&& QelValue::List::Append(QelValue value) &&
{
    // Calls the lvalue overload, as a named object is an lvalue even in this method.
    Append(std::move(value));
    return std::move(*this);
}

QelValue& QelValue::List::front()
{
    // The const overload does the empty check and the throw, so both forms fail alike.
    return const_cast<QelValue&>(std::as_const(*this).front());
}

const QelValue& QelValue::List::front() const
{
    QEL_ASSERT(!storage_.empty());
    if (storage_.empty()) {
        throw std::out_of_range("vector");
    }
    return storage_.front();
}

QelValue& QelValue::List::back()
{
    return const_cast<QelValue&>(std::as_const(*this).back());
}

const QelValue& QelValue::List::back() const
{
    QEL_ASSERT(!storage_.empty());
    if (storage_.empty()) {
        throw std::out_of_range("vector");
    }
    return storage_.back();
}

QelValue& QelValue::List::operator[](std::size_t index)
{
    return const_cast<QelValue&>(std::as_const(*this)[index]);
}

const QelValue& QelValue::List::operator[](std::size_t index) const
{
    QEL_ASSERT(index < size());
    // The index is unsigned, so this one comparison also covers a negative number converted by the
    // caller, and any index into an empty list.
    if (index >= size()) {
        throw std::out_of_range("vector");
    }
    return storage_[index];
}

QelValue::List::iterator QelValue::List::erase(const_iterator position)
{
    // Follows std::vector: the position must refer to an element, not to end(), and iterators from
    // there on become invalid. A loop that erases must continue from the returned iterator.
    return storage_.erase(position);
}

QelValue::List::iterator QelValue::List::erase(const_iterator first, const_iterator last)
{
    return storage_.erase(first, last);
}

std::size_t QelValue::List::EraseValue(const QelValue& value)
{
    // `value` may be an element of this list: compare against a copy.
    const QelValue target = value;
    // Uses the equality of QelValue, so erasing INT 1 leaves DOUBLE 1.0 in place, and a NaN target
    // removes nothing.
    return std::erase(storage_, target);
}

bool QelValue::List::operator==(const List& other) const
{
    return storage_ == other.storage_;
}

}  // namespace Base
