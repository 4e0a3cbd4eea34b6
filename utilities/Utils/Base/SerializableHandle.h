#pragma once

// A process id or process handle held as a plain value, with the text form
// used in log records and errors: "0x" and the value's bytes as exactly
// 2 * ByteSize upper-case hexadecimal digits, zero-filled on the left (a
// negative id shows its two's-complement bits).

#include <bit>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "Utils/Assert/QelAsserts.h"

namespace util {

template <typename T, std::size_t ByteSize>
class SerializableHandle {
    static_assert(sizeof(T) == ByteSize);

public:
    SerializableHandle() : m_value() { }
    SerializableHandle(T value) : m_value(value) { }

    T get() const { return m_value; }

    std::string ToHexString() const
    {
        constexpr std::size_t hex_digit_count = 2 * ByteSize;
        using Bits = std::conditional_t<ByteSize == 8, std::uint64_t, std::uint32_t>;
        const auto bits = static_cast<unsigned long long>(std::bit_cast<Bits>(m_value));
        char digits[2 * sizeof(unsigned long long) + 1] = {};
        std::snprintf(digits, sizeof(digits), "%0*llX", static_cast<int>(hex_digit_count), bits);
        const std::string str = digits;
        QEL_ASSERT(str.size() >= hex_digit_count);
        return "0x" + str;
    }

    bool operator==(const SerializableHandle& other) const { return m_value == other.m_value; }
    bool operator!=(const SerializableHandle& other) const { return m_value != other.m_value; }

private:
    T m_value;
};

using SerializableProcessId = SerializableHandle<int, 4>;
using SerializableProcessHandle = SerializableHandle<void*, 8>;

}  // namespace util

template <typename T, std::size_t ByteSize>
struct std::hash<util::SerializableHandle<T, ByteSize>> {
    std::size_t operator()(const util::SerializableHandle<T, ByteSize>& handle) const
    {
        return std::hash<T>()(handle.get());
    }
};
