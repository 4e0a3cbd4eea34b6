/*
 * Builds analytics events in m_events, one dictionary per event name. The overloads of SetValue
 * that take a plain value or none wrap it in a QelValue and forward to the first overload, which
 * walks the key path and stores. EventDict supplies the dictionary, making it on first use, and
 * ExtractEvent moves it out and drops the entry, so a later SetValue begins a new one.
 */
#include "Analytics/AnalyticsCollectorImpl.h"

#include <utility>

#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/TextConversions.h"

namespace Analytics {

using Base::QelValue;

AnalyticsCollectorImpl::AnalyticsCollectorImpl(std::unique_ptr<EmptyEventSupplier> emptyEventSupplier)
    : m_emptyEventSupplier(std::move(emptyEventSupplier))
{
    // Checks the member, since the parameter has been moved from by now.
    QEL_ASSERT_REPORT_IF_FALSE(m_emptyEventSupplier, "empty_event_supplier_", "Assertion failure");
}

void AnalyticsCollectorImpl::SetValue(const std::wstring& eventName, Base::KeyPath path, QelValue value)
{
    QEL_ASSERT(!path.empty());
    // Returns before EventDict, so an empty path creates no event; it also keeps path.size() - 1
    // from wrapping around.
    if (path.empty()) {
        return;
    }
    QelValue::Dict* current = &EventDict(eventName);
    // For {settings, dos} the loop enters settings only; dos is left for the store below.
    for (const std::wstring& key : path.first(path.size() - 1)) {
        QelValue* subvalue = current->Find(key);
        QEL_ASSERT_REPORT_IF_FALSE(subvalue, "subvalue", "Assertion failure");
        if (!subvalue) {
            return;
        }
        QEL_ASSERT_REPORT_IF_FALSE(subvalue->is_dict(), "subvalue->is_dict()", "Assertion failure");
        if (!subvalue->is_dict()) {
            return;
        }
        current = &subvalue->GetDict();
    }
    const std::wstring& lastKey = path.back();
    QEL_ASSERT_REPORT_IF_FALSE(current->Find(lastKey), "current->Find(last_token)", "Assertion failure");
    // Runs even after the report above, which is how a missing last key gets added.
    current->Set(lastKey, std::move(value));
}

void AnalyticsCollectorImpl::SetValue(const std::wstring& eventName, Base::KeyPath path, int value)
{
    // The explicit QelValue selects the storing overload; a bare int would call this one again
    // without end.
    SetValue(eventName, path, QelValue(value));
}

void AnalyticsCollectorImpl::SetValue(const std::wstring& eventName, Base::KeyPath path, bool value)
{
    SetValue(eventName, path, QelValue(value));
}

void AnalyticsCollectorImpl::SetValue(const std::wstring& eventName, Base::KeyPath path, const std::string& value)
{
    SetValue(eventName, path, QelValue(base::UTF8ToWide(value)));
}

void AnalyticsCollectorImpl::SetValue(const std::wstring& eventName, Base::KeyPath path)
{
    SetValue(eventName, path, QelValue());
}

std::optional<QelValue::Dict> AnalyticsCollectorImpl::ExtractEvent(const std::wstring& eventName)
{
    auto found = m_events.find(eventName);
    if (found == m_events.end()) {
        return std::nullopt;
    }
    QelValue::Dict event = std::move(found->second);
    m_events.erase(found);
    return event;
}

QelValue::Dict& AnalyticsCollectorImpl::EventDict(const std::wstring& eventName)
{
    auto found = m_events.find(eventName);
    if (found == m_events.end()) {
        // Without a supplier the event starts as an empty dictionary.
        QelValue::Dict skeleton =
            m_emptyEventSupplier ? m_emptyEventSupplier->MakeEmptyEventDict(eventName) : QelValue::Dict();
        found = m_events.emplace(eventName, std::move(skeleton)).first;
    }
    return found->second;
}

}  // namespace Analytics
