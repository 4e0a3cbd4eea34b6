/*
 * Keep packs a launch serial and the process id into a handle and files the process under it in
 * one mutex-guarded map; Take moves it out again, and ProcessIdOf reads the handle's bits without
 * touching the map.
 */
#include "Runtime/LaunchedRuntimes.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

namespace QEL::LaunchedRuntimes {

namespace {

struct Store {
    // Guards the serial and the kept processes.
    std::mutex mutex;
    std::uint64_t lastSerial = 0;
    std::map<void*, std::unique_ptr<Base::Process>> processes;
};

Store& TheStore()
{
    // Never deleted, so it outlives the static objects destroyed at program exit.
    static Store* store = new Store();
    return *store;
}

}  // namespace

util::SerializableProcessHandle Keep(std::unique_ptr<Base::Process> process)
{
    Store& store = TheStore();
    const auto pid = static_cast<std::uint32_t>(process->GetPid().get());
    std::lock_guard lock(store.mutex);
    // Raising the serial first keeps the upper half above zero: serial 1 with process id 500 gives
    // 4294967296 + 500 = 4294967796.
    const std::uint64_t value = (++store.lastSerial << 32) | pid;
    void* key = reinterpret_cast<void*>(static_cast<std::uintptr_t>(value));
    store.processes[key] = std::move(process);
    return util::SerializableProcessHandle(key);
}

std::unique_ptr<Base::Process> Take(util::SerializableProcessHandle handle)
{
    Store& store = TheStore();
    std::lock_guard lock(store.mutex);
    const auto found = store.processes.find(handle.get());
    if (found == store.processes.end()) {
        return nullptr;
    }
    std::unique_ptr<Base::Process> process = std::move(found->second);
    store.processes.erase(found);
    return process;
}

int ProcessIdOf(util::SerializableProcessHandle handle)
{
    return static_cast<int>(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle.get())));
}

}  // namespace QEL::LaunchedRuntimes
