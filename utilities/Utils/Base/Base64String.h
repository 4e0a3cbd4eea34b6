#pragma once

// Base64 text as its own type, so that it is never taken for the bytes it
// encodes (or the other way round).

#include <string>
#include <utility>

namespace Base {

class Base64String {
public:
    Base64String() = default;
    explicit Base64String(std::string text) : m_text(std::move(text)) { }

    const std::string& value() const { return m_text; }
    bool operator==(const Base64String& other) const = default;

private:
    std::string m_text;
};

}  // namespace Base
