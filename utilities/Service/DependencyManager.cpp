/*
 * Drives the factories through the life of the context, using the graph for the order. Creation
 * walks the construction order; teardown walks its reverse twice, once to shut down and once to
 * destroy. A flag records whether the context is live, so that use outside its life can be
 * reported.
 */
#include "Service/DependencyManager.h"

#include "Service/ServiceBaseFactory.h"
#include "Service/ServiceFactory.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/NoDestructor.h"

namespace {

// The cast is unchecked, so whatever enters the graph, also through GetDependencyGraph, must be a
// ServiceBaseFactory.
ServiceBaseFactory* AsFactory(DependencyNode* node)
{
    return static_cast<ServiceBaseFactory*>(node);
}

}  // namespace

DependencyManager* DependencyManager::GetInstance()
{
    return NoDestructor<DependencyManager>::Get();
}

void DependencyManager::AddComponent(ServiceBaseFactory* component)
{
    // A late factory is reported but still added below, so it takes part in ordering and teardown.
    if (factory_registration_disallowed_) {
        QEL_ASSERT_MSG(false,
            "Trying to register KeyedService Factory after the call to the main registration function. "
            "Please add a call your factory KeyedServiceFactory::GetInstance() before the call to "
            "DependencyManager::DisallowKeyedServiceFactoryRegistration() to properly register your factory.");
    }
    dependency_graph_.AddNode(component);
}

void DependencyManager::RemoveComponent(ServiceBaseFactory* component)
{
    dependency_graph_.RemoveNode(component);
}

void DependencyManager::AddEdge(ServiceBaseFactory* depended, ServiceBaseFactory* dependent)
{
    dependency_graph_.AddEdge(depended, dependent);
}

void DependencyManager::DisallowKeyedServiceFactoryRegistration()
{
    factory_registration_disallowed_ = true;
}

void DependencyManager::CreateContextServices(bool is_testing_context)
{
    // Cleared before the loop, so AssertContextWasntDestroyed holds while the services are being
    // built.
    context_destroyed_ = false;
    context_services_created_ = true;

    std::vector<DependencyNode*> construction_order;
    if (!dependency_graph_.GetConstructionOrder(&construction_order)) {
        // After a cycle the order stays empty and the loop builds nothing.
        QEL_ASSERT(false);
    }
    for (DependencyNode* node : construction_order) {
        ServiceBaseFactory* factory = AsFactory(node);
        // A testing factory set beforehand wins over the empty one; such a factory then goes
        // through the ordinary branch below.
        if (is_testing_context && factory->ServiceIsNULLWhileTesting() && !factory->HasTestingFactory()) {
            factory->SetEmptyTestingFactory();
        } else if (factory->ServiceIsCreatedWithContext()) {
            factory->CreateServiceNow();
        }
    }
}

void DependencyManager::DestroyContextServices()
{
    const std::vector<DependencyNode*> destruction_order = GetDestructionOrder();
    // All shutdowns come before the first destruction, so a service can still reach the others
    // while it shuts down.
    for (DependencyNode* node : destruction_order) {
        AsFactory(node)->ContextShutdown();
    }
    // Set between the passes: a check made while services are being destroyed is already reported.
    context_destroyed_ = true;
    for (DependencyNode* node : destruction_order) {
        AsFactory(node)->ContextDestroyed();
    }
    // The counter is static and thus shared by all managers, so a service left alive under another
    // one also trips this.
    QEL_ASSERT(ServiceFactory::service_count_ == 0u);
}

std::vector<DependencyNode*> DependencyManager::GetDestructionOrder()
{
    std::vector<DependencyNode*> destruction_order;
    if (!dependency_graph_.GetDestructionOrder(&destruction_order)) {
        QEL_ASSERT(false);
    }
    return destruction_order;
}

void DependencyManager::AssertContextWasntDestroyed() const
{
    // The flag starts out true, so a check before the first creation is reported too.
    if (context_destroyed_) {
        QEL_ASSERT(false);
    }
}

void DependencyManager::MarkContextLive()
{
    context_destroyed_ = false;
}

void DependencyManager::MarkContextDestroyed()
{
    context_destroyed_ = true;
}
