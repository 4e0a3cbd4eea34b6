#include "Permissions/ApiPermission.h"

#include "Utils/Log/QelLog.h"

#include <utility>

namespace Permissions {

ApiPermission::ApiPermission(std::wstring category_, std::wstring name_, bool enabled_,
    Base::QelValue::Dict additional_properties_, bool format_has_values_)
    : category(std::move(category_)),
      name(std::move(name_)),
      enabled(enabled_),
      additional_properties(std::move(additional_properties_)),
      format_has_values(format_has_values_)
{
    if (additional_properties.contains(L"enabled")) {
        QEL_LOG(WARNING, "VERBOSE") << "ApiPermission '" << name << "' for '" << category
                                    << "' category shouldn't contain enabled key.";
    }
}

}  // namespace Permissions
