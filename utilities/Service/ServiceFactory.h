#pragma once

// A factory that holds at most one service, built on first request (by the
// testing factory when one is set, else by BuildServiceInstanceFor) and kept
// until the context is destroyed. A build that gives no service stores
// nothing, so the next request builds again. service_count_ counts the
// services all factories hold, so that teardown can report leftovers.
//
// A concrete factory follows this pattern:
//
//   class TimersContextFactory : public ServiceFactory {
//   public:
//       static TimersContextFactory* GetInstance() { return Singleton<TimersContextFactory>::Get(); }
//       static TimersContext* GetForContext()
//       {
//           return static_cast<TimersContext*>(GetInstance()->GetServiceForContext(true));
//       }
//   private:
//       friend class Singleton<TimersContextFactory>;
//       TimersContextFactory() : ServiceFactory("TimersContext", DependencyManager::GetInstance())
//       {
//           DependsOn(OtherFactory::GetInstance());
//       }
//       std::unique_ptr<QelService> BuildServiceInstanceFor() const override;
//   };

#include <cstdint>
#include <functional>
#include <memory>

#include "Service/QelService.h"
#include "Service/ServiceBaseFactory.h"

class ServiceFactory : public ServiceBaseFactory {
public:
    using TestingFactory = std::function<std::unique_ptr<QelService>()>;

    ~ServiceFactory() override;

    QelService* GetServiceForContext(bool create);

    void SetTestingFactory(TestingFactory testing_factory);
    QelService* SetTestingFactoryAndUse(TestingFactory testing_factory);

    bool HasService() const override;
    void SetEmptyTestingFactory() override;
    bool HasTestingFactory() const override;

    static std::uint64_t service_count_;

protected:
    ServiceFactory(const char* name, DependencyManager* manager);

    virtual std::unique_ptr<QelService> BuildServiceInstanceFor() const = 0;

    void Associate(std::unique_ptr<QelService> service);
    void Disassociate();

    void ContextShutdown() override;
    void ContextDestroyed() override;
    void CreateServiceNow() override;

private:
    friend class ScopedTestingFactory;

    std::unique_ptr<QelService> BuildService() const;

    std::unique_ptr<QelService> service_;
    TestingFactory testing_factory_;
};

// Puts a testing factory in place of a factory's own build for its lifetime;
// the substitute service is shut down and destroyed when it ends.
class ScopedTestingFactory {
public:
    ScopedTestingFactory(ServiceFactory* service_factory, ServiceFactory::TestingFactory testing_factory);
    ~ScopedTestingFactory();

    ScopedTestingFactory(const ScopedTestingFactory&) = delete;
    ScopedTestingFactory& operator=(const ScopedTestingFactory&) = delete;

private:
    ServiceFactory* service_factory_;
};
