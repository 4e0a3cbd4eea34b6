/*
 * Ties a factory's lifetime to its registration with a dependency manager and forwards edges and
 * context checks there. The manager must outlive the factory, whose destructor still calls it.
 */
#include "Service/ServiceBaseFactory.h"

#include "Service/DependencyManager.h"
#include "Utils/Assert/QelAsserts.h"

ServiceBaseFactory::ServiceBaseFactory(const char* service_name, DependencyManager* manager)
    : dependency_manager_(manager), service_name_(service_name)
{
    dependency_manager_->AddComponent(this);
}

ServiceBaseFactory::~ServiceBaseFactory()
{
    dependency_manager_->RemoveComponent(this);
}

void ServiceBaseFactory::DependsOn(ServiceBaseFactory* rhs)
{
    QEL_ASSERT(rhs != this);
    // The dependency comes first: the edge runs from rhs to this factory.
    dependency_manager_->AddEdge(rhs, this);
}

void ServiceBaseFactory::AssertContextWasntDestroyed() const
{
    dependency_manager_->AssertContextWasntDestroyed();
}

void ServiceBaseFactory::MarkContextLive()
{
    dependency_manager_->MarkContextLive();
}
