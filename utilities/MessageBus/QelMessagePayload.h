#pragma once

// The payload object of a bus message: one JSON object whose member "action"
// names the operation the message asks for or reports. Every other member
// belongs to the topic and action that use it. A plain value.

#include <optional>
#include <string>

#include "Utils/Base/QelValue.h"
#include "Utils/Base/ValueStencil.h"
#include "Utils/Base/value_or_error.h"

namespace MessageBus {

class QelMessagePayload {
public:
    QelMessagePayload() = default;

    // Always a value holding a copy of the dictionary.
    static util::ValueOrError<QelMessagePayload> FromDict(const Base::QelValue::Dict& dict);

    // The shape of a "started" application event payload, bound to a copy of
    // `payload`: "data" with the objects "client" and "parentApp"; every
    // string in them may be missing or null.
    static Base::ValueDictStencil GetStartedEventStencil(const Base::QelValue::Dict& payload);

    Base::QelValue::Dict& AsDict() { return m_dict; }
    const Base::QelValue::Dict& AsDict() const { return m_dict; }

    void SetAction(const std::wstring& action);
    // The string under "action"; empty when it is missing or not a string.
    std::optional<std::wstring> GetAction() const;

    void SetString(const std::wstring& key, const std::wstring& value);
    void SetBool(const std::wstring& key, bool value);
    void SetNull(const std::wstring& key);

private:
    Base::QelValue::Dict m_dict;
};

}  // namespace MessageBus
