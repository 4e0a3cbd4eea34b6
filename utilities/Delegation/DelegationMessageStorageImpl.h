#pragma once

// The delegation message queue in memory, under one mutex.

#include <mutex>

#include "Delegation/DelegationMessageStorage.h"

class DelegationMessageStorageImpl : public DelegationMessageStorage {
public:
    void AddDelegationMessage(const std::wstring& message) override;
    std::deque<std::wstring> TakeDelegationMessages() override;

private:
    std::mutex m_mutex;
    std::deque<std::wstring> m_messages;
};
