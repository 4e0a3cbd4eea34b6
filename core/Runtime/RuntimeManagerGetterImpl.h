#pragma once

// The getter over the program's runtime manager: a copy of the one the
// source answers, or empty when there is no source or the program has not
// made the manager yet.

#include <functional>
#include <memory>

#include "Runtime/RuntimeManagerGetter.h"

namespace QEL {

class RuntimeManagerGetterImpl : public RuntimeManagerGetter {
public:
    using Source = std::function<std::shared_ptr<RuntimeManager>()>;

    explicit RuntimeManagerGetterImpl(Source source);

    std::shared_ptr<RuntimeManager> GetRuntimeManager() override;

private:
    Source m_source;
};

}  // namespace QEL
