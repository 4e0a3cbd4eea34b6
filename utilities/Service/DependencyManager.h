#pragma once

// The process-wide owner of the factories' dependency graph. It builds the
// services that must exist from start-up on, and tears every live service
// down in reverse dependency order: first Shutdown on every service, then
// their destruction, dependents before the services they depend on. Faults
// (a cycle, late registration, services left over) are assertion reports;
// nothing here stops the program.
//
// Not locked: factories register during static initialisation, and the
// context is created and destroyed on the logic thread.

#include <vector>

#include "Service/DependencyGraph.h"

class ServiceBaseFactory;

class DependencyManager {
public:
    DependencyManager() = default;
    virtual ~DependencyManager() = default;

    DependencyManager(const DependencyManager&) = delete;
    DependencyManager& operator=(const DependencyManager&) = delete;

    // The process-wide manager; never destroyed.
    static DependencyManager* GetInstance();

    void AddComponent(ServiceBaseFactory* component);
    void RemoveComponent(ServiceBaseFactory* component);
    void AddEdge(ServiceBaseFactory* depended, ServiceBaseFactory* dependent);

    // Closes registration; a factory registered later is reported.
    void DisallowKeyedServiceFactoryRegistration();

    // Builds the services created with the context, in construction order.
    // A testing context leaves services that are null while testing empty
    // unless a testing factory is set.
    void CreateContextServices(bool is_testing_context);
    void DestroyContextServices();

    std::vector<DependencyNode*> GetDestructionOrder();
    void AssertContextWasntDestroyed() const;
    void MarkContextLive();
    void MarkContextDestroyed();

    DependencyGraph& GetDependencyGraph() { return dependency_graph_; }

private:
    DependencyGraph dependency_graph_;
    bool context_destroyed_ = true;
    bool context_services_created_ = false;
    bool factory_registration_disallowed_ = false;
};
