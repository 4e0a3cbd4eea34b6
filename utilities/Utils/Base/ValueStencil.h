#pragma once

// The declared shape of a dictionary or a list. A reader declares which keys
// must or may be present with which types (nested dictionaries and lists with
// their own stencils), binds a copy of the document with For, calls Validate
// once, and then reads the validated fields with the Get accessors, which need
// no further checks.
//
// Validate reports the first mismatch in key order (code-unit order), never
// in declaration order, with the dotted path of the field ("app.id"). Keys
// that were not declared are never looked at. A document that does not fit
// is an ordinary result; misusing a stencil (declaring a key twice, reading
// an undeclared or optional field through a Get accessor, validating before
// For) is reported as an assertion.
//
//   Base::ValueDictStencil stencil;
//   stencil.RequireString(L"name", Options().MustExist())
//          .RequireInt(L"port", Options())
//          .For(dict);
//   if (auto error = stencil.Validate(); error.has_error()) { ... }
//   std::wstring name = stencil.GetString(L"name");

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Utils/Base/QelValue.h"
#include "Utils/Base/value_or_error.h"

namespace Base {

class ValueListStencil {
public:
    ValueListStencil() = default;

    // Every element must have this type (null elements included).
    ValueListStencil& RequireElementsType(QelValue::Type type);
    ValueListStencil& For(const QelValue::List& list);

    util::VoidOrError Validate() const;
    // An element equal to `value` is in the bound list.
    bool Has(const QelValue& value) const;
    const QelValue::List& raw() const;

private:
    std::optional<QelValue::List> value_;
    std::optional<QelValue::Type> required_element_type_;
};

class ValueDictStencil {
public:
    struct Options {
        Options MustExist();
        Options MayBeMissing();
        Options CanBeNull();
        Options CannotBeNull();

        bool must_exist = false;
        bool can_be_null = false;
    };

    struct Requirement {
        QelValue::Type type = QelValue::Type::NONE;
        std::optional<ValueListStencil> list_stencil;
        // Null unless the type is DICT; shared because it never changes.
        std::shared_ptr<const ValueDictStencil> dict_stencil;
        Options options;
    };

    ValueDictStencil() = default;

    ValueDictStencil& Require(const std::wstring& key, Options options, QelValue::Type type);
    ValueDictStencil& RequireBool(const std::wstring& key, Options options);
    ValueDictStencil& RequireInt(const std::wstring& key, Options options);
    ValueDictStencil& RequireString(const std::wstring& key, Options options);
    ValueDictStencil& RequireArray(const std::wstring& key, Options options, const ValueListStencil& stencil);
    ValueDictStencil& RequireDict(const std::wstring& key, Options options, const ValueDictStencil& stencil);
    ValueDictStencil& RequireSize(std::size_t size);
    ValueDictStencil& For(const QelValue::Dict& dict);

    util::VoidOrError Validate() const;

    // For declared, must-exist, non-nullable fields that Validate accepted.
    std::wstring GetString(const std::wstring& key) const;
    int GetInt(const std::wstring& key) const;
    bool GetBool(const std::wstring& key) const;
    ValueListStencil GetArray(const std::wstring& key) const;
    ValueDictStencil GetDict(const std::wstring& key) const;

    // The value when the key holds that type, declared or not.
    std::optional<std::wstring> MaybeString(const std::wstring& key) const;
    std::optional<int> MaybeInt(const std::wstring& key) const;
    std::optional<bool> MaybeBool(const std::wstring& key) const;
    // For declared keys: the nested stencil bound to the key's container.
    std::optional<ValueListStencil> MaybeArray(const std::wstring& key) const;
    std::optional<ValueDictStencil> MaybeDict(const std::wstring& key) const;

    const QelValue::Dict& raw() const;

private:
    util::VoidOrError ValidateImpl(const std::string& prefix) const;
    // Reports misuse of the Get accessor `function` on `key`; throws
    // std::out_of_range for an undeclared key.
    void CheckGetAccess(const std::wstring& key, const char* function) const;
    const QelValue::Dict& Bound() const;

    std::optional<QelValue::Dict> value_;
    std::optional<std::size_t> required_size_;
    std::map<std::wstring, Requirement> requirements_;
};

}  // namespace Base
