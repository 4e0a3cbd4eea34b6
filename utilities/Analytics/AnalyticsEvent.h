#pragma once

// One analytics record: a type name, a topic, the UTC time at which it was
// made and a payload dictionary the reporting code fills. Events are plain
// values; createdAt never changes after construction.

#include <string>

#include "Utils/Base/QelValue.h"

class AnalyticsEvent {
public:
    static constexpr const wchar_t* kQelEventTopic = L"analytics.qel.event";

    AnalyticsEvent(std::wstring type, std::wstring topic);
    AnalyticsEvent(std::wstring type, Base::QelValue::Dict payload);

    bool operator==(const AnalyticsEvent& other) const;

    // Stores one payload entry, replacing an entry of the same key.
    void SetValue(const std::wstring& key, Base::QelValue value);

    const std::wstring& GetTopic() const { return m_topic; }
    const std::wstring& GetType() const { return m_type; }
    // "2024-05-01T12:00:00.123Z".
    const std::wstring& GetCreatedAt() const { return m_createdAt; }
    const Base::QelValue::Dict& GetPayload() const { return m_payload; }

    // The form the ingest endpoint reads: "createdAt", "id", "payload",
    // "topic", "type" and "version" ("0.1.0"). Every call draws a new "id".
    // The form of an event about to go moves its payload in.
    Base::QelValue::Dict ToJsonDict() const&;
    Base::QelValue::Dict ToJsonDict() &&;

private:
    std::wstring m_topic;
    std::wstring m_type;
    std::wstring m_createdAt;
    Base::QelValue::Dict m_payload;
};
