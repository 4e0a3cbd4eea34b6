#pragma once

// QELProcessUtil on this system: copies are found in /proc and ended with
// SIGKILL (see TerminationHandler).

#include "Services/QELProcessUtil.h"

namespace QEL {

class QELProcessUtilMac : public QELProcessUtil {
public:
    bool WaitForProcessExit(std::int32_t pid, Base::TimeDelta timeout) override;
    void TerminateProcess(std::int32_t pid, Base::TimeDelta timeout) override;
    QELProcess GetPrimaryQEL() override;
    bool ShouldTakeoverPrimary(QELProcess process) override;
    util::BoolOrError IsPrimaryInSameVersionAndDifferentArchitecture(QELProcess process) override;
    bool TerminateProcessAndConfirm(std::int32_t pid, Base::TimeDelta timeout) override;
    void TerminateOtherInstances(Base::TimeDelta timeout) override;
};

}  // namespace QEL
