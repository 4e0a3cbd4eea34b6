/*
 * Checks dynamic QelValue lists and dictionaries against declared rules and then reads their
 * fields by type. A caller first declares requirements, then binds a value with For, then calls
 * Validate, and afterwards reads through the Get and Maybe methods. Nested rules are kept as
 * stencils inside the requirements; validation and reading copy such a stencil and bind the copy
 * to the nested value, so the declaration itself can be used again. Misuse is reported as an
 * assertion, and most methods then go on with a neutral result.
 */
#include "Utils/Base/ValueStencil.h"

#include <stdexcept>

#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/StringUtil.h"

namespace Base {

// ---- ValueListStencil ----

ValueListStencil& ValueListStencil::RequireElementsType(QelValue::Type type)
{
    QEL_ASSERT(!required_element_type_);
    required_element_type_ = type;
    return *this;
}

ValueListStencil& ValueListStencil::For(const QelValue::List& list)
{
    QEL_ASSERT(!value_);
    value_ = list;
    return *this;
}

util::VoidOrError ValueListStencil::Validate() const
{
    QEL_ASSERT(value_);
    // Without a declared element type any list passes. Otherwise the first element of another type
    // ends the check, and its position in the message counts from 0.
    if (!value_ || !required_element_type_) {
        return util::Success();
    }
    std::size_t index = 0;
    for (const QelValue& element : *value_) {
        if (element.type() != *required_element_type_) {
            return util::MakeError("Element #" + std::to_string(index) + " has invalid type: '" +
                QelValue::GetTypeName(element.type()) + "'");
        }
        ++index;
    }
    return util::Success();
}

// Compares element by element from the front, so the cost grows with the list. An unbound stencil
// is reported and contains nothing.
bool ValueListStencil::Has(const QelValue& value) const
{
    QEL_ASSERT(value_);
    if (!value_) {
        return false;
    }
    for (const QelValue& element : *value_) {
        if (element == value) {
            return true;
        }
    }
    return false;
}

const QelValue::List& ValueListStencil::raw() const
{
    QEL_ASSERT(value_);
    // Static, because the method returns a reference that must outlive the call even when nothing
    // is bound.
    static const QelValue::List kEmpty;
    return value_ ? *value_ : kEmpty;
}

// ---- ValueDictStencil::Options ----

ValueDictStencil::Options ValueDictStencil::Options::MustExist()
{
    // Each of these four setters changes its own object and returns a copy, so a chain goes on
    // with the copy. Use the result of the whole chain: on a named object only the first call of
    // the chain takes effect. Of two opposite calls in a chain the later one wins.
    must_exist = true;
    return *this;
}

ValueDictStencil::Options ValueDictStencil::Options::MayBeMissing()
{
    must_exist = false;
    return *this;
}

ValueDictStencil::Options ValueDictStencil::Options::CanBeNull()
{
    can_be_null = true;
    return *this;
}

ValueDictStencil::Options ValueDictStencil::Options::CannotBeNull()
{
    can_be_null = false;
    return *this;
}

// ---- ValueDictStencil: declarations ----

ValueDictStencil& ValueDictStencil::Require(const std::wstring& key, Options options, QelValue::Type type)
{
    // Each key may be declared once. After the assertion emplace keeps the first declaration and
    // drops the new one.
    QEL_ASSERT(requirements_.count(key) == 0u);
    Requirement requirement;
    requirement.type = type;
    requirement.options = options;
    requirements_.emplace(key, std::move(requirement));
    return *this;
}

ValueDictStencil& ValueDictStencil::RequireBool(const std::wstring& key, Options options)
{
    return Require(key, options, QelValue::Type::BOOL);
}

ValueDictStencil& ValueDictStencil::RequireInt(const std::wstring& key, Options options)
{
    return Require(key, options, QelValue::Type::INT);
}

ValueDictStencil& ValueDictStencil::RequireString(const std::wstring& key, Options options)
{
    return Require(key, options, QelValue::Type::STRING);
}

ValueDictStencil& ValueDictStencil::RequireArray(
    const std::wstring& key, Options options, const ValueListStencil& stencil)
{
    // Does not go through Require because the requirement must also carry the element rules, which
    // ValidateImpl and MaybeArray look up later.
    QEL_ASSERT(requirements_.count(key) == 0u);
    Requirement requirement;
    requirement.type = QelValue::Type::LIST;
    requirement.list_stencil = stencil;
    requirement.options = options;
    requirements_.emplace(key, std::move(requirement));
    return *this;
}

ValueDictStencil& ValueDictStencil::RequireDict(
    const std::wstring& key, Options options, const ValueDictStencil& stencil)
{
    QEL_ASSERT(requirements_.count(key) == 0u);
    Requirement requirement;
    requirement.type = QelValue::Type::DICT;
    // Held by pointer, since a stencil cannot contain its own type by value. The nested stencil is
    // copied at this moment, so later changes to the caller's object have no effect here; copies
    // of the outer stencil share this one, which is const for that reason.
    requirement.dict_stencil = std::make_shared<const ValueDictStencil>(stencil);
    requirement.options = options;
    requirements_.emplace(key, std::move(requirement));
    return *this;
}

ValueDictStencil& ValueDictStencil::RequireSize(std::size_t size)
{
    // Unlike a repeated key, a repeated size replaces the earlier one after the assertion.
    QEL_ASSERT(!required_size_);
    required_size_ = size;
    return *this;
}

ValueDictStencil& ValueDictStencil::For(const QelValue::Dict& dict)
{
    QEL_ASSERT(!value_);
    value_ = dict;
    return *this;
}

// ---- ValueDictStencil: checking ----

util::VoidOrError ValueDictStencil::Validate() const
{
    QEL_ASSERT(value_);
    if (!value_) {
        return util::Success();
    }
    // An exact count of entries, tested before the fields, so a wrong size hides any field error.
    if (required_size_ && value_->size() != *required_size_) {
        return util::MakeError("Invalid size: " + std::to_string(value_->size()));
    }
    return ValidateImpl("");
}

// Walks the declared keys and returns the first error; keys in the value that were not declared
// are ignored. The prefix is the path of the enclosing dictionaries: for key b inside dictionary a
// the recursive call gets a, and messages speak of field 'a.b'.
util::VoidOrError ValueDictStencil::ValidateImpl(const std::string& prefix) const
{
    QEL_ASSERT(value_);
    if (!value_) {
        return util::Success();
    }
    for (const auto& [key, data] : requirements_) {
        const std::string field = prefix.empty() ? WideToUTF8(key) : prefix + "." + WideToUTF8(key);
        const QelValue* value = value_->Find(key);
        if (!value) {
            // Missing and null are separate matters: must_exist decides here about an absent key,
            // can_be_null below about a key that is present with type NONE.
            if (data.options.must_exist) {
                return util::MakeError("Required field '" + field + "' missing");
            }
            continue;
        }
        const QelValue::Type type = value->type();
        if (type != data.type) {
            if (type == QelValue::Type::NONE && data.options.can_be_null) {
                continue;
            }
            return util::MakeError("Type mismatch for field '" + field + "': Expected '" +
                QelValue::GetTypeName(data.type) + "', got '" + QelValue::GetTypeName(type) + "'");
        }
        if (type == QelValue::Type::DICT) {
            QEL_ASSERT(data.dict_stencil);
            if (!data.dict_stencil) {
                continue;
            }
            // Works on a copy because the declared stencil is shared and const. value_ is set
            // directly, which passes by the check in For that nothing is bound yet.
            ValueDictStencil nested = *data.dict_stencil;
            nested.value_ = value->GetDict();
            if (auto result = nested.ValidateImpl(field); result.has_error()) {
                // Returned unchanged, as the message already holds the full path.
                return result;
            }
        } else if (type == QelValue::Type::LIST) {
            QEL_ASSERT(data.list_stencil);
            if (!data.list_stencil) {
                continue;
            }
            ValueListStencil nested = *data.list_stencil;
            nested.For(value->GetList());
            if (auto result = nested.Validate(); result.has_error()) {
                return result;
            }
        }
    }
    return util::Success();
}

// ---- ValueDictStencil: reading ----

const QelValue::Dict& ValueDictStencil::Bound() const
{
    // Does not assert: reads on an unbound stencil go to this empty dictionary. It is static so
    // that the returned reference stays valid.
    static const QelValue::Dict kEmpty;
    return value_ ? *value_ : kEmpty;
}

void ValueDictStencil::CheckGetAccess(const std::wstring& key, const char* function) const
{
    // Throws std::out_of_range for a key that was never declared. The Get methods are meant for
    // fields declared as existing and not null; a breach of either rule is reported separately and
    // reading goes on. function is the name of the calling getter, so that the report names it and
    // not this helper.
    const Options& options = requirements_.at(key).options;
    if (!options.must_exist) {
        qel_assert::OnAssert(
            "Assertion failure", "requirements_.at(key).options.must_exist", function, __FILE__, __LINE__);
    }
    if (options.can_be_null) {
        qel_assert::OnAssert(
            "Assertion failure", "!requirements_.at(key).options.can_be_null", function, __FILE__, __LINE__);
    }
}

std::wstring ValueDictStencil::GetString(const std::wstring& key) const
{
    // The Get methods share these steps: check the declaration, read through the matching Maybe
    // method, assert that something was found, and fall back to a neutral value. The second
    // assertion fires when the bound value does not hold what was declared, for instance if it was
    // never validated.
    CheckGetAccess(key, __func__);
    const auto result = MaybeString(key);
    QEL_ASSERT(result);
    return result.value_or(std::wstring());
}

int ValueDictStencil::GetInt(const std::wstring& key) const
{
    CheckGetAccess(key, __func__);
    const auto result = MaybeInt(key);
    QEL_ASSERT(result);
    return result.value_or(0);
}

bool ValueDictStencil::GetBool(const std::wstring& key) const
{
    CheckGetAccess(key, __func__);
    const auto result = MaybeBool(key);
    QEL_ASSERT(result);
    return result.value_or(false);
}

ValueListStencil ValueDictStencil::GetArray(const std::wstring& key) const
{
    CheckGetAccess(key, __func__);
    auto result = MaybeArray(key);
    QEL_ASSERT(result);
    // The fallback is bound to an empty list, so that raw and Has on the result do not assert
    // again. It carries no element type.
    return result ? std::move(*result) : ValueListStencil().For(QelValue::List());
}

ValueDictStencil ValueDictStencil::GetDict(const std::wstring& key) const
{
    CheckGetAccess(key, __func__);
    auto result = MaybeDict(key);
    QEL_ASSERT(result);
    return result ? std::move(*result) : ValueDictStencil().For(QelValue::Dict());
}

std::optional<std::wstring> ValueDictStencil::MaybeString(const std::wstring& key) const
{
    QEL_ASSERT(value_);
    const std::wstring* text = Bound().FindString(key);
    // Copies the text, so the result does not depend on the bound dictionary.
    return text ? std::optional<std::wstring>(*text) : std::nullopt;
}

std::optional<int> ValueDictStencil::MaybeInt(const std::wstring& key) const
{
    // Reads by key alone and does not consult the requirements, so the key need not be declared;
    // MaybeArray and MaybeDict do need the declaration.
    return Bound().FindInt(key);
}

std::optional<bool> ValueDictStencil::MaybeBool(const std::wstring& key) const
{
    return Bound().FindBool(key);
}

std::optional<ValueListStencil> ValueDictStencil::MaybeArray(const std::wstring& key) const
{
    // Asserted first so that an undeclared key is reported before at throws for it. A key declared
    // with another type has no list stencil; that is asserted too, and a plain stencil is used.
    QEL_ASSERT(requirements_.count(key) != 0u);
    QEL_ASSERT(requirements_.at(key).list_stencil);
    const std::optional<ValueListStencil>& declared = requirements_.at(key).list_stencil;
    const QelValue::List* list = Bound().FindList(key);
    if (!list) {
        return std::nullopt;
    }
    // The copy takes the declared element type along, so the caller can validate or read the
    // result on its own.
    ValueListStencil stencil = declared ? *declared : ValueListStencil();
    stencil.For(*list);
    return stencil;
}

std::optional<ValueDictStencil> ValueDictStencil::MaybeDict(const std::wstring& key) const
{
    QEL_ASSERT(requirements_.count(key) != 0u);
    QEL_ASSERT(requirements_.at(key).dict_stencil);
    const std::shared_ptr<const ValueDictStencil>& declared = requirements_.at(key).dict_stencil;
    const QelValue::Dict* dict = Bound().FindDict(key);
    if (!dict) {
        return std::nullopt;
    }
    // The nested requirements must travel with the result: its own Get methods look up their keys
    // there and would throw without them.
    ValueDictStencil stencil = declared ? *declared : ValueDictStencil();
    stencil.value_ = *dict;
    return stencil;
}

const QelValue::Dict& ValueDictStencil::raw() const
{
    // Asserts here because Bound silently answers with an empty dictionary.
    QEL_ASSERT(value_);
    return Bound();
}

}  // namespace Base
