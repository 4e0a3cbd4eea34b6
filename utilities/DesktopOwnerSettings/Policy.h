#pragma once

// One desktop-owner policy: a named dictionary of settings for the
// applications it applies to.

#include <string>

#include "Utils/Base/QelValue.h"

namespace App {

class Policy {
public:
    virtual ~Policy() = default;

    virtual std::string GetName() const = 0;
    virtual const Base::QelValue::Dict& GetDict() const = 0;
};

}  // namespace App
