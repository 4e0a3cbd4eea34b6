#pragma once

// Analytics events assembled in several places before they are sent, kept
// by event name and filled by key path (outermost key first) until their
// owner extracts them.

#include <optional>
#include <string>

#include "Utils/Base/QelValue.h"

namespace Analytics {

class AnalyticsCollector {
public:
    virtual ~AnalyticsCollector() = default;

    virtual void SetValue(const std::wstring& eventName, Base::KeyPath path, Base::QelValue value) = 0;
    virtual void SetValue(const std::wstring& eventName, Base::KeyPath path, int value) = 0;
    virtual void SetValue(const std::wstring& eventName, Base::KeyPath path, bool value) = 0;
    // UTF-8 text, stored widened (an undecodable piece becomes U+FFFD).
    virtual void SetValue(const std::wstring& eventName, Base::KeyPath path, const std::string& value) = 0;
    // Stores null.
    virtual void SetValue(const std::wstring& eventName, Base::KeyPath path) = 0;
    // The event's dictionary, which the collector then forgets; nothing when
    // it holds no event of that name.
    virtual std::optional<Base::QelValue::Dict> ExtractEvent(const std::wstring& eventName) = 0;
};

}  // namespace Analytics
