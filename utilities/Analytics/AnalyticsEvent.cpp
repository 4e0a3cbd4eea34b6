/*
 * Builds analytics events and turns them into the dictionary that is sent. The constructors stamp
 * the creation time once, while the id is drawn when the dictionary is made, so one event
 * converted twice gives two forms with the same createdAt and different ids.
 */
#include "Analytics/AnalyticsEvent.h"

#include <utility>

#include "Utils/Base/Guid.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/Common/TimeUtils.h"

AnalyticsEvent::AnalyticsEvent(std::wstring type, std::wstring topic)
    : m_topic(std::move(topic)),
      m_type(std::move(type)),
      m_createdAt(Utils::Common::TimeUtils::GetCurrentUtcTimestamp())
{
}

AnalyticsEvent::AnalyticsEvent(std::wstring type, Base::QelValue::Dict payload)
    : m_topic(kQelEventTopic),
      m_type(std::move(type)),
      m_createdAt(Utils::Common::TimeUtils::GetCurrentUtcTimestamp()),
      m_payload(std::move(payload))
{
}

bool AnalyticsEvent::operator==(const AnalyticsEvent& other) const
{
    return m_topic == other.m_topic && m_type == other.m_type && m_createdAt == other.m_createdAt &&
        m_payload == other.m_payload;
}

void AnalyticsEvent::SetValue(const std::wstring& key, Base::QelValue value)
{
    m_payload.Set(key, std::move(value));
}

Base::QelValue::Dict AnalyticsEvent::ToJsonDict() const&
{
    // The copy is a temporary, so this call picks the && overload, which may move the copy's
    // fields out while this event stays whole.
    return AnalyticsEvent(*this).ToJsonDict();
}

Base::QelValue::Dict AnalyticsEvent::ToJsonDict() &&
{
    return Base::QelValue::Dict()
        .Set(L"createdAt", std::move(m_createdAt))
        .Set(L"id", UTF8ToWide(GenerateGuid()))
        .Set(L"payload", std::move(m_payload))
        .Set(L"topic", std::move(m_topic))
        .Set(L"type", std::move(m_type))
        .Set(L"version", L"0.1.0");
}
