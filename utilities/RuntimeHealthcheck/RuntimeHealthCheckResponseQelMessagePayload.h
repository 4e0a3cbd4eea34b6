#pragma once

// A runtime's answer to a health-check request, read into its test results:
// the payload's action must be "send-runtime-health-check" and its
// "payload" → "data" → "testResults" a list of result objects. Elements that
// are not objects are skipped with a WARNING (category
// "RUNTIME_HEALTH_CHECK"); the first malformed object fails the answer.

#include <vector>

#include "MessageBus/QelMessagePayload.h"
#include "RuntimeHealthcheck/HealthCheckResultItem.h"
#include "Utils/Base/value_or_error.h"

struct RuntimeHealthCheckResponseQelMessagePayload {
    static util::ValueOrError<RuntimeHealthCheckResponseQelMessagePayload> FromPayload(
        const MessageBus::QelMessagePayload& payload);

    std::vector<HealthCheckResultItem> testResults;
};
