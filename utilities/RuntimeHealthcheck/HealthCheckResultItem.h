#pragma once

// One result of a runtime's self-test: its type, description, error text and
// status. A plain value; two items are equal when all four fields are.

#include <cstdint>
#include <optional>
#include <string>

#include "Utils/Base/QelValue.h"
#include "Utils/Base/value_or_error.h"

enum class HealthCheckTestStatus : std::int32_t {
    PASSED = 0,
    FAILED = 1,
    SKIPPED = 2,
};

// "PASSED", "FAILED" or "SKIPPED"; any other value asserts and gives
// "UNKNOWN".
std::wstring HealthCheckTestStatusToString(HealthCheckTestStatus status);
// The status the text names in any letter case; none for another text.
std::optional<HealthCheckTestStatus> HealthCheckTestStatusFromString(const std::wstring& text);

class HealthCheckResultItem {
public:
    HealthCheckResultItem(
        std::wstring type, std::wstring description, std::wstring error, HealthCheckTestStatus status);

    // The item of a test result object with the strings "type",
    // "description", "error" and "status", checked in that order; the error
    // names the first missing or mistyped key, or the status that names
    // none.
    static util::ValueOrError<HealthCheckResultItem> FromDict(const Base::QelValue::Dict& dict);

    std::wstring GetType() const { return m_type; }
    std::wstring GetDescription() const { return m_description; }
    std::wstring GetError() const { return m_error; }
    HealthCheckTestStatus GetStatus() const { return m_status; }

    // description + " [" + status + "] " + error.
    std::wstring ToString() const;

    bool operator==(const HealthCheckResultItem&) const = default;

private:
    std::wstring m_type;
    std::wstring m_description;
    std::wstring m_error;
    HealthCheckTestStatus m_status;
};

// "Parse error: '" + key + "' missing or wrong type".
std::string HealthCheckKeyError(const std::string& key);
