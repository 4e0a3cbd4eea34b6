// Processes for the tests of the delegation service. All processes of one
// test share its QEL_TEST_FIXED_TMP folder, where the lock and the sockets
// lie.
//
//   delegation_helper primary <output file> [<lifetime ms>]
//       the primary instance: holds "qel_lock" and listens as
//       "CorvaneQEL_Messaging" in start-up mode, appending each delegation
//       message it stores to the output file, one per line; once it listens
//       it makes the file "<output file>.listening". It ends after the
//       lifetime when one is given, otherwise when it is killed.
//   delegation_helper construct <log file> [<argument>...]
//       makes the delegation service as the program does (the arguments are
//       only there for the service to read from the process), writes the
//       log to the log file and exits with 0 when the process is primary,
//       1 when it is not.

#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "Bus/MessageHandler.h"
#include "Config/MasterConfig.h"
#include "Delegation/DelegationMessageStorageFactory.h"
#include "FileText.h"
#include "MessageBus/EndpointIdRegistryImpl.h"
#include "Services/DelegateService.h"
#include "Services/QELProcessUtilMac.h"
#include "TestLog.h"
#include "UnusedDispatcher.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/Sync/SimpleNamedMutex.h"

namespace {

int Primary(const char* outputPath, std::optional<int> lifetimeMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(lifetimeMs.value_or(0));
    auto lock = Utils::Sync::SimpleNamedMutex::Create();
    if (!lock->CreateLocked(L"qel_lock")) {
        std::cerr << "the lock is held" << std::endl;
        return 3;
    }
    auto handler = MessageHandler::Create();
    MessageHandler::InitParams params;
    params.identifier = L"CorvaneQEL_Messaging";
    params.messageDispatcher = std::make_unique<TestSupport::UnusedDispatcher>();
    params.endpointIdRegistry = std::make_unique<MessageBus::EndpointIdRegistryImpl>();
    if (!handler->Initialize(std::move(params))) {
        std::cerr << "the handler cannot listen" << std::endl;
        return 4;
    }
    std::ofstream(std::string(outputPath) + ".listening");
    while (!lifetimeMs || std::chrono::steady_clock::now() < end) {
        for (const std::wstring& message : DelegationMessageStorageFactory::GetForContext()->TakeDelegationMessages()) {
            std::ofstream(outputPath, std::ios::app) << WideToUTF8(message) << '\n';
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    handler->Destroy();
    return 0;
}

int Construct(const char* logPath)
{
    TestSupport::TestLog log;
    MasterConfig config;
    config.Init();
    QEL::Service::DelegateService::CreateParams params;
    params.namedMutex = Utils::Sync::SimpleNamedMutex::Create();
    params.messageHandler = MessageHandler::Create();
    params.delegationTargetEndpointIdGetter = GetMessagingEndpointId;
    params.processUtil = std::make_unique<QEL::QELProcessUtilMac>();
    params.masterConfig = &config;
    const QEL::Service::DelegateService service(std::move(params));
    TestSupport::WriteFileText(logPath, log.Contents());
    return service.IsPrimary() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "primary") == 0) {
        return Primary(argv[2], argc == 4 ? std::optional<int>(std::stoi(argv[3])) : std::nullopt);
    }
    if (argc >= 3 && std::strcmp(argv[1], "construct") == 0) {
        return Construct(argv[2]);
    }
    std::cerr << "usage: delegation_helper primary <output file> [<lifetime ms>] | construct <log file> [<argument>...]"
              << std::endl;
    return 2;
}
