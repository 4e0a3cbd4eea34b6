#pragma once

// The skeleton a collected analytics event starts from.

#include <string>

#include "Utils/Base/QelValue.h"

namespace Analytics {

class EmptyEventSupplier {
public:
    virtual ~EmptyEventSupplier() = default;

    virtual Base::QelValue::Dict MakeEmptyEventDict(const std::wstring& eventName) = 0;
};

}  // namespace Analytics
