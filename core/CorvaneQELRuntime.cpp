/*
 * Makes the runtime manager and then the adapter that takes it. Interrupted installs are dealt
 * with before the manager exists, and the flag is set once the adapter is initialized.
 */
#include "CorvaneQEL.h"

#include "Runtime/RuntimeManagerAdapter.h"
#include "Runtime/RuntimeManagerMac.h"
#include "Utils/CommandLine/CommandLineInfo.h"

void CorvaneQEL::CreateRuntimeManager()
{
    QEL::RuntimeManagerMac::RemoveInterruptedInstalls();
    m_runtimeManager = QEL::RuntimeManagerMac::Create(&m_resourceFactory, m_registryConfig.m_runtimeArgs,
        m_masterConfig.GetRuntimeCache(), CommandLineInfo::Get()->HasRuntimeCacheSnapshot());
    m_runtimeManagerAdapter = std::make_shared<QEL::RuntimeManagerAdapter>(m_runtimeManager, m_messageHandler.get());
    m_runtimeManagerAdapter->Init();
    m_runtimeManagerMade = true;
}
