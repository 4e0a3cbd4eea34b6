/*
 * Builds and tears down the process's main object and answers for its parts. Construction makes
 * the members, publishes the object through s_mainObject, creates the service factories, closes
 * their registration and then binds the callbacks through which other services reach this object.
 * Those callbacks capture a plain this, so the destructor unbinds them before any member goes
 * away. The getters hand out what construction or start-up has put in place.
 */
#include "CorvaneQEL.h"

#include <utility>

#include "App/AppRegistry.h"
#include "App/AppUniqueLogIdProvider.h"
#include "Bus/MessageHandler.h"
#include "Bus/TopicHost.h"
#include "Delegation/DelegationMessageStorageFactory.h"
#include "Dialog/DialogManager.h"
#include "MessageBus/DelegateActionHandler.h"
#include "MessageBus/MessageDispatcher.h"
#include "Runtime/AppRelauncherFactory.h"
#include "Runtime/InstallationManagerFactory.h"
#include "Runtime/QelKeepAliveRegistry.h"
#include "Runtime/RuntimeAppClosedEventsHandler.h"
#include "Runtime/RuntimeHost.h"
#include "Runtime/RuntimeManagerGetter.h"
#include "Runtime/RuntimeMonitor.h"
#include "Runtime/RuntimeProcessDirectoriesCleaner.h"
#include "Runtime/RuntimeProcessRegistry.h"
#include "Service/DependencyManager.h"
#include "Services/CertificationService.h"
#include "Services/QELProcessUtilMac.h"
#include "Services/RemoveAppManager.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/FileSystem/FileSystem.h"
#include "Utils/FuzzyVersion/FuzzyVersionMatcherFactory.h"
#include "Utils/Log/LoggingManager.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Paths/PathProviderFactory.h"
#include "Utils/Paths/PlatformPaths.h"
#include "Utils/Registry/FileBasedRegistry.h"
#include "Utils/Security/MacSecApiFactory.h"
#include "Utils/Sync/SimpleNamedMutex.h"
#include "Utils/Timers/TimersContext.h"

namespace {

// The configuration goes in as a plain pointer. That holds because m_masterConfig is declared
// before m_delegateService, and so is made earlier and destroyed later.
QEL::Service::DelegateService::CreateParams MakeDelegateServiceParams(IMasterConfig* masterConfig)
{
    QEL::Service::DelegateService::CreateParams params;
    params.namedMutex = Utils::Sync::SimpleNamedMutex::Create();
    params.messageHandler = MessageHandler::Create();
    params.delegationTargetEndpointIdGetter = GetMessagingEndpointId;
    params.processUtil = std::make_unique<QEL::QELProcessUtilMac>();
    params.masterConfig = masterConfig;
    params.messageDispatcherMaker = MakeMessageDispatcher;
    return params;
}

Base::FilePath DataFolder()
{
    Base::FilePath folder;
    Paths::GetQelDataDirectoryPath(&folder);
    return folder;
}

// Null until the constructor's body starts and again once the destructor has run, so GetInstance
// has no object to return while the members are being initialised.
CorvaneQEL* s_mainObject = nullptr;

}  // namespace

