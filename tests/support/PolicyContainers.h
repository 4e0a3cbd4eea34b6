#pragma once

// A desktop-owner policies container with the program's own policies, empty
// until its Update.

#include <memory>

#include "DesktopOwnerSettings/PoliciesContainerImpl.h"
#include "DesktopOwnerSettings/PolicyImpl.h"

namespace TestSupport {

inline std::unique_ptr<App::PoliciesContainer> MakePoliciesContainer()
{
    return std::make_unique<App::PoliciesContainerImpl>(
        [](const std::string& name, const Base::QelValue::Dict& policy) {
            return std::make_unique<App::PolicyImpl>(name, policy);
        });
}

}  // namespace TestSupport
