#include "MessageBus/DelegateActionHandler.h"

#include "Utils/Log/QelLog.h"

namespace MessageBus {

namespace {
constexpr const char* kName = "DelegateActionHandler";
}

DelegateActionHandler::DelegateActionHandler(MessageRouter*, ApplicationsController*, AnalyticsManagerInterface*,
    QEL::Models::IQELCache*, WorkerThreadGetter, HasUiGetter, MaybeExitFunction)
{
    Log::NotAvailable(kName);
}

DelegateActionHandler::~DelegateActionHandler() = default;

bool DelegateActionHandler::HandleDelegationMessagesStoredInMemory()
{
    Log::NotAvailable(kName);
    return false;
}

}  // namespace MessageBus