// Members are initialised in the order the header declares them. m_desktopOwnerSettingsConfig
// comes before m_masterConfig, so the address it receives is of an object not yet constructed and
// may only be stored at that point. The worker thread's callback reads m_runtimeManagerMade, which
// is declared just above the thread and so is ready even if the callback runs at once.
CorvaneQEL::CorvaneQEL()
    : m_registry(FileBasedRegistry::Create()),
      m_registryConfig(BindResourceFactory()),
      m_desktopOwnerSettingsConfig(
          &m_masterConfig, [this] { return m_registryConfig.IsDesktopOwnerSettingsFromUserFile(); }),
      m_startTime(Base::Time::Now()),
      m_delegateService(MakeDelegateServiceParams(&m_masterConfig)),
      m_fileSystem(std::make_shared<FileSystem>()),
      m_workerThread([this] { return m_runtimeManagerMade.load(); })
{
    s_mainObject = this;
    m_loggingManager = std::make_unique<LoggingManager>(DataFolder());

    // Each factory registers itself when it is first asked for; the order is
    // the order of construction at start-up.
    App::AppRegistryFactory::GetInstance();
    App::AppUniqueLogIdProviderFactory::GetInstance();
    DelegationMessageStorageFactory::GetInstance();
    Dialog::DialogManagerFactory::GetInstance();
    Paths::PathProviderFactory::GetInstance();
    Runtime::AppRelauncherFactory::GetInstance();
    Runtime::InstallationManagerFactory::GetInstance();
    Runtime::RuntimeProcessDirectoriesCleanerFactory::GetInstance();
    Runtime::RuntimeProcessRegistryFactory::GetInstance();
    Runtime::QelKeepAliveRegistryFactory::GetInstance();
    QEL::RemoveAppManagerFactory::GetInstance();
    QEL::RuntimeAppClosedEventsHandlerFactory::GetInstance();
    QEL::RuntimeManagerGetterFactory::GetInstance();
    QEL::RuntimeMonitorFactory::GetInstance();
    Timers::TimersContextFactory::GetInstance();
    Utils::FuzzyVersionMatcherFactory::GetInstance();
    Security::MacSecApiFactory::GetInstance();
    // Closes registration, so a further keyed service factory needs its GetInstance call above
    // this line.
    DependencyManager::GetInstance()->DisallowKeyedServiceFactoryRegistration();
    QEL::RemoveAppManagerFactory::BindAppHostMaker([this] { return MakeAppHost(); });
    RuntimeHost::Bind(MakeRuntimeHost());
    TopicHost::BindMainObject([this] { return GetTopicHost(); });
    QEL::Service::CertificationService::BindHost(QEL::Service::CertificationService::Host{
        .appDirectoryUrl = [this] { return GetAppDirectoryUrl(); },
        .analyticsManager = [this] { return GetAnalyticsManager(); },
    });

    // Until this assignment the resource factory's cache callback answers with an empty pointer.
    m_cache = std::make_shared<QEL::Models::QELCache>(m_fileSystem);
}

CorvaneQEL::~CorvaneQEL()
{
    // Undoes the bindings in the reverse of the order in which they were made, while the members
    // they read still exist.
    QEL::Service::CertificationService::BindHost(std::nullopt);
    TopicHost::BindMainObject(std::nullopt);
    RuntimeHost::Bind(std::nullopt);
    QEL::RemoveAppManagerFactory::BindAppHostMaker(std::nullopt);
    ResourceFactory::BindMainObject(std::nullopt);
    s_mainObject = nullptr;
}

IResourceFactory* CorvaneQEL::BindResourceFactory()
{
    // Runs while m_registryConfig is being initialised, before m_cache and m_messageSender are
    // constructed. The callbacks look the members up at each call, so a value assigned later is
    // seen without binding again, but none may be called before its member is constructed.
    ResourceFactory::BindMainObject(ResourceFactory::MainObjectResources{
        .masterConfig = [this] { return &m_masterConfig; },
        .registry = [this] { return m_registry.get(); },
        .cache = [this] { return std::shared_ptr<QEL::Models::IQELCache>(m_cache); },
        .messageSender = [this] { return m_messageSender.get(); },
    });
    return &m_resourceFactory;
}

CorvaneQEL* CorvaneQEL::GetInstance()
{
    return s_mainObject;
}

bool CorvaneQEL::HoldsSingleInstanceLock() const
{
    return m_delegateService.IsPrimary();
}

Base::Time CorvaneQEL::GetStartTime() const
{
    return m_startTime;
}

WorkerThread& CorvaneQEL::GetWorkerThread()
{
    return m_workerThread;
}

IResourceFactory* CorvaneQEL::GetResourceFactory()
{
    return &m_resourceFactory;
}

std::shared_ptr<QEL::RuntimeManager> CorvaneQEL::GetRuntimeManager() const
{
    // The caller gets a share of the ownership, so the manager stays alive while that copy is
    // held.
    return m_runtimeManager;
}
