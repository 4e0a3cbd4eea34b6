/*
 * Keeps a mutex-guarded hash table from launch handle to process details, giving entries out by
 * value so that callers hold no reference into it.
 */
#include "Runtime/ProcessDetailsMap.h"

namespace Runtime {

ProcessDetailsMap::ProcessDetailsMap()
{
    m_table.max_load_factor(1.0f);
}

void ProcessDetailsMap::Add(util::SerializableProcessHandle handle, const Process::RuntimeProcessDetails& details)
{
    std::lock_guard lock(m_mutex);
    m_table.emplace(handle, details);
}

std::optional<Process::RuntimeProcessDetails> ProcessDetailsMap::Take(util::SerializableProcessHandle handle)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_table.find(handle);
    if (found == m_table.end()) {
        return std::nullopt;
    }
    // Copied before the erase, which destroys the entry that found points to.
    const Process::RuntimeProcessDetails details = found->second;
    m_table.erase(found);
    return details;
}

ProcessDetailsMap::Map ProcessDetailsMap::GetAll() const
{
    std::lock_guard lock(m_mutex);
    // The copy is made while the lock is held, so the caller can walk it, or pass it to ToString,
    // without the mutex.
    return m_table;
}

std::string ProcessDetailsMap::ToString(const Map& table)
{
    std::string text;
    for (const auto& [handle, details] : table) {
        if (!text.empty()) {
            text += ", ";
        }
        text += Process::ToString(details);
    }
    return text;
}

}  // namespace Runtime
