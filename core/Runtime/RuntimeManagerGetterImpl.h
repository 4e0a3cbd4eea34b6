#pragma once

// The getter over the main object: a copy of its runtime manager, or empty
// when there is no main object or it has not made the manager yet.

#include "Runtime/RuntimeManagerGetter.h"

namespace QEL {

class RuntimeManagerGetterImpl : public RuntimeManagerGetter {
public:
    std::shared_ptr<RuntimeManager> GetRuntimeManager() override;
};

}  // namespace QEL
