#pragma once

// A named node of the dependency graph. A factory registers with its manager
// as its constructor starts and unregisters in its destructor; DependsOn
// declares that another factory's service is built before, and destroyed
// after, this factory's service.

#include "Service/DependencyGraph.h"

class DependencyManager;

class ServiceBaseFactory : public DependencyNode {
public:
    ServiceBaseFactory(const ServiceBaseFactory&) = delete;
    ServiceBaseFactory& operator=(const ServiceBaseFactory&) = delete;

    virtual bool HasService() const = 0;
    virtual ~ServiceBaseFactory();

    const char* name() const { return service_name_; }

    void DependsOn(ServiceBaseFactory* rhs);
    void AssertContextWasntDestroyed() const;
    void MarkContextLive();

protected:
    // service_name is a static text; it is not copied.
    ServiceBaseFactory(const char* service_name, DependencyManager* manager);

    friend class DependencyManager;

    virtual bool ServiceIsCreatedWithContext() const { return false; }
    virtual bool ServiceIsNULLWhileTesting() const { return false; }
    virtual void ContextShutdown() = 0;
    virtual void ContextDestroyed() { }
    virtual void SetEmptyTestingFactory() = 0;
    virtual bool HasTestingFactory() const = 0;
    virtual void CreateServiceNow() = 0;

    DependencyManager* dependency_manager_;

private:
    const char* service_name_;
};
