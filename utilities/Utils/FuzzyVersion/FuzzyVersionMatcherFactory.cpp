/*
 * Gives access to the matcher service through one shared factory object, which builds the
 * implementation when the service base class asks for it.
 */
#include "Utils/FuzzyVersion/FuzzyVersionMatcherFactory.h"

#include "Utils/FuzzyVersion/FuzzyVersionMatcherImpl.h"

namespace Utils {

FuzzyVersionMatcherFactory* FuzzyVersionMatcherFactory::GetInstance()
{
    return Singleton<FuzzyVersionMatcherFactory>::Get();
}

FuzzyVersionMatcher* FuzzyVersionMatcherFactory::GetForContext()
{
    // The unchecked downcast relies on the service built here being a FuzzyVersionMatcher.
    return static_cast<FuzzyVersionMatcher*>(GetInstance()->GetServiceForContext(true));
}

FuzzyVersionMatcherFactory::FuzzyVersionMatcherFactory()
    : ServiceFactory("FuzzyVersionMatcher", DependencyManager::GetInstance())
{
}

std::unique_ptr<QelService> FuzzyVersionMatcherFactory::BuildServiceInstanceFor() const
{
    return std::make_unique<FuzzyVersionMatcherImpl>();
}

}  // namespace Utils
