#pragma once

// What the delegation service needs of the other running processes: waiting
// for one to end, and ending the running copies of the program.
//
// A copy is a process of this user whose executable lies in a bundle whose
// Info.plist carries the program bundle's "CFBundleIdentifier". The
// terminations end copies only (with SIGKILL); any other process named or
// found is left alone and counts as nothing to wait for.

#include <cstdint>
#include <memory>

#include "Utils/Base/Time.h"
#include "Utils/Base/value_or_error.h"

namespace QEL {

class QELProcessUtil {
public:
    // One running copy of the program; the empty value has id 0.
    struct QELProcess {
        std::int32_t pid = 0;
    };

    virtual ~QELProcessUtil() = default;

    // True once the process with that id has ended (at once when none runs);
    // false when it still runs after the time-out. It is asked every 100
    // milliseconds.
    virtual bool WaitForProcessExit(std::int32_t pid, Base::TimeDelta timeout) = 0;
    // Ends the process when it is a copy and waits up to the time-out for it.
    virtual void TerminateProcess(std::int32_t pid, Base::TimeDelta timeout) = 0;
    // Not available on this platform: the empty value.
    virtual QELProcess GetPrimaryQEL() = 0;
    // Not available on this platform: false.
    virtual bool ShouldTakeoverPrimary(QELProcess process) = 0;
    // Not available on this platform: the error "Not implemented".
    virtual util::BoolOrError IsPrimaryInSameVersionAndDifferentArchitecture(QELProcess process) = 0;
    // As TerminateProcess; always true.
    virtual bool TerminateProcessAndConfirm(std::int32_t pid, Base::TimeDelta timeout) = 0;
    // Ends every copy but this process and waits up to the time-out for them.
    virtual void TerminateOtherInstances(Base::TimeDelta timeout) = 0;
};

}  // namespace QEL
