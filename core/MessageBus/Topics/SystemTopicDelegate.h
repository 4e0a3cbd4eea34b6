#pragma once

// The delegate of the "system" topic: a runtime's questions about the
// program and the machine. Each action of the table answers with a reply
// message on its own action name (to the sender, with the request's id, not
// broadcast); "send-core-analytics-event" is refused with a failed
// acknowledgement; an action the table does not hold is only logged. Logic
// thread only.

#include <string>

#include "MessageBus/TopicNames.h"
#include "MessageBus/Topics/ExternalTopicDelegate.h"

class SystemTopicDelegate : public ExternalTopicDelegate {
public:
    static constexpr const wchar_t* kTopicName = MessageBus::Topics::kSystem;

    SystemTopicDelegate();

protected:
    void ProcessAction(const IncomingTopicPayload& payload, const Base::QelValue::Dict& dict) override;

private:
    void SendQelInfo(const IncomingTopicPayload& payload);
    void RespondToGetInstalledRuntimes(const IncomingTopicPayload& payload);
    void RespondToGetAllManifestInfo(const IncomingTopicPayload& payload);
    // The reply {"errorMessage": text} of a disabled action.
    void SendDisabled(const IncomingTopicPayload& payload, const std::wstring& text);
    void SendReply(const IncomingTopicPayload& payload, const Base::QelValue::Dict& reply);
};
