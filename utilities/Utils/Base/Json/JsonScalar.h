#pragma once

// One JSON scalar: null, a boolean, a signed or unsigned 64-bit integer, a
// real (double) or a wide string. It is the scalar part of a document held
// elsewhere (objects and arrays are the holder's own containers), so it keeps
// no container alternative and stays small: a string and a tag.
//
// Equality holds only between scalars of the same alternative with equal
// content: the integer 1, the unsigned integer 1 and the real 1.0 are three
// different scalars, and a NaN equals nothing.

#include <cstdint>
#include <string>
#include <variant>

namespace Json {

class Scalar {
public:
    // The order of the alternatives; `type()` returns one of these.
    enum class Type { Null, Bool, Int, UInt, Real, String };

    Scalar() = default;
    explicit Scalar(bool value) : m_data(value) { }
    explicit Scalar(std::int64_t value) : m_data(value) { }
    explicit Scalar(std::uint64_t value) : m_data(value) { }
    explicit Scalar(double value) : m_data(value) { }
    explicit Scalar(std::wstring value) : m_data(std::move(value)) { }

    Type type() const { return static_cast<Type>(m_data.index()); }

    // The content of the matching alternative, or null for another one.
    const bool* GetIfBool() const { return std::get_if<bool>(&m_data); }
    const std::int64_t* GetIfInt64() const { return std::get_if<std::int64_t>(&m_data); }
    const std::uint64_t* GetIfUInt64() const { return std::get_if<std::uint64_t>(&m_data); }
    const double* GetIfReal() const { return std::get_if<double>(&m_data); }
    const std::wstring* GetIfString() const { return std::get_if<std::wstring>(&m_data); }

    bool operator==(const Scalar& other) const = default;

private:
    std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::wstring> m_data;
};

}  // namespace Json
