#pragma once

// The analytics events that reached the local endpoint's ingest route, read
// from its request log: each request's "d" field is a batch whose "events"
// are the program's events. Header-only, like AssertRecorder, since only
// tests that link the program's libraries read them.

#include <string>
#include <vector>

#include "ReleaseServer.h"
#include "Utils/Base/QelValue.h"
#include "Utils/Base/TextConversions.h"

namespace TestSupport {

// Every event, oldest first; of the given type only when one is given.
inline std::vector<Base::QelValue::Dict> IngestedEvents(const ReleaseServer& server, const std::wstring& type = {})
{
    std::vector<Base::QelValue::Dict> events;
    for (const LoggedRequest& request : server.Requests()) {
        if (request.method != "POST" || request.target.rfind("/desktop-analytics/", 0) != 0) {
            continue;
        }
        auto batch = Base::ParseJsonDict(UTF8ToWide(request.FormField("d")));
        const Base::QelValue::List* list = batch.has_value() ? batch.get_value().FindList(L"events") : nullptr;
        if (!list) {
            continue;
        }
        for (const Base::QelValue& event : *list) {
            const Base::QelValue::Dict* dict = event.is_dict() ? &event.GetDict() : nullptr;
            const std::wstring* eventType = dict ? dict->FindString(L"type") : nullptr;
            if (eventType && (type.empty() || *eventType == type)) {
                events.push_back(*dict);
            }
        }
    }
    return events;
}

}  // namespace TestSupport
