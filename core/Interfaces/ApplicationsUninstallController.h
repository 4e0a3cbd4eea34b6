#pragma once

// How the removal service reports the end of a removal back to the program's
// application core.

#include <string>

#include "Utils/Base/value_or_error.h"

class ApplicationsUninstallController {
public:
    // The bookkeeping after one removal attempt of the application with that
    // manifest URL.
    virtual void AfterRemoveApplication(bool removed, const std::wstring& manifestUrl) = 0;
    // The removal run is over; the program exits when nothing else is pending.
    virtual void UninstallationFinished(util::VoidOrError result) = 0;

protected:
    ~ApplicationsUninstallController() = default;
};
