#pragma once

// Lets a test shut the process-wide task delegator down: when the object
// goes, the delegator is restarted with the calling thread as its owner, so
// later tests find it working. Header-only, like AssertRecorder.

#include "Utils/Threading/ThreadedTaskDelegator.h"

namespace TestSupport {

class ScopedProcessDelegator {
public:
    ScopedProcessDelegator() = default;
    ~ScopedProcessDelegator() { Threading::ThreadedTaskDelegator::GetInstance()->RestartForTesting(); }

    ScopedProcessDelegator(const ScopedProcessDelegator&) = delete;
    ScopedProcessDelegator& operator=(const ScopedProcessDelegator&) = delete;
};

}  // namespace TestSupport
