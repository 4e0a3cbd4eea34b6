#pragma once

// One JSON value: null, a boolean, a signed or unsigned 64-bit integer, a
// real (double), a wide string (one Unicode code point per wchar_t), an
// object or an array. Objects keep one member per key, ordered ascending by
// the keys' code units; arrays keep their elements in order. A value owns its
// whole tree; copying copies the tree.
//
// Equality holds only between values of the same alternative with equal
// content: the integer 1, the unsigned integer 1 and the real 1.0 are three
// different values, and a NaN equals nothing.

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace Json {

class Value {
public:
    using Object = std::map<std::wstring, Value>;
    using Array = std::vector<Value>;

    // The order of the alternatives; `type()` returns one of these.
    enum class Type { Null, Bool, Int, UInt, Real, String, Object, Array };

    Value() = default;
    explicit Value(bool value) : m_data(value) { }
    explicit Value(std::int64_t value) : m_data(value) { }
    explicit Value(std::uint64_t value) : m_data(value) { }
    explicit Value(double value) : m_data(value) { }
    explicit Value(std::wstring value) : m_data(std::move(value)) { }
    explicit Value(const wchar_t* value) : m_data(std::wstring(value)) { }
    explicit Value(Object value) : m_data(std::move(value)) { }
    explicit Value(Array value) : m_data(std::move(value)) { }

    Type type() const { return static_cast<Type>(m_data.index()); }
    bool is_null() const { return type() == Type::Null; }

    // Each accessor requires the matching alternative and throws
    // std::bad_variant_access otherwise.
    bool GetBool() const { return std::get<bool>(m_data); }
    std::int64_t GetInt64() const { return std::get<std::int64_t>(m_data); }
    std::uint64_t GetUInt64() const { return std::get<std::uint64_t>(m_data); }
    double GetReal() const { return std::get<double>(m_data); }
    const std::wstring& GetString() const { return std::get<std::wstring>(m_data); }
    const Object& GetObject() const { return std::get<Object>(m_data); }
    Object& GetObject() { return std::get<Object>(m_data); }
    const Array& GetArray() const { return std::get<Array>(m_data); }
    Array& GetArray() { return std::get<Array>(m_data); }

    bool operator==(const Value& other) const;

private:
    std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::wstring, Object, Array> m_data;
};

}  // namespace Json
