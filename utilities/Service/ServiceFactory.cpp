/*
 * Builds a service on demand, holds it and takes it down in two steps. GetServiceForContext and
 * CreateServiceNow both build through BuildService and store through Associate, which keeps the
 * shared count in step with Disassociate. Changing the testing factory first shuts down and
 * destroys the held service, so a service from the earlier builder is not handed out afterwards.
 */
#include "Service/ServiceFactory.h"

#include <easylogging++.h>

#include "Utils/Assert/QelAsserts.h"

std::uint64_t ServiceFactory::service_count_ = 0;

ServiceFactory::ServiceFactory(const char* name, DependencyManager* manager) : ServiceBaseFactory(name, manager) { }

ServiceFactory::~ServiceFactory()
{
    QEL_ASSERT(!service_.get());
    testing_factory_ = nullptr;
    service_.reset();
}

std::unique_ptr<QelService> ServiceFactory::BuildService() const
{
    return testing_factory_ ? testing_factory_() : BuildServiceInstanceFor();
}

QelService* ServiceFactory::GetServiceForContext(bool create)
{
    if (service_ || !create) {
        return service_.get();
    }
    Associate(BuildService());
    return service_.get();
}

void ServiceFactory::Associate(std::unique_ptr<QelService> service)
{
    QEL_ASSERT(!service_);
    if (service) {
        // A null build is not counted, matching Disassociate, which subtracts only for a held
        // service.
        ++service_count_;
    }
    service_ = std::move(service);
}

void ServiceFactory::Disassociate()
{
    if (service_) {
        // Lowered before the reset, so a service's destructor already sees the count without
        // itself.
        --service_count_;
        service_.reset();
    }
}

bool ServiceFactory::HasService() const
{
    return service_ != nullptr;
}

void ServiceFactory::ContextShutdown()
{
    if (service_) {
        service_->Shutdown();
    }
}

void ServiceFactory::ContextDestroyed()
{
    // The service goes before the testing factory, so its destructor runs while the callable that
    // built it still exists.
    Disassociate();
    testing_factory_ = nullptr;
    ServiceBaseFactory::ContextDestroyed();
}

void ServiceFactory::CreateServiceNow()
{
    if (!service_) {
        Associate(BuildService());
    }
}

void ServiceFactory::SetTestingFactory(TestingFactory testing_factory)
{
    ContextShutdown();
    ContextDestroyed();
    // Must come last: ContextDestroyed clears testing_factory_ and would wipe a value set earlier.
    testing_factory_ = std::move(testing_factory);
}

QelService* ServiceFactory::SetTestingFactoryAndUse(TestingFactory testing_factory)
{
    // The logging library's own check record; written only when FATAL records
    // do not abort the program.
    if (!testing_factory && el::Loggers::hasFlag(el::LoggingFlag::DisableApplicationAbortOnFatalLog)) {
        CLOG(FATAL, "default") << "Check failed: ["
                               << "testing_factory"
                               << "] ";
    }
    SetTestingFactory(std::move(testing_factory));
    // With an empty testing factory, BuildService falls back to BuildServiceInstanceFor.
    return GetServiceForContext(true);
}

void ServiceFactory::SetEmptyTestingFactory()
{
    ContextShutdown();
    ContextDestroyed();
    testing_factory_ = nullptr;
}

bool ServiceFactory::HasTestingFactory() const
{
    return static_cast<bool>(testing_factory_);
}

ScopedTestingFactory::ScopedTestingFactory(
    ServiceFactory* service_factory, ServiceFactory::TestingFactory testing_factory)
    : service_factory_(service_factory)
{
    QEL_ASSERT(service_factory_);
    if (service_factory_) {
        service_factory_->SetTestingFactory(std::move(testing_factory));
    }
}

ScopedTestingFactory::~ScopedTestingFactory()
{
    if (service_factory_) {
        // An earlier testing factory is not brought back; later requests build through
        // BuildServiceInstanceFor.
        service_factory_->ContextShutdown();
        service_factory_->ContextDestroyed();
        service_factory_->testing_factory_ = nullptr;
    }
}
