#pragma once

// The skeletons of the program's collected events, every leaf null:
// "qelControls" and "runtimeControls" (names compared exactly). Any other
// name reports an assertion and gives an empty dictionary.

#include "Analytics/EmptyEventSupplier.h"

namespace Analytics {

class EmptyEventSupplierImpl : public EmptyEventSupplier {
public:
    Base::QelValue::Dict MakeEmptyEventDict(const std::wstring& eventName) override;
};

}  // namespace Analytics
