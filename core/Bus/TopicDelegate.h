#pragma once

// The delegate of one bus topic ("application" or "system") and the three
// ways every topic handler answers a runtime: a topic message, a bare JSON
// object and an acknowledgement {"messageId", "success", "error"}. The
// senders keep no state and may run on any thread; each blocks its caller
// until the receiver confirms or one second has passed, and answers whether
// the message was delivered. They go through the program's message handler
// (TopicHost).

#include <string>

#include "MessageBus/EndpointId.h"
#include "Utils/Base/QelValue.h"
#include "Utils/Base/Time.h"

class TopicDelegate {
public:
    static constexpr Base::TimeDelta kSendTimeout = Base::TimeDelta::FromSeconds(1);

    explicit TopicDelegate(std::wstring topicName);
    virtual ~TopicDelegate() = default;

    TopicDelegate(const TopicDelegate&) = delete;
    TopicDelegate& operator=(const TopicDelegate&) = delete;

    // One message of the topic from a runtime; the dispatcher ignores the
    // answer.
    virtual bool HandleIncomingTopic(
        const Base::QelValue::Dict& payload, const EndpointId& sender, const std::wstring& messageId) = 0;

    const std::wstring& GetTopicName() const { return m_topicName; }

    // {"broadcast", "messageId", "payload" (a copy with "action" set),
    // "topic"}; an empty message id gets a new GUID. Nothing is sent, and
    // nothing logged, when the topic or the action is empty.
    static bool SendTopicMessage(const std::wstring& topic, const std::wstring& action,
        const Base::QelValue::Dict& payload, const EndpointId& receiver, bool broadcast, const std::wstring& messageId);
    // The object as compact JSON; the topic names it in the log only.
    static bool SendJsonObject(
        const std::wstring& topic, const EndpointId& receiver, const Base::QelValue::Dict& object);
    // Success when the error is empty; "error" only when it is not.
    static bool SendAckUpdate(const std::wstring& topic, const EndpointId& receiver, const std::wstring& messageId,
        const std::wstring& error);

private:
    const std::wstring m_topicName;
};
