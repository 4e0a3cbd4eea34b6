#include "Delegation/DelegationMessageStorageImpl.h"

#include <utility>

void DelegationMessageStorageImpl::AddDelegationMessage(const std::wstring& message)
{
    std::lock_guard lock(m_mutex);
    m_messages.push_back(message);
}

std::deque<std::wstring> DelegationMessageStorageImpl::TakeDelegationMessages()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_messages, {});
}
