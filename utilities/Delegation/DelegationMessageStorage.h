#pragma once

// The "DelegationMessageStorage" service: delegation message texts kept,
// first in first out, while the primary instance cannot act on them (during
// its start-up and its shutdown). Safe on any thread: the bus's connection
// threads add, the logic thread takes.
//
// At shutdown the texts go to the database file "CorvaneQELMemoryStorage.json"
// in the program's data folder, for the child copy that collects them at its
// start-up: one JSON array of the texts in queue order. The file is written
// with mode 0600 and replaced whole, and it is read only when it is a regular
// file of this user that no other user may write, so texts planted by
// another user never run as command lines.

#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "MessageBus/ToQelMessage.h"
#include "Service/QelService.h"
#include "Utils/Base/FilePath.h"
#include "Utils/Base/value_or_error.h"

// Receives one parsed delegation message.
using DelegationMessageHandler = std::function<void(MessageBus::ToQelMessage)>;

class DelegationMessageStorage : public QelService {
public:
    virtual util::ValueOrError<Base::FilePath> GetDelegationDatabasePath() = 0;
    // Appends the text at the end of the queue.
    virtual void AddDelegationMessage(const std::wstring& message) = 0;
    // Every text, oldest first; the queue is empty afterwards.
    virtual std::deque<std::wstring> TakeDelegationMessages() = 0;
    // Writes the queue to the database file; the queue keeps its texts. An
    // empty queue writes nothing.
    virtual util::VoidOrError StoreDelegationMessagesInDatabase() = 0;
    // Appends the file's texts to the queue; the file stays. At the first
    // element that is not a text it fails, keeping the texts before it.
    virtual util::VoidOrError CollectDelegationMessagesFromDatabase() = 0;
    // A missing file is success.
    virtual util::VoidOrError RemoveDatabaseIfExists() = 0;
    // Hands each queued text that parses to the handler, in order (a text
    // that does not parse is logged and skipped), then empties the queue.
    // The queue stays locked meanwhile: the handler must not call back into
    // the storage.
    virtual void HandleDelegationMessagesStoredInMemory(const DelegationMessageHandler& handler) = 0;
    // Removes and answers the oldest text; none when the queue is empty.
    virtual std::optional<std::wstring> PopDelegationMessage() = 0;
};
