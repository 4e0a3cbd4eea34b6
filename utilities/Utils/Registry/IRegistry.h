/*
 * An abstract interface through which callers create, query, read, write and delete registry data.
 * Each operation takes the complete key address, so a caller holds no open key and no call relies
 * on an earlier one having selected a key. Results come back in util wrappers that carry an error
 * in place of an outcome, so callers look for the error before using the value.
 */
#pragma once

// The program's registry: keys addressed by a Registry::KeyPath, each holding
// named values (wide text, narrow text, 32-bit integer, boolean) and subkeys.
// Value names are narrow UTF-8 text. Every operation reports failure through
// its result and never throws.

#include <cstdint>
#include <string>
#include <vector>

#include "Utils/Base/value_or_error.h"
#include "Utils/Registry/RegistryTypes.h"

class IRegistry {
public:
    virtual ~IRegistry() = default;

    // The const covers the implementing object, not the stored data: code holding a const
    // IRegistry can still create, change and delete keys.
    virtual util::VoidOrError CreateKey(const Registry::KeyPath& key) const = 0;
    // There are three outcomes, yes, no and error, so a failed lookup must not be read as an
    // absent key.
    virtual util::BoolOrError KeyExists(const Registry::KeyPath& key) const = 0;
    virtual util::VoidOrError DeleteKey(const Registry::KeyPath& key) const = 0;
    virtual util::VoidOrError RemoveValue(const Registry::KeyPath& key, const std::string& name) const = 0;
    virtual util::BoolOrError ValueExists(const Registry::KeyPath& key, const std::string& name) const = 0;
    virtual util::ValueOrError<std::vector<std::string>> GetSubKeys(const Registry::KeyPath& key) const = 0;
    virtual util::ValueOrError<std::wstring> GetWStringValue(
        const Registry::KeyPath& key, const std::string& name) const = 0;
    virtual util::VoidOrError SetWStringValue(
        const Registry::KeyPath& key, const std::string& name, const std::wstring& value) const = 0;
    virtual util::ValueOrError<std::string> GetStringValue(
        const Registry::KeyPath& key, const std::string& name) const = 0;
    virtual util::VoidOrError SetStringValue(
        const Registry::KeyPath& key, const std::string& name, const std::string& value) const = 0;
    virtual util::ValueOrError<std::int32_t> GetIntValue(
        const Registry::KeyPath& key, const std::string& name) const = 0;
    virtual util::VoidOrError SetIntValue(
        const Registry::KeyPath& key, const std::string& name, std::int32_t value) const = 0;
    virtual util::ValueOrError<bool> GetBoolValue(const Registry::KeyPath& key, const std::string& name) const = 0;
    virtual util::VoidOrError SetBoolValue(const Registry::KeyPath& key, const std::string& name, bool value) const = 0;
};
