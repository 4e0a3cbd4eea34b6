/*
 * Asks the stored function for the manager on each call, so a manager made later is found.
 */
#include "Runtime/RuntimeManagerGetterImpl.h"

#include <utility>

namespace QEL {

RuntimeManagerGetterImpl::RuntimeManagerGetterImpl(Source source) : m_source(std::move(source)) { }

std::shared_ptr<RuntimeManager> RuntimeManagerGetterImpl::GetRuntimeManager()
{
    return m_source ? m_source() : nullptr;
}

}  // namespace QEL
