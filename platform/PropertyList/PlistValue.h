#pragma once

// The value tree of an XML property list.
//
// A value is exactly one of: dictionary, array, string (UTF-8), integer
// (signed 64 bits), real, boolean, date, data, or "another kind". Dictionary
// entries keep the order in which they were read or added. "Another kind" holds
// an element this layer does not model (an unknown tag, an integer beyond the
// signed 64-bit range) as the XML markup it was read as, so a document that is
// read and written back still carries it unchanged.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Platform {

// A moment in UTC to the whole second, as property lists store dates.
struct PlistDate {
    std::int64_t secondsSinceUnixEpoch = 0;

    bool operator==(const PlistDate&) const = default;

    // "YYYY-MM-DDTHH:MM:SSZ"; nullopt for any other text or an impossible date.
    static std::optional<PlistDate> FromText(std::string_view text);
    std::string ToText() const;
};

// An element kept as the markup it was read as.
struct PlistOther {
    std::string markup;

    bool operator==(const PlistOther&) const = default;
};

class PlistValue {
public:
    struct Entry;
    using Dict = std::vector<Entry>;
    using Array = std::vector<PlistValue>;
    using Data = std::vector<std::uint8_t>;
    using Storage = std::variant<Dict, Array, std::string, std::int64_t, double, bool, PlistDate, Data, PlistOther>;

    // An empty dictionary.
    PlistValue();
    PlistValue(Storage value);

    const Storage& Get() const { return m_value; }
    Storage& Get() { return m_value; }

    template <typename T>
    const T* GetIf() const
    {
        return std::get_if<T>(&m_value);
    }
    template <typename T>
    T* GetIf()
    {
        return std::get_if<T>(&m_value);
    }

    bool operator==(const PlistValue& other) const;

private:
    Storage m_value;
};

struct PlistValue::Entry {
    std::string key;
    PlistValue value;

    bool operator==(const Entry&) const = default;
};

}  // namespace Platform
