/*
 * Keeps delegation texts unparsed in one locked queue; a malformed text is therefore found only
 * when it is handled.
 */
#pragma once

// The delegation message queue in memory, under one mutex, and its database
// file.

#include <mutex>

#include "Delegation/DelegationMessageStorage.h"

class DelegationMessageStorageImpl : public DelegationMessageStorage {
public:
    util::ValueOrError<Base::FilePath> GetDelegationDatabasePath() override;
    void AddDelegationMessage(const std::wstring& message) override;
    std::deque<std::wstring> TakeDelegationMessages() override;
    util::VoidOrError StoreDelegationMessagesInDatabase() override;
    util::VoidOrError CollectDelegationMessagesFromDatabase() override;
    util::VoidOrError RemoveDatabaseIfExists() override;
    void HandleDelegationMessagesStoredInMemory(const DelegationMessageHandler& handler) override;
    std::optional<std::wstring> PopDelegationMessage() override;

private:
    // Guards m_messages.
    std::mutex m_mutex;
    // The oldest text is at the front: adding pushes to the back, popping takes the front. A
    // method that holds the mutex must not call another that locks it.
    std::deque<std::wstring> m_messages;
};
