#pragma once

// A source of the app directory's permission grants for an application.

#include <memory>

#include "Utils/Base/QelValue.h"

class IAppConfig;

class GlobalAllowedList {
public:
    virtual ~GlobalAllowedList() = default;

    // The permissions dictionary of the application's directory record;
    // empty when there is none or it cannot be retrieved.
    virtual Base::QelValue::Dict RequestPermissions(std::shared_ptr<const IAppConfig> appConfig) = 0;
};
