#include "DesktopOwnerSettings/DosReader.h"

#include <memory>

#include "DesktopOwnerSettings/PoliciesContainerImpl.h"

namespace DesktopOwnerSettings {

const App::PoliciesContainer* DosReader::GetPoliciesContainer() const
{
    // Never updated, so it holds no policy.
    static const App::PoliciesContainerImpl noPolicies(
        [](const std::string&, const Base::QelValue::Dict&) { return std::unique_ptr<App::Policy>(); });
    return &noPolicies;
}

}  // namespace DesktopOwnerSettings
