#pragma once

// The runtime monitor's table of watched processes: launch handle to process
// id and runtime version. Each operation takes the table's mutex for its own
// length only, so any thread may call it.

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "Utils/Base/SerializableHandle.h"
#include "Utils/Process/RuntimeProcess.h"

namespace Runtime {

class ProcessDetailsMap {
public:
    using Map = std::unordered_map<util::SerializableProcessHandle, Process::RuntimeProcessDetails>;

    ProcessDetailsMap();

    // An entry already present is left as it is.
    void Add(util::SerializableProcessHandle handle, const Process::RuntimeProcessDetails& details);
    // The entry's details, erased from the table; empty when absent.
    std::optional<Process::RuntimeProcessDetails> Take(util::SerializableProcessHandle handle);
    Map GetAll() const;

    // The details' texts in the table's order, joined by ", ".
    static std::string ToString(const Map& table);

private:
    // Guards the table, for one operation at a time.
    mutable std::mutex m_mutex;
    Map m_table;
};

}  // namespace Runtime
