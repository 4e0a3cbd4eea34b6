/*
 * Converts one self-test result between its message form and typed values. FromDict reads four
 * strings from the dictionary, then passes the last to the status parser, and gives back either a
 * complete item or an error text, not a partly filled item. ToString goes the other way for
 * display.
 */
#include "RuntimeHealthcheck/HealthCheckResultItem.h"

#include <vector>

#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/StringUtil.h"

std::wstring HealthCheckTestStatusToString(HealthCheckTestStatus status)
{
    switch (status) {
    case HealthCheckTestStatus::PASSED:
        return L"PASSED";
    case HealthCheckTestStatus::FAILED:
        return L"FAILED";
    case HealthCheckTestStatus::SKIPPED:
        return L"SKIPPED";
    }
    // Reached only by a value outside the enumerators, such as 3 cast to the type. The return
    // below keeps the result defined when the assertion does not stop the program.
    QEL_ASSERT(false);
    return L"UNKNOWN";
}

std::optional<HealthCheckTestStatus> HealthCheckTestStatusFromString(const std::wstring& text)
{
    // Folding the case once lets exact comparisons accept "FaIlEd" as FAILED; a text such as "ok"
    // falls through to nullopt.
    const std::wstring upper = ToUpper(text);
    if (upper == L"FAILED") {
        return HealthCheckTestStatus::FAILED;
    }
    if (upper == L"PASSED") {
        return HealthCheckTestStatus::PASSED;
    }
    if (upper == L"SKIPPED") {
        return HealthCheckTestStatus::SKIPPED;
    }
    return std::nullopt;
}

std::string HealthCheckKeyError(const std::string& key)
{
    return "Parse error: '" + key + "' missing or wrong type";
}

HealthCheckResultItem::HealthCheckResultItem(
    std::wstring type, std::wstring description, std::wstring error, HealthCheckTestStatus status)
    : m_type(std::move(type)), m_description(std::move(description)), m_error(std::move(error)), m_status(status)
{
}

util::ValueOrError<HealthCheckResultItem> HealthCheckResultItem::FromDict(const Base::QelValue::Dict& dict)
{
    // The wide key is for the lookup, the narrow name for the error text. The row order sets both
    // which fault is reported first and the indexes 0 to 3 used on texts below, so the two must
    // change together.
    const struct {
        const wchar_t* key;
        const char* name;
    } fields[] = {{L"type", "type"}, {L"description", "description"}, {L"error", "error"}, {L"status", "status"}};
    std::vector<std::wstring> texts;
    for (const auto& field : fields) {
        const std::wstring* text = dict.FindString(field.key);
        if (text == nullptr) {
            return util::MakeError(HealthCheckKeyError(field.name));
        }
        texts.push_back(*text);
    }
    const std::optional<HealthCheckTestStatus> status = HealthCheckTestStatusFromString(texts[3]);
    if (!status) {
        return util::MakeError("Parse error: Unable to parse 'status'");
    }
    return HealthCheckResultItem(texts[0], texts[1], texts[2], *status);
}

std::wstring HealthCheckResultItem::ToString() const
{
    return m_description + L" [" + HealthCheckTestStatusToString(m_status) + L"] " + m_error;
}
