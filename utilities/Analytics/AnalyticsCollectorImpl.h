#pragma once

// The process's collector of analytics events. An event starts from its
// skeleton at the first SetValue after construction or after its
// extraction. A path must lead through dictionaries of the event and end at
// a key it holds: a key missing on the way, or a value on the way that is
// not a dictionary, is reported as an assertion and nothing is stored; a
// missing last key is reported and then added. Not thread-safe: one thread
// uses it.

#include <map>
#include <memory>

#include "Analytics/AnalyticsCollector.h"
#include "Analytics/EmptyEventSupplier.h"

namespace Analytics {

class AnalyticsCollectorImpl : public AnalyticsCollector {
public:
    explicit AnalyticsCollectorImpl(std::unique_ptr<EmptyEventSupplier> emptyEventSupplier);

    void SetValue(const std::wstring& eventName, Base::KeyPath path, Base::QelValue value) override;
    void SetValue(const std::wstring& eventName, Base::KeyPath path, int value) override;
    void SetValue(const std::wstring& eventName, Base::KeyPath path, bool value) override;
    void SetValue(const std::wstring& eventName, Base::KeyPath path, const std::string& value) override;
    void SetValue(const std::wstring& eventName, Base::KeyPath path) override;
    std::optional<Base::QelValue::Dict> ExtractEvent(const std::wstring& eventName) override;

private:
    Base::QelValue::Dict& EventDict(const std::wstring& eventName);

    std::unique_ptr<EmptyEventSupplier> m_emptyEventSupplier;
    std::map<std::wstring, Base::QelValue::Dict> m_events;
};

}  // namespace Analytics
