#pragma once

// The "DelegationMessageStorage" service: delegation message texts kept,
// first in first out, while the primary instance cannot act on them (during
// its start-up and its shutdown). Safe on any thread: the bus's connection
// threads add, the logic thread takes.

#include <deque>
#include <string>

#include "Service/QelService.h"

class DelegationMessageStorage : public QelService {
public:
    // Appends the text at the end of the queue.
    virtual void AddDelegationMessage(const std::wstring& message) = 0;
    // Every text, oldest first; the queue is empty afterwards.
    virtual std::deque<std::wstring> TakeDelegationMessages() = 0;
};
