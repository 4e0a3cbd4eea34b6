#include "Runtime/RuntimeManagerGetterImpl.h"

#include "CorvaneQEL.h"

namespace QEL {

std::shared_ptr<RuntimeManager> RuntimeManagerGetterImpl::GetRuntimeManager()
{
    CorvaneQEL* mainObject = CorvaneQEL::GetInstance();
    return mainObject ? mainObject->GetRuntimeManager() : nullptr;
}

}  // namespace QEL
