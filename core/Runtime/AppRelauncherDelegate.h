#pragma once

// The relauncher's delegate: creates the application of a description again
// through the applications controller, marks it to be relaunched on close
// and queues it with the load origin AppRelaunch.

#include "Runtime/AppRelauncher.h"

class ApplicationsController;

namespace Runtime {

class AppRelauncherDelegate : public AppRelauncher::Delegate {
public:
    // The controller (not owned) outlives the delegate; a null one is
    // reported as an assertion.
    explicit AppRelauncherDelegate(ApplicationsController* applications_controller);

    bool TryRelaunchApp(const App::AppDescription& app) override;

private:
    ApplicationsController* applications_controller_;
};

}  // namespace Runtime
