#pragma once

// The delegate of a topic that runtimes send requests on: each payload must
// carry "sourceUrl", "runtimeVersion" (a version), "processId" and "action";
// one that does not is acknowledged with "<topic> topic payload sent is
// invalid, unable to process action." and goes no further. A usable payload
// reaches ProcessAction parsed, beside the dictionary itself. Logic thread
// only.

#include <cstdint>
#include <string>

#include "Bus/TopicDelegate.h"
#include "Utils/Application/Version.h"
#include "Utils/Threading/LogicThreadChecker.h"

class ExternalTopicDelegate : public TopicDelegate {
public:
    // A runtime's request as parsed from its payload.
    struct IncomingTopicPayload {
        std::wstring action;
        Version runtimeVersion;
        std::int32_t processId = 0;
        // The manifest URL of the application the runtime runs.
        std::wstring sourceUrl;
        std::wstring messageId;
        // Where replies go.
        EndpointId sender;
    };

    using TopicDelegate::TopicDelegate;

    // False on every path.
    bool HandleIncomingTopic(
        const Base::QelValue::Dict& payload, const EndpointId& sender, const std::wstring& messageId) override;
    // True when the payload is usable; the output is left alone when a key
    // is missing or of another type, and filled, yet refused, when the
    // runtime version is not a version.
    bool ParseTopicPayload(const Base::QelValue::Dict& payload, const EndpointId& sender, const std::wstring& messageId,
        IncomingTopicPayload& output) const;

protected:
    virtual void ProcessAction(const IncomingTopicPayload& payload, const Base::QelValue::Dict& dict) = 0;

    // "<topic> topic payload has an invalid action \"<action>\", unable to
    // process."
    std::wstring InvalidActionText(const std::wstring& action) const;

private:
    // Bound to the logic thread, which makes it; the public methods check it.
    [[no_unique_address]] Threading::LogicThreadChecker m_logicThread;
};
