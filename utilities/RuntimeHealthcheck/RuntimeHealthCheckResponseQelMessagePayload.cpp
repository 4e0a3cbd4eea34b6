/*
 * Unwraps a runtime's answer layer by layer and turns its result list into items. The first layer
 * that is absent or of the wrong type ends the parse with an error naming that key.
 */
#include "RuntimeHealthcheck/RuntimeHealthCheckResponseQelMessagePayload.h"

#include "Utils/Log/QelLog.h"

util::ValueOrError<RuntimeHealthCheckResponseQelMessagePayload>
RuntimeHealthCheckResponseQelMessagePayload::FromPayload(const MessageBus::QelMessagePayload& payload)
{
    if (payload.GetAction() != L"send-runtime-health-check") {
        return util::MakeError("Unexpected action");
    }
    const Base::QelValue::Dict* outer = payload.AsDict().FindDict(L"payload");
    if (outer == nullptr) {
        return util::MakeError(HealthCheckKeyError("payload"));
    }
    const Base::QelValue::Dict* data = outer->FindDict(L"data");
    if (data == nullptr) {
        return util::MakeError(HealthCheckKeyError("data"));
    }
    const Base::QelValue::List* results = data->FindList(L"testResults");
    if (results == nullptr) {
        return util::MakeError(HealthCheckKeyError("testResults"));
    }
    RuntimeHealthCheckResponseQelMessagePayload response;
    for (const Base::QelValue& element : *results) {
        if (!element.is_dict()) {
            QEL_LOG(WARNING, "RUNTIME_HEALTH_CHECK") << "Test item is not a dictionary";
            // A non-object element is dropped and parsing goes on, so testResults can be shorter
            // than the list received.
            continue;
        }
        util::ValueOrError<HealthCheckResultItem> item = HealthCheckResultItem::FromDict(element.GetDict());
        if (item.has_error()) {
            // One bad object discards the items already read. The item's text may carry its own
            // prefix, which gives "Parse error: Parse error: 'type' missing or wrong type".
            return util::MakeError("Parse error: " + item.get_error());
        }
        response.testResults.push_back(std::move(item).get_value());
    }
    return response;
}
